#pragma once
// The advertisement: the server's image as a small window that fades in at the bottom right
// of the work area; a click opens the advertisement's address in the browser.
#include <QDialog>
#include <QPixmap>
#include <QTimer>

class ShowAdsDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShowAdsDialog(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Draws the image over the whole dialog: the application's style sheet gives every dialog
    // a plain background, which would cover a palette brush.
    void paintEvent(QPaintEvent* event) override;

private slots:
    // One fade-in step.
    void on_timer();

private:
    QTimer _fadeTimer;
    QPixmap _image;
};
