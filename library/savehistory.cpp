#include "library/savehistory.h"

#include "fat/journal/save_journal.h"
#include "library/volumelocation.h"

#include <QDir>
#include <QStandardPaths>

namespace {

bool volumeOf(const QString& baseDir, std::string& volumePath, QString& error)
{
    VolumeLocation location;
    if (!parseVolumeLocation(baseDir, location)) {
        error = QStringLiteral("saves to a mounted folder are not recorded");
        return false;
    }
    volumePath = volumePathForFat(location);
    return true;
}

std::string recordDir()
{
    return QFile::encodeName(undoRecordDir()).toStdString();
}

SaveHistoryEntry entryOf(const savejournal::UndoRecord& record)
{
    SaveHistoryEntry entry;
    entry.id = QString::fromStdString(record.id);
    entry.time = QDateTime::fromSecsSinceEpoch(record.time);
    entry.folder = QStringLiteral("/") + QString::fromStdString(record.folder);
    entry.summary = QString::fromStdString(record.summary);
    entry.undone = record.state == savejournal::RecordState::Undone;
    entry.interrupted = record.state == savejournal::RecordState::Writing
        || record.state == savejournal::RecordState::Abandoned;
    return entry;
}

QString namesText(const QStringList& names)
{
    const int shown = 3;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(", ... %1 more").arg(names.size() - shown);
    return text;
}

} // namespace

QString undoRecordDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kavrin/undo");
}

bool recoverInterruptedSaves(const QString& baseDir, QStringList& notes, QString& error)
{
    std::string volumePath;
    QString ignored;
    if (!volumeOf(baseDir, volumePath, ignored))
        return true;
    std::vector<std::string> lines;
    std::string why;
    const bool ok = savejournal::recoverVolume(volumePath, recordDir(), lines, why);
    for (const std::string& line : lines)
        notes.append(QString::fromStdString(line));
    if (!ok)
        error = QString::fromStdString(why);
    return ok;
}

bool saveHistory(const QString& baseDir, QList<SaveHistoryEntry>& entries, QString& error)
{
    entries.clear();
    std::string volumePath;
    if (!volumeOf(baseDir, volumePath, error))
        return false;
    std::vector<savejournal::UndoRecord> records;
    std::string why;
    if (!savejournal::saveHistory(volumePath, recordDir(), records, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    for (const savejournal::UndoRecord& record : records)
        entries.append(entryOf(record));
    return true;
}

bool hasUndoableSave(const QString& baseDir)
{
    QList<SaveHistoryEntry> entries;
    QString error;
    if (!saveHistory(baseDir, entries, error))
        return false;
    for (const SaveHistoryEntry& entry : entries)
        if (!entry.undone && !entry.interrupted)
            return true;
    return false;
}

UndoState nextUndo(const QString& baseDir, SaveHistoryEntry& entry, QString& error)
{
    std::string volumePath;
    if (!volumeOf(baseDir, volumePath, error))
        return UndoState::Failed;
    savejournal::UndoRecord record;
    std::string why;
    const savejournal::UndoCheck check = savejournal::findUndoTarget(volumePath, recordDir(), record, why);
    error = QString::fromStdString(why);
    switch (check) {
    case savejournal::UndoCheck::Applies:
        entry = entryOf(record);
        return UndoState::Possible;
    case savejournal::UndoCheck::NothingToUndo:
        return UndoState::NothingToUndo;
    case savejournal::UndoCheck::ChangedSince:
        return UndoState::ChangedSince;
    case savejournal::UndoCheck::Failed:
        break;
    }
    return UndoState::Failed;
}

bool undoLastSave(const QString& baseDir, SaveHistoryEntry& undone, QString& error)
{
    std::string volumePath;
    if (!volumeOf(baseDir, volumePath, error))
        return false;
    QStringList notes;
    if (!recoverInterruptedSaves(baseDir, notes, error))
        return false;
    savejournal::UndoRecord record;
    std::string why;
    if (!savejournal::undoNewestSave(volumePath, recordDir(), record, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    undone = entryOf(record);
    undone.undone = true;
    return true;
}

QString saveSummary(const QString& folder, int songs, const QStringList& renamed, const QStringList& deleted)
{
    const QString where = folder.isEmpty() ? QStringLiteral("/") : folder;
    QString text = songs < 0 ? QStringLiteral("%1: clean-up").arg(where)
                             : QStringLiteral("%1: %2 songs in order").arg(where).arg(songs);
    if (!renamed.isEmpty())
        text += QStringLiteral("; renamed %1 (%2)").arg(renamed.size()).arg(namesText(renamed));
    if (!deleted.isEmpty())
        text += QStringLiteral("; deleted %1 (%2)").arg(deleted.size()).arg(namesText(deleted));
    return text;
}
