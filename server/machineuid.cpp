#include "server/machineuid.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace {
// Fixed application id of Kavrin; changing it changes every user's identifier.
const char kApplicationId[] = "5f0c2d7e9a4b4c1f8e3a6b2d1c0f9e87";
}  // namespace

QString appSpecificMachineUid(const QByteArray& machineId)
{
    if (machineId.isEmpty())
        return QString();
    QByteArray digest = QMessageAuthenticationCode::hash(
        QByteArray(kApplicationId), machineId, QCryptographicHash::Sha256);
    digest.truncate(16);
    // Mark it as a random (version 4, RFC 4122 variant) UUID, as systemd does for its
    // application-specific machine ids.
    digest[6] = static_cast<char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<char>((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest).toString();
}
