#pragma once
// The program's main window: tool row, the two song lists, the start-up poll for a drive, and
// the commands (load, reload, number, sort, save) that work on the two lists.
#include "library/diskinfo.h"
#include "library/musicfilemgr.h"

#include <QMainWindow>
#include <QStringList>

class QTimer;
class ShowAdsDialog;
class MusicFileTableWidget;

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
    bool isStartupTimerActive() const;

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

private:
    MusicFileTableWidget* leftTable() const;
    MusicFileTableWidget* rightTable() const;
    // Asks for a folder of the volume in use; an empty text when the user cancelled.
    QString askForFolder();
    // Frees the advertisement dialog, if one was made.
    void releaseAdsDialog();

    Ui::MainWindow* ui;
    MusicFileMgr _musicFileMgr;
    QTimer* _startupTimer;
    bool _firstNoDiskWarning = true;
    ShowAdsDialog* _adsDialog = nullptr;
    QStringList _startupTargets;
};
