#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/volumelocation.h"
#include "server/clientversion.h"
#include "ui/backgroundtask.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/tablehistory.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

namespace {
const int kStartupPollMs = 500;
// The window's minimum size where the screen has room for it.
const QSize kMinimumSize(800, 600);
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

    // On a small screen (or a large scale factor) the window may be smaller than its contents:
    // they scroll then, and the window's minimum size fits the screen.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollCentral"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);   // Tab goes through the controls inside
    scroll->setWidgetResizable(true);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    fitMinimumSizeToScreen();

    showMaximized();
    setWindowTitle(windowTitle() + QStringLiteral(" ") + QLatin1String(kClientVersion));

    _firstNoDiskWarning = true;
    connect(_startupTimer, &QTimer::timeout, this, &MainWindow::on_StartupTimer);
    _startupTimer->start(kStartupPollMs);
}

void MainWindow::fitMinimumSizeToScreen()
{
    const QScreen* shownOn = screen();
    setMinimumSize(shownOn ? kMinimumSize.boundedTo(shownOn->availableGeometry().size()) : kMinimumSize);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitMinimumSizeToScreen();
    // Moved to another screen (or that screen's size changed): the minimum follows.
    if (!_followsScreen && windowHandle()) {
        _followsScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
            fitMinimumSizeToScreen();
            if (screen)
                connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitMinimumSizeToScreen,
                        Qt::UniqueConnection);
        });
        if (QScreen* now = windowHandle()->screen())
            connect(now, &QScreen::availableGeometryChanged, this, &MainWindow::fitMinimumSizeToScreen,
                    Qt::UniqueConnection);
    }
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
                || !(exfatPass ? tmp.isExfat() : tmp.isFat()))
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
        if (!_startupTargets.isEmpty()) {
            // Targets named on the command line: each one named, with what is wrong with it.
            QStringList problems;
            for (const QString& target : _startupTargets)
                problems << targetProblemText(target);
            showWarningBox(tr("无法打开"), tr("无法打开命令行给出的映像文件或设备：") + QLatin1Char('\n') + problems.join(QLatin1Char('\n')),
                           tr("确定"), this);
            return;
        }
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
