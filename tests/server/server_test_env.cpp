#include "tests/server/server_test_env.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {
QTemporaryDir* configDir = nullptr;
}

void setUpServerTestEnvironment()
{
    if (configDir)
        return;
    configDir = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", configDir->path().toLocal8Bit());
    if (!QCoreApplication::instance()) {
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

QString kvrSettingsFile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName();
}
