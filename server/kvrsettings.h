#pragma once

#include <QString>

// The per-user settings store of the organisation "KVR" (on Linux $XDG_CONFIG_HOME/KVR.conf).
// Each call opens the store and closes it again.
namespace kvr_settings {
constexpr char kUid[] = "UID";
constexpr char kLimitMiniVer[] = "limit_mini_ver";

// The text value `name`, empty when absent.
QString read(const QString& name);
// Refused (false, with a warning) when the store is a symbolic link or not a regular file.
bool write(const QString& name, const QString& value);
}  // namespace kvr_settings
