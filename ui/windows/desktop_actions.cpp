// Windows Explorer and the program associated with a file's type on Windows.
#include "ui/fileactions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

void openInDesktop(const QString& path, QObject* context, const DesktopFailure& failed)
{
    Q_UNUSED(context);
    // ShellExecuteW with "open": the program associated with the file's type.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        return;
    qDebug() << "openInDesktop(): no program opened" << path;
    failed(QCoreApplication::translate("MusicListForm", "系统里没有设置打开“%1”的程序。").arg(QFileInfo(path).fileName()));
}

void revealInFileManager(const SongFileLocation& location, QObject* context, const DesktopFailure& failed)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(location.localPath).absoluteFilePath());
    // explorer /select,"PATH": Explorer takes the quoted path as one piece of its own argument.
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(path));
    qDebug() << "revealInFileManager(): explorer /select," << path;
    if (explorer.startDetached())
        return;
    qDebug() << "revealInFileManager(): explorer could not be started";
    openInDesktop(QFileInfo(location.localPath).absolutePath(), context, failed);
}
