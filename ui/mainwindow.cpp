#include "ui/mainwindow.h"

#include "app/messageboxes.h"
#include "library/volumelocation.h"
#include "server/clientversion.h"
#include "ui/backgroundtask.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/tablehistory.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

namespace {
const int kStartupPollMs = 500;
} // namespace

MainWindow::MainWindow(const QStringList& startupTargets)
    : QMainWindow(nullptr)
    , ui(new Ui::MainWindow)
    , _startupTimer(new QTimer(this))
    , _startupTargets(startupTargets)
{
    ui->setupUi(this);
    ui->label_newVerTips->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                      .arg(QStringLiteral(KAVRIN_VENDOR_URL).toHtmlEscaped(),
                                           tr(" 当前版本过低，请下载新版本 ")));

    ui->musicListFormLeft->setMusicFileMgr(&_musicFileMgr);
    ui->musicListFormRight->setMusicFileMgr(&_musicFileMgr);
    connect(leftTable(), &MusicFileTableWidget::signalItemDraged, this, &MainWindow::on_fileTabItemDraged);
    connect(rightTable(), &MusicFileTableWidget::signalItemDraged, this, &MainWindow::on_fileTabItemDraged);

    ui->btnSave->setEnabled(false);
    ui->label_newVerTips->hide();
    ui->btnReload->setEnabled(false);
    ui->lableNoMusicTips->hide();
    setupArrangeMenu();
    setupUndoAndCleanup();
    setupFolderList();
    setupKeyboard();
    setupSettingsMenu();

    showMaximized();
    setWindowTitle(windowTitle() + QStringLiteral(" ") + QLatin1String(kClientVersion));

    _firstNoDiskWarning = true;
    connect(_startupTimer, &QTimer::timeout, this, &MainWindow::on_StartupTimer);
    _startupTimer->start(kStartupPollMs);
}

MainWindow::~MainWindow()
{
    delete ui;
    releaseAdsDialog();
    delete _startupTimer;
}

MusicFileTableWidget* MainWindow::leftTable() const
{
    return ui->musicListFormLeft->getTableWidget();
}

MusicFileTableWidget* MainWindow::rightTable() const
{
    return ui->musicListFormRight->getTableWidget();
}

bool MainWindow::isStartupTimerActive() const
{
    return _startupTimer->isActive();
}

DiskInfo MainWindow::findDefauleDisk(QString* folder)
{
    DiskInfo info;
    if (MusicFileMgr::findDefaultUDiskVolume(info) == 0) {
        qDebug() << "loadFileFromUDisk(), findDefaultUDiskVolume:" << info.rootPath << " " << info.volumeName;
        if (folder)
            *folder = info.rootPath;
        return info;
    }

    // Without targets on the command line: the FAT32 volumes the system has, mounted ones first.
    if (_startupTargets.isEmpty()) {
        QList<DiskInfo> list;
        MusicFileMgr::findFat32Volumes(list);
        for (const DiskInfo& tmp : list)
            qDebug() << "FAT32:" << tmp.rootPath << " " << tmp.volumeName;
        if (!list.isEmpty()) {
            if (folder)
                *folder = list.first().rootPath;
            return list.first();
        }
        qDebug() << "MainWindow::findDefauleDisk(): no FAT32 disk found.";
        return DiskInfo();
    }

    // The drives on offer are the volumes named on the command line, in their order; a target
    // may name a folder inside its volume ("card.img::/Music"). FAT32 volumes come first, then
    // exFAT ones.
    DiskInfo first;
    QString firstFolder;
    for (const bool exfatPass : {false, true}) {
        for (const QString& target : _startupTargets) {
            if (!first.rootPath.isEmpty())
                break;
            VolumeLocation location;
            if (!parseVolumeLocation(target, location))
                location = VolumeLocation{target, QString()};
            DiskInfo tmp;
            if (!MusicFileMgr::getDiskInfo(volumeLocationText(VolumeLocation{location.volume, QString()}), tmp)
                || !(exfatPass ? tmp.isExfat() : tmp.isFat32()))
                continue;
            qDebug() << (exfatPass ? "exFAT:" : "FAT32:") << tmp.rootPath << " " << tmp.volumeName;
            first = tmp;
            firstFolder = location.folder.isEmpty() ? tmp.rootPath : volumeLocationText(location);
        }
    }
    if (!first.rootPath.isEmpty()) {
        if (folder)
            *folder = firstFolder;
        return first;
    }
    qDebug() << "MainWindow::findDefauleDisk(): no FAT32 disk found.";
    return DiskInfo();
}

void MainWindow::on_StartupTimer()
{
    // No second look for drives while a load or save holds the volume.
    if (backgroundTaskRunning())
        return;
    if (!_musicFileMgr.baseDir().isEmpty()) {
        _startupTimer->stop();
        return;
    }
    QString folder;
    const DiskInfo info = findDefauleDisk(&folder);
    if (!info.rootPath.isEmpty()) {
        _firstNoDiskWarning = false;
        _startupTimer->stop();
        loadFileFromDir(info, folder);
        return;
    }
    if (_firstNoDiskWarning) {
        // Flag and button change before the box opens: ticks go on inside its event loop.
        _firstNoDiskWarning = false;
        ui->btnSave->setEnabled(false);
        // A timer does not fire again while its own tick is still running, as this one is while
        // the box is open; started anew, it goes on polling inside the box's event loop, and a
        // card that appears meanwhile loads behind the box.
        _startupTimer->start(kStartupPollMs);
        showWarningBox(tr("请插入U盘"), tr("没有检测到任何U盘，请插入U盘！"), tr("确定"), this);
    }
}

void MainWindow::on_fileTabItemDraged()
{
    qDebug() << "MainWindow::on_fileTabItemDraged()";
    MusicFileTableWidget* right = rightTable();
    MusicFileTableWidget* left = leftTable();
    right->updateItemSeqNum(1);
    left->updateItemSeqNum(right->rowCount() + 1);
    // Row heights follow by themselves, for the rows in view.
    right->show();
    left->show();
    right->clearDropHighlight();
    left->clearDropHighlight();
    recordTableChange();
}
