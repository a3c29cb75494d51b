#pragma once
// Per-process test surroundings for the server tests: a private configuration folder (so the
// settings store "KVR" is a fresh file of this process) and a GUI application object for
// pixmaps on the offscreen platform.
#include <QString>

// Call before the first use of the settings store; later calls do nothing.
void setUpServerTestEnvironment();
// Removes every value of the settings store "KVR".
void clearKvrSettings();
// The path of the settings file of this process.
QString kvrSettingsFile();
