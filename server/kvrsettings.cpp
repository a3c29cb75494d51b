#include "server/kvrsettings.h"

#include "platform/durable_files.h"
#include "platform/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

namespace kvr_settings {

QString read(const QString& name)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"));
    return settings.value(name).toString();
}

bool write(const QString& name, const QString& value)
{
    const QString path = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName();
    const std::string file = QFile::encodeName(path).toStdString();
    // The store holds the machine identifier: it is never written through a link planted at its
    // place (which would hand the settings, and our file mode, to the link's target), and it is
    // readable by the user only. The new store is made in a private folder and put in place by a
    // rename, which replaces whatever stands there instead of writing through it.
    std::string current, error;
    QTemporaryDir scratch;
    const QString draft = scratch.filePath(QStringLiteral("KVR.conf"));
    bool ok = platform::readPrivateFile(file, current, error) && scratch.isValid();
    if (ok) {
        QFile out(draft);
        ok = out.open(QIODevice::WriteOnly)
             && out.write(current.data(), static_cast<qint64>(current.size())) == static_cast<qint64>(current.size());
        if (!ok)
            error = out.errorString().toStdString();
    }
    if (ok) {
        // On Linux the native format is the INI format.
        QSettings settings(draft, QSettings::IniFormat);
        settings.setValue(name, value);
        settings.sync();
        ok = settings.status() == QSettings::NoError;
        if (!ok)
            error = "cannot write the new settings";
    }
    if (ok) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::string made;
        ok = platform::readPrivateFile(QFile::encodeName(draft).toStdString(), made, error)
             && platform::writeFileDurably(file, std::vector<uint8_t>(made.begin(), made.end()), error);
    }
    if (!ok)
        qWarning().noquote() << "kvr_settings::write(): the setting" << name << "is not saved:"
                             << QString::fromStdString(error);
    return ok;
}

}  // namespace kvr_settings
