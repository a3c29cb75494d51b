#pragma once
// The program's main window: tool row, the two song lists, the start-up poll for a drive, and
// the commands (load, reload, number, sort, save) that work on the two lists.
#include "library/diskinfo.h"
#include "library/musicfilemgr.h"
#include "library/songorders.h"

#include <QMainWindow>
#include <QStringList>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QAction;
class QKeySequence;
class QTimer;
class ShowAdsDialog;
class FolderListWidget;
class MusicFileTableWidget;
class MusicListForm;
class TableHistory;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // startupTargets: the volumes the start-up poll offers, first one first; each an image file or
    // block device, optionally followed by "::/folder".
    explicit MainWindow(const QStringList& startupTargets = QStringList());
    ~MainWindow() override;

    // The default drive of the start-up poll; an empty rootPath when there is none. folder, when
    // given, receives the folder to load on it (the drive's root unless the target named one).
    DiskInfo findDefauleDisk(QString* folder = nullptr);
    int loadFileFromDir(const DiskInfo& diskInfo, const QString& dir);
    int reloadFileFromUDisk();
    void clearLoadedFolder();

    const MusicFileMgr& musicFileMgr() const { return _musicFileMgr; }
    // Arranges each song list on its own (the front list, then the other), as the sort menu
    // does; a change of the tables like a drop. Reads tags or times first where the order needs
    // them, with a progress dialog. False when nothing changed (reading failed or was cancelled).
    bool arrangeTables(const SongArrangement& arrangement);
    // The sort menu's "from a playlist": both lists in the order of the playlist at path (M3U,
    // M3U8 or PLS), each keeping its songs; tells what matched. False when it cannot be read.
    bool arrangeByPlaylistFile(const QString& path);
    // Writes the loaded folder's songs, in on-disk order, as an M3U8 playlist to path; a failure
    // is told. False then.
    bool savePlaylistFile(const QString& path);
    bool isStartupTimerActive() const;
    // The save behind the save button, after the user agreed: both tables (front list first)
    // become the folder's order in saveList, the sub-folders' list the order of its sub-folders,
    // and leftovers are deleted, saved beside the window with a progress dialog. The save's
    // result (0 success), or -1 when there was nothing to save.
    int saveTables(MusicFileMgr& saveList, const QStringList& leftovers = QStringList());
    // True when the lists show another order, other names or fewer songs than the folder as
    // loaded, or the sub-folders another order.
    bool hasUnsavedArrangement() const;

protected:
    // An unsaved arrangement is not lost silently: the user saves it, discards it or stays.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    void on_StartupTimer();
    void on_btnReload_clicked();
    void on_fileTabItemDraged();
    void on_btnSave_clicked();
    void on_btnAddSeqNum_clicked();
    void on_btnDelSeqNum_clicked();
    void on_btnAbout_clicked();
    void on_reqAdsDone();
    void on_reqNewVerDone();
    void on_btn_SortByName_clicked();
    void on_btn_SelectDir_clicked();
    // Undoes the last save of the loaded volume after a confirmation that shows what it did.
    void onUndoClicked();

    // Keys of the window (see setupKeyboard): they act on the song list that has the focus, else
    // on the one with selected songs.
    void on_keyDeleteSongs();
    void on_keyMoveUp();
    void on_keyMoveDown();
    void on_keyMoveTop();
    void on_keyMoveBottom();
    void on_keyMoveToFront();
    void on_keyMoveBack();
    void on_keySave();
    void on_keyReload();
    void on_keyUndo();

private:
    // Keys, tooltips, Tab order, accessible names and descriptions; the undo history of the lists.
    void setupKeyboard();
    QAction* addKey(const QString& objectName, const QKeySequence& key, void (MainWindow::*slot)());
    MusicFileTableWidget* activeTable() const;
    MusicListForm* formOf(const MusicFileTableWidget* table) const;
    void moveActiveSelection(int step, bool toEnd);
    void focusMovedRows(MusicFileTableWidget* table, int firstRow);
    // After loading: the lists as loaded are the first state of the undo history.
    void resetTableHistory();
    // A change of the lists is over: one step of the undo history (other changes are noticed
    // at the next turn of the event loop).
    void recordTableChange();

    // The save after its confirmation, deleting the given files beside the songs too: true when
    // the order was saved.
    bool saveArrangement(const QStringList& leftovers);
    MusicFileTableWidget* leftTable() const;
    MusicFileTableWidget* rightTable() const;
    // Asks for a folder of the volume in use; an empty text when the user cancelled.
    QString askForFolder();
    // The sort command's menu of further arrangements, beside its button.
    void setupArrangeMenu();
    // The settings menu; applies the saved settings.
    void setupSettingsMenu();
    // The settings menu's switches for the new-version check and the advertisement.
    void setupOnlineSettings(QMenu* settings);
    // Reads and writes the card's 8.3 names in codePage from now on (kept for the next start);
    // the loaded folder is read again.
    void setCodePage(const QString& codePage);
    void on_arrangeMenuTriggered(SongOrder order);
    // Ask for the playlist file, then arrangeByPlaylistFile or savePlaylistFile.
    void on_arrangeFromPlaylist();
    void on_savePlaylist();
    // The undo button next to save, and the line under the left table about the files beside
    // the songs that the save can delete (made here, not in the form, and kept up to date by
    // showUndoAndLeftovers after every load).
    void setupUndoAndCleanup();
    void showUndoAndLeftovers();
    // The files beside the songs that the save is to delete (the check box).
    QStringList leftoversToDelete() const;
    // Tells the user when the last load had to put back an interrupted save first.
    void tellRecoveredSaves();
    // The second line of a failure box: why the volume could not be read or written.
    static QString failureCauseText(const MusicFileMgr& mgr);
    static QString failureCauseText(VolumeFailure failure, const QString& detail, const QString& lastError);
    // The text of the box after a failed load or reload: what failed (an image file or a card)
    // and why.
    static QString loadFailureText(const MusicFileMgr& mgr);
    // Why a target of the command line cannot be used, naming it: no such file, not a FAT32 or
    // exFAT volume, not permitted, in use.
    static QString targetProblemText(const QString& target);
    // What a save could not do, for its success box (empty when it did everything).
    static QString undoneText(const QList<MusicFileMgr::SaveProblem>& problems);
    // Why the loaded folder cannot be saved (a damaged card, a read-only image) and what to do,
    // in the window's language; empty when it can be saved or nothing is loaded.
    QString saveBlockedText() const;
    // Save is enabled for a loaded folder that can be saved; else its tooltip tells why not.
    void showSaveState();
    // A box with saveBlockedText(), when there is one.
    void tellWhySaveIsBlocked();
    // Frees the advertisement dialog, if one was made.
    void releaseAdsDialog();
    // The list of the loaded folder's sub-folders above the songs, with the way to the parent.
    void setupFolderList();
    // Lists the loaded folder's sub-folders (after a load); a failure is told under the list.
    void showFolders();
    // The sub-folders as the sort orders that apply to them arrange them (name, natural, pinyin,
    // date, reverse); orders by tags or chance leave them.
    void arrangeFolders(const SongArrangement& arrangement);
    // The sub-folders' order the save is to write: empty when they are as loaded.
    QStringList folderOrderToSave() const;
    // Opens the sub-folder name, or the parent folder, after an unsaved arrangement was saved or
    // given up (the user may stay instead).
    void openSubFolder(const QString& name);
    void openParentFolder();
    // The folder above the loaded one on its volume; empty at the volume's root.
    QString parentFolder() const;
    bool leaveFolderAsked();

    // The minimum size: 800x600, or the screen's free area where that is smaller.
    void fitMinimumSizeToScreen();

    Ui::MainWindow* ui;
    MusicFileMgr _musicFileMgr;
    QTimer* _startupTimer;
    bool _firstNoDiskWarning = true;
    ShowAdsDialog* _adsDialog = nullptr;
    QStringList _startupTargets;
    QPushButton* _btnUndo = nullptr;
    QLabel* _labelLeftovers = nullptr;
    QCheckBox* _checkDeleteLeftovers = nullptr;
    TableHistory* _tableHistory = nullptr;
    FolderListWidget* _folderList = nullptr;
    QPushButton* _btnParentFolder = nullptr;
    QLabel* _labelFolders = nullptr;
    QLabel* _labelSubFolderHint = nullptr;
    QString _saveToolTip;   // Save's tooltip while it can save
    bool _followsScreen = false;   // the minimum size follows the window's screen
};
