/*
 * Gives a test process a temporary configuration folder, an offscreen application object if none
 * exists, and a way to empty its settings store.
 */
#include "tests/server/server_test_env.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

void usePrivateConfigFolder()
{
    static QTemporaryDir configDir;  // removed at process exit
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
}

void setUpServerTestEnvironment()
{
    usePrivateConfigFolder();
    if (!QCoreApplication::instance()) {
        // Static because QGuiApplication keeps referring to argc and argv after this call.
        static int argc = 1;
        static char name[] = "kavrin_server_test";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

void clearKvrSettings()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).clear();
}
