// Kavrin: arranges the playing order of the songs in a FAT32 folder.
#include "ui_support/loghandler.h"
#include "app/resources.h"
#include "app/startupoptions.h"
#include "app/uilanguage.h"
#include "server/onlinesettings.h"
#include "server/requestservermgr.h"
#include "server/requestserverthread.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Answered before any window or display is needed.
    const StartupOptions early = parseStartupOptions(argc, argv);
    if (early.help || early.version) {
        std::fputs((early.help ? startupUsage() : startupVersion()).toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    setConsoleDebugMessages(consoleDebugMessagesWanted(early.debug, qgetenv("QT_LOGGING_RULES")));
    qInstallMessageHandler(consoleMessageHandler);
    qDebug() << "Kavrin started...";
    // Sharp on screens of any scale: layouts in device-independent pixels, icons at the screen's resolution.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // The desktop entry's name: the desktop finds the window's icon and entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kavrin.kavrin"));
    initAppResources();

    // Only --debug matters; the other arguments are the volumes offered to the start-up poll.
    const StartupOptions options = parseStartupOptions(QApplication::arguments());
    UiLanguage language;
    if (!options.lang.isEmpty() && !parseUiLanguage(options.lang, language))
        std::fputs("kavrin: --lang takes zh or en; the system's language is used\n", stderr);
    if (!installUiLanguage(chooseUiLanguage(options.lang)))
        std::fputs("kavrin: the English translation cannot be loaded; the window stays Chinese\n", stderr);

    const bool debug = options.debug;
    RequestServerMgr::instance().setServerHost(
        debug ? QStringLiteral("127.0.0.1") : QStringLiteral(KAVRIN_SERVER_HOST), 80);
    // An advertisement never needs more than the screen; larger images are refused undecoded.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        RequestServerMgr::instance().setAdsImageLimit(screen->size());

    app.setStyleSheet(appStyleSheet());
    app.setWindowIcon(appIcon());

    int result = 0;
    {
        MainWindow window(options.targets);
        window.show();
        // Destroyed before the window: ending it wakes its pauses and abandons its request.
        RequestServerThread requestThread(&window);
        if (online_settings::builtIn())
            requestThread.start(QThread::InheritPriority);
        result = app.exec();
    }
    return result;
}
