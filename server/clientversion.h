#pragma once

#include <QString>

// The client's own version, shown to the user and sent to the server.
extern const char kClientVersion[];

// True when the server's lowest allowed version `limit` is set and compares greater, as
// plain text (UTF-16 code units, case-sensitive, the longer text wins on a common prefix),
// than `version`.
bool isBelowVersionLimit(const QString& version, const QString& limit);
