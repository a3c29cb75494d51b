#pragma once
// Per-process test surroundings for the server tests: a private configuration folder (so the
// settings store "KVR" is a fresh file of this process) and a GUI application object for
// pixmaps on the offscreen platform.
#include <QString>

// Points XDG_CONFIG_HOME at a temporary folder of this process. Call before the first use of
// any settings (before the application object, to be safe); later calls do nothing.
void usePrivateConfigFolder();
// usePrivateConfigFolder(), then a GUI application object on the offscreen platform when
// there is no application object yet.
void setUpServerTestEnvironment();
// Removes every value of the settings store "KVR".
void clearKvrSettings();
