#pragma once

#include <QString>

// What numbering a whole folder through the save cost and whether the card reads back as saved.
struct NumberingSaveRun {
    bool loaded = false;   // the folder loaded with the expected number of songs
    int result = -1;       // saveToDisk's result
    bool numbered = false; // loaded again: every song numbered, in the order saved
};

// Loads folder (IMAGE::/folder) and expects files songs, gives every song its number prefix and
// saves through a device that counts its transfers, with the image's page cache dropped first,
// as after a fresh plug-in. Prints the counts and the save's time, then loads the folder again
// and prints whether it reads back as saved.
NumberingSaveRun runNumberingSave(const QString& folder, int files);
