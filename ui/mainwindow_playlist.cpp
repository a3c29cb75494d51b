// Playlists in the window: the song lists arranged in a playlist's order (the sort menu's
// "from a playlist..."), and the loaded folder's order saved as an M3U8 playlist.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "fat/engine_settings.h"
#include "library/playlist.h"
#include "ui/musicfiletablewidget.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

const char* const kPlaylistFilter = QT_TRANSLATE_NOOP("MainWindow", "播放列表 (*.m3u *.m3u8 *.pls);;所有文件 (*)");

} // namespace

void MainWindow::on_arrangeFromPlaylist()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("选择播放列表"), QString(), tr(kPlaylistFilter));
    if (!path.isEmpty())
        arrangeByPlaylistFile(path);
}

bool MainWindow::arrangeByPlaylistFile(const QString& path)
{
    qDebug() << "MainWindow::arrangeByPlaylistFile(): begin..." << path;
    Playlist playlist;
    QString error;
    // A legacy playlist that is not UTF-8 is read in the code page of the card's 8.3 names.
    if (!readPlaylist(path, QString::fromStdString(fat::shortNameCodePage()), playlist, error)) {
        showWarningBox(tr("按播放列表排序"), tr("无法读取播放列表：%1").arg(error), tr("确定"), this);
        return false;
    }
    // The playlist orders both lists together, so that what it matched is told once; then each
    // list keeps its songs, in that order.
    QList<SongFileRecord> front;
    QList<SongFileRecord> others;
    rightTable()->getFileList(front);
    leftTable()->getFileList(others);
    QList<SongFileRecord> all = front + others;
    const PlaylistMatch match = arrangeByPlaylist(all, playlist);
    QHash<int, int> position;
    for (int i = 0; i < all.size(); ++i)
        position.insert(all[i].oldIndex, i);
    const auto byPosition = [&position](const SongFileRecord& a, const SongFileRecord& b) {
        return position.value(a.oldIndex) < position.value(b.oldIndex);
    };
    std::stable_sort(front.begin(), front.end(), byPosition);
    std::stable_sort(others.begin(), others.end(), byPosition);
    rightTable()->setFileList(front, 0);
    leftTable()->setFileList(others, front.size());
    emit leftTable()->signalItemDraged();   // a change of the tables, as after a drop

    QString text = tr("播放列表的 %1 项中有 %2 项找到了歌曲。").arg(match.entries).arg(match.matched);
    if (!match.notFound.isEmpty())
        text += QLatin1Char('\n') + tr("未找到：%1").arg(match.notFound.join(QStringLiteral(", ")));
    if (!match.repeated.isEmpty())
        text += QLatin1Char('\n') + tr("重复列出：%1").arg(match.repeated.join(QStringLiteral(", ")));
    qDebug() << "MainWindow::arrangeByPlaylistFile():" << playlistMatchSummary(match);
    showInfoBox(tr("按播放列表排序"), text, tr("确定"), this);
    return true;
}

void MainWindow::on_savePlaylist()
{
    if (_musicFileMgr.baseDir().isEmpty()) {
        showWarningBox(tr("保存为播放列表"), tr("还没有打开文件夹。"), tr("确定"), this);
        return;
    }
    const QString name = QFileInfo(_musicFileMgr.baseDir()).fileName();
    const QString suggested = QDir::home().filePath((name.isEmpty() ? QStringLiteral("playlist") : name)
                                                    + QStringLiteral(".m3u8"));
    const QString path =
        QFileDialog::getSaveFileName(this, tr("保存为播放列表"), suggested, tr("M3U8 播放列表 (*.m3u8)"));
    if (!path.isEmpty())
        savePlaylistFile(path);
}

bool MainWindow::savePlaylistFile(const QString& path)
{
    QStringList names;
    for (const SongFileRecord& record : _musicFileMgr.fileList())
        names.append(record.fileName);
    QSaveFile file(path);
    const QByteArray text = m3u8Playlist(names);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qDebug() << "MainWindow::savePlaylistFile(): failed:" << path << file.errorString();
        showWarningBox(tr("保存为播放列表"), tr("无法保存播放列表 %1：%2").arg(path, file.errorString()), tr("确定"),
                       this);
        return false;
    }
    qDebug() << "MainWindow::savePlaylistFile(): saved" << names.size() << "songs to" << path;
    return true;
}
