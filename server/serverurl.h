#pragma once

#include <QString>

// Addresses that come from the server (download link, advertisement target) are opened
// only when they are http or https addresses; anything else is refused and logged.
bool isOpenableServerLink(const QString& link);

// Opens `link` (tolerant parsing) with the desktop's default handler when it is openable.
// Returns whether it was handed to the desktop; the desktop's own failure is ignored.
bool openServerLink(const QString& link);

// The anchor target for `link` in rich text: the validated address, fully percent-encoded and
// escaped for an attribute in double quotes; empty when `link` is not openable.
QString serverLinkHref(const QString& link);
