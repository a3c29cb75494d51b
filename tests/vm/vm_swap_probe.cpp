// A save that finds another card at the loaded folder's place, in the test guest: loads the
// folder argv[1] as the window does, says "ready", waits until the file argv[2] exists (meanwhile
// the guest puts another card in at the same place), then saves an arrangement that renames,
// deletes and reorders (the first song numbered, the others reversed, the last removed) as the
// window's save does. Prints how the folder was listed and how the save ended; exit status 0
// when the save was refused because the card changed.
#include "library/musicfilemgr.h"
#include "library/savelist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cstdio>

namespace {

QString failureName(VolumeFailure failure)
{
    switch (failure) {
    case VolumeFailure::None: return QStringLiteral("none");
    case VolumeFailure::CardChanged: return QStringLiteral("card-changed");
    case VolumeFailure::FolderGone: return QStringLiteral("folder-gone");
    case VolumeFailure::InUse: return QStringLiteral("in-use");
    case VolumeFailure::PermissionDenied: return QStringLiteral("permission-denied");
    default: return QStringLiteral("other");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_swap_probe FOLDER GO_FILE\n");
        return 2;
    }
    QTextStream out(stdout);
    MusicFileMgr loaded;
    loaded.setBaseDir(QString::fromLocal8Bit(argv[1]));
    if (loaded.loadFromDir() != 0 || loaded.fileList().size() < 3) {
        out << "cannot load: " << loaded.lastError() << "\n";
        return 2;
    }
    out << "listed by " << (loaded.loadedVolume() ? "the engine" : "the system") << ": "
        << loaded.fileList().size() << " songs\n";
    out << "ready\n";
    out.flush();

    const QString go = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(go) && clock.elapsed() < 300000)
        QThread::msleep(100);
    if (!QFileInfo::exists(go)) {
        out << "never told to save\n";
        return 2;
    }

    const QList<SongFileRecord>& songs = loaded.fileList();
    QList<SongFileRecord> rows;
    SongFileRecord first = songs.first();
    first.newFileName = QStringLiteral("1-") + first.fileName;
    rows.append(first);
    for (int i = songs.size() - 2; i >= 1; --i)
        rows.append(songs[i]);
    MusicFileMgr save;
    if (!buildSaveList(songs, rows, save))
        return 2;
    save.takeFolderOf(loaded);
    const int result = save.saveToDisk();
    out << "save: " << result << " " << failureName(save.failure()) << "\n";
    out << "error: " << save.lastError() << "\n";
    for (const QString& problem : save.saveProblems())
        out << "problem: " << problem << "\n";
    out << "folder after the save: " << save.baseDir() << "\n";
    return result == 1 && save.failure() == VolumeFailure::CardChanged ? 0 : 1;
}
