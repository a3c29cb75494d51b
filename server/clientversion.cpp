/*
 * Holds the version text and compares versions as text: V10 is below V9.
 */
#include "server/clientversion.h"

const char kClientVersion[] = "V" KAVRIN_VERSION;

bool isBelowVersionLimit(const QString& version, const QString& limit)
{
    return !limit.isEmpty() && QString::compare(limit, version, Qt::CaseSensitive) > 0;
}
