// The desktop's file manager (org.freedesktop.FileManager1 over D-Bus) and default handler
// (xdg-open) on Linux.
#include "ui/fileactions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

// Hands paths to the desktop: a path is opened by a separate xdg-open process, and a file is shown
// in its folder through a D-Bus call to the file manager. When that call gets no proper reply, the
// containing folder goes through openInDesktop instead, so trouble on either route reaches the
// caller through the same failed callback.
void openInDesktop(const QString& path, QObject* context, const DesktopFailure& failed)
{
    // No parent: a player that xdg-open waits for is not stopped when the window goes.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, context, [process, failed](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        failed(QCoreApplication::translate("MusicListForm", "找不到用来打开文件的 xdg-open（软件包 xdg-utils）。"));
        // A process that never started emits no finished(), so the deletion tied to that signal
        // below would not happen.
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), context,
                     [path, failed](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         qDebug() << "openInDesktop(): xdg-open" << path << "ended with" << code;
                         if (status == QProcess::NormalExit && code == 3)
                             failed(QCoreApplication::translate("MusicListForm", "系统里没有设置打开“%1”的程序。")
                                        .arg(QFileInfo(path).fileName()));
                         else
                             failed(QCoreApplication::translate("MusicListForm", "打开“%1”的程序报告失败（xdg-open 退出码 %2）。")
                                        .arg(QFileInfo(path).fileName())
                                        .arg(code));
                     });
    // The process itself is the context here, so it is freed after it ends even when the caller's
    // context is gone and the handler above no longer runs.
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     &QObject::deleteLater);
    process->start();
}

void revealInFileManager(const SongFileLocation& location, QObject* context, const DesktopFailure& failed)
{
    const QString path = QFileInfo(location.localPath).absoluteFilePath();
    // Percent-encoded: a file named "a #1.mp3" ends in "a%20%231.mp3", so the # is not read as the
    // start of a fragment.
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    qDebug() << "revealInFileManager(): ShowItems:" << uri;
    // Blocks the calling thread for at most 5000 ms; a timeout or an absent service comes back as
    // an error message and takes the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    qDebug() << "revealInFileManager(): no file manager answered:" << reply.errorMessage();
    openInDesktop(QFileInfo(path).absolutePath(), context, failed);
}
