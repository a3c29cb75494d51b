/*
 * Tells whether each of the two server requests may run and stores the user's choice. The store is
 * read anew on every question, so a change counts from the next call. The setters write even in a
 * build without server requests, where both answers stay false.
 */
#include "server/onlinesettings.h"

#include "server/kvrsettings.h"

#include <QString>

namespace {

// On unless the store says "false"; anything else there (absent, damaged) keeps the default.
bool switchedOn(const char* name)
{
    if (!online_settings::builtIn())
        return false;
    // Blanks around the word and its case do not matter: " False " switches off, while "0" or "no"
    // leaves the request on.
    return kvr_settings::read(QLatin1String(name)).trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

bool store(const char* name, bool enabled)
{
    return kvr_settings::write(QLatin1String(name), enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace

namespace online_settings {

bool builtIn()
{
    return KAVRIN_SERVER_REQUESTS != 0;
}

bool newVersionCheckEnabled()
{
    return switchedOn(kvr_settings::kCheckNewVersion);
}

bool adsEnabled()
{
    return switchedOn(kvr_settings::kShowAds);
}

bool setNewVersionCheckEnabled(bool enabled)
{
    return store(kvr_settings::kCheckNewVersion, enabled);
}

bool setAdsEnabled(bool enabled)
{
    return store(kvr_settings::kShowAds, enabled);
}

}  // namespace online_settings
