#include "numbering_save_run.h"

#include "engine_fixture.h"

#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"

#include <chrono>
#include <cstdio>

namespace {

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

QString imageOf(const QString& folder)
{
    return folder.left(folder.indexOf(QStringLiteral("::/")));
}

} // namespace

NumberingSaveRun runNumberingSave(const QString& folder, int files)
{
    using namespace enginetest;
    using Clock = std::chrono::steady_clock;

    fatlog::setSink(nullptr);
    qInstallMessageHandler(quietQt);
    TransferCounts counts;
    CVolumeAccess::setDeviceFactory([&counts] { return std::make_unique<UncachedCountingDevice>(counts); });

    NumberingSaveRun run;
    MusicFileMgr mgr;
    mgr.setBaseDir(folder);
    if (mgr.loadFromDir() != 0 || mgr.fileList().size() != files) {
        CVolumeAccess::setDeviceFactory(nullptr);
        std::fprintf(stderr, "loading failed: %s\n", mgr.lastError().toUtf8().constData());
        return run;
    }
    run.loaded = true;
    for (int i = 0; i < mgr.fileList().size(); ++i) {
        SongFileRecord& r = mgr.fileList()[i];
        r.newFileName = addSeqNumPrefix(r.fileName, i + 1, files);
    }
    counts = TransferCounts{};
    dropPageCache(imageOf(folder).toStdString());

    const auto t0 = Clock::now();
    run.result = mgr.saveToDisk();
    const auto t1 = Clock::now();
    CVolumeAccess::setDeviceFactory(nullptr);

    std::printf("files: %d, save result %d, %d problems\n", files, run.result,
                static_cast<int>(mgr.saveProblems().size()));
    if (!mgr.saveProblems().isEmpty())
        std::printf("first problem:  %s\n", mgr.saveProblems().front().toUtf8().constData());
    printTransferCounts(counts);
    std::printf("save time:      %10.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());

    MusicFileMgr check;
    check.setBaseDir(folder);
    check.loadFromDir();
    run.numbered = check.fileList().size() == files;
    for (int i = 0; run.numbered && i < files; ++i)
        run.numbered = check.fileList()[i].fileName == mgr.fileList()[i].newFileName;
    std::printf("read back:      %s\n", run.numbered ? "every song numbered, in order" : "NOT as saved");
    return run;
}
