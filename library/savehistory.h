#pragma once
// Interrupted saves, the record of the last saves and their undo, for the folder a save takes
// ("IMAGE::/folder", or a folder of a mounted volume, whose saves are made on its device). The records are kept in the
// user's data folder, $XDG_DATA_HOME/kavrin/undo.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct SaveHistoryEntry {
    QString id;
    QDateTime time;
    QString folder;    // "/" for the root
    QString summary;
    bool undone = false;
    bool interrupted = false;   // a save that stopped half-way and could not be put back
};

// Where the undo records are kept.
QString undoRecordDir();

// Puts back every interrupted save of the volume of baseDir, before anything else reads or
// writes it. notes gets one line per save put back (to be told to the user). False, with the
// reason, when one could not be put back now; nothing may be written to the volume then.
// A mounted volume is unmounted for it and mounted again; baseDirNow (when given) gets the
// folder's path afterwards, which differs when the volume was mounted somewhere else.
bool recoverInterruptedSaves(const QString& baseDir, QStringList& notes, QString& error,
                             QString* baseDirNow = nullptr);

// True when a save (or undo, or recovery) of another process holds the volume of baseDir now.
bool saveRunningOn(const QString& baseDir);

// The saves recorded for the volume of baseDir, newest first.
bool saveHistory(const QString& baseDir, QList<SaveHistoryEntry>& entries, QString& error);

// True when the volume of baseDir has a recorded save that is not undone.
bool hasUndoableSave(const QString& baseDir);

// Why a save can or cannot be undone now.
enum class UndoState {
    Possible,        // entry: the save undoLastSave would undo
    NothingToUndo,   // no recorded save of the volume is left to undo
    ChangedSince,    // the card was changed after the last save; undoing it would lose that
    Failed,          // the records or the volume could not be read
};
// The save of the volume of baseDir that undoLastSave would undo now, or why there is none
// (error: a one-line reason).
UndoState nextUndo(const QString& baseDir, SaveHistoryEntry& entry, QString& error);

// Undoes the newest save of the volume of baseDir that still applies; undone gets its entry.
// Refuses, writing nothing, when the card changed since. A mounted volume is unmounted for it
// and mounted again, as for a save; baseDirNow as for recoverInterruptedSaves.
bool undoLastSave(const QString& baseDir, SaveHistoryEntry& undone, QString& error, QString* baseDirNow = nullptr);

// One line that tells what a save changes: the folder, the songs in their order, renames and
// deletions (a few names of each). songs < 0: a clean-up that deleted files and kept the order.
QString saveSummary(const QString& folder, int songs, const QStringList& renamed, const QStringList& deleted);
