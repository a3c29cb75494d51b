#pragma once
// A song table with its per-file buttons: remove the selected rows, reveal the selected file,
// play the selected file.
#include <QWidget>

class MusicFileMgr;
class MusicFileTableWidget;
struct SongFileLocation;

namespace Ui {
class MusicListForm;
}

class MusicListForm : public QWidget {
    Q_OBJECT

public:
    explicit MusicListForm(QWidget* parent = nullptr);
    ~MusicListForm() override;

    MusicFileTableWidget* getTableWidget() const;
    // The form reads the manager (never owns it).
    void setMusicFileMgr(MusicFileMgr* mgr) { _musicFileMgr = mgr; }
    // The key that removes the selected songs, named in the delete button's tooltip.
    void setDeleteKeyText(const QString& key);
    // The form's controls in reading order: the table, then its buttons.
    QList<QWidget*> tabOrderWidgets() const;

public slots:
    void on_SelectionChanged();
    void on_btnLocateFileInExplor_clicked();
    void on_btnPlayMusic_clicked();
    void on_btnDeleteFile_clicked();

private:
    // The file behind the first selected row, found by the row's old index.
    bool selectedFile(SongFileLocation& location) const;

    Ui::MusicListForm* ui;
    MusicFileMgr* _musicFileMgr = nullptr;
};
