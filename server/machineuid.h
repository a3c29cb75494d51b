#pragma once

#include <QByteArray>
#include <QString>

// The application-specific identifier derived from the machine id: HMAC-SHA256 keyed with
// the machine id over this program's fixed application id, shaped as a version-4 UUID and
// written braced in lower case (38 characters). The machine id itself is confidential
// (machine-id(5)) and never leaves the machine. Empty when `machineId` is empty.
QString appSpecificMachineUid(const QByteArray& machineId);
