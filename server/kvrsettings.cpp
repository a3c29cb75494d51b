#include "server/kvrsettings.h"

#include <QSettings>

namespace kvr_settings {

QString read(const QString& name)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"));
    return settings.value(name).toString();
}

void write(const QString& name, const QString& value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"));
    settings.setValue(name, value);
}

}  // namespace kvr_settings
