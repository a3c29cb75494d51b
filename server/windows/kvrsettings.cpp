// The settings store on Windows: the registry key HKEY_CURRENT_USER\Software\KVR, which belongs
// to the current user and which no other user may change.
#include "server/kvrsettings.h"

#include <QDebug>
#include <QSettings>

namespace kvr_settings {

namespace {
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\KVR");
}  // namespace

QString read(const QString& name)
{
    QSettings settings(kKey, QSettings::NativeFormat);
    return settings.value(name).toString();
}

bool write(const QString& name, const QString& value)
{
    QSettings settings(kKey, QSettings::NativeFormat);
    settings.setValue(name, value);
    settings.sync();
    const bool ok = settings.status() == QSettings::NoError;
    if (!ok)
        qWarning().noquote() << "kvr_settings::write(): the setting" << name << "is not saved in the registry";
    return ok;
}

}  // namespace kvr_settings
