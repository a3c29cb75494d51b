#pragma once
// The about dialog: product, version, the state of the new-version check, author and web
// site. Seven presses on its logo offer to switch the diagnostic log file on.
#include <QDialog>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Fills the new-version state text from the request manager.
    void updateNewVerLabel();

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btnClose_clicked();

private:
    Ui::AboutDialog* ui;
    int _logoClickCount = 0;
};
