#pragma once
// The two things the program asks its server for, the new-version check and the advertisement:
// each can be switched off by the user (settings store, on unless switched off), and a build for
// a distribution leaves both out (KAVRIN_SERVER_REQUESTS off: never asked for, whatever is stored).
namespace kvr_settings {
constexpr char kCheckNewVersion[] = "check_new_version";
constexpr char kShowAds[] = "show_ads";
}  // namespace kvr_settings

namespace online_settings {

// False in a build without server requests.
bool builtIn();
// Whether the new-version check may run now (built in and not switched off).
bool newVersionCheckEnabled();
// Whether the advertisement may be requested and shown now.
bool adsEnabled();
// Stored in the settings store; false when it could not be stored (a warning says why).
bool setNewVersionCheckEnabled(bool enabled);
bool setAdsEnabled(bool enabled);

}  // namespace online_settings
