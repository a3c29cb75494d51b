#include "server/kvrsettings.h"

#include "platform/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <string>

namespace kvr_settings {

QString read(const QString& name)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"));
    return settings.value(name).toString();
}

void write(const QString& name, const QString& value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"));
    // The store holds the machine identifier: readable by the user only. Made before the first
    // write, so that the settings file is never there with wider access.
    const QString path = settings.fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::string error;
    if (!platform::makePrivateFile(QFile::encodeName(path).toStdString(), error))
        qDebug().noquote() << "kvr_settings::write():" << QString::fromStdString(error);
    settings.setValue(name, value);
    settings.sync();
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace kvr_settings
