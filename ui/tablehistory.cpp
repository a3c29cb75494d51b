/*
 * Keeps snapshots of two tables and puts the previous one back on request. Signals from the
 * tables' models only mark a change as pending; a zero timer then compares the tables with the
 * newest snapshot and stores a new one if they differ. Undo drops the newest snapshot and rebuilds
 * both tables from the one before it. From the constructor's reset() on, the list of snapshots
 * holds at least one entry, which the other methods rely on.
 */
#include "ui/tablehistory.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QTimer>

#include <algorithm>

TableHistory::TableHistory(QTableWidget* first, QTableWidget* second, int limit, QObject* parent)
    : QObject(parent)
    , _tables{first, second}
    , _limit(limit < 1 ? 1 : limit)
{
    watch(first);
    watch(second);
    reset();
}

TableHistory::~TableHistory() = default;

void TableHistory::watch(QTableWidget* table)
{
    QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableHistory::changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableHistory::changed);
    connect(model, &QAbstractItemModel::modelReset, this, &TableHistory::changed);
    // An empty role list means that anything may have changed, so it counts as a change of the
    // texts.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                // Drop marks change only the background; they are no change of the list.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                    changed();
            });
}

void TableHistory::changed()
{
    // A burst of signals gives one state: numbering 300 rows calls this many times, but only the
    // first call starts the timer.
    if (_restoring || _pending)
        return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        // reset() or undo() may have cleared the mark before the timer fires; then there is
        // nothing left to record.
        if (_pending)
            recordNow();
    });
}

void TableHistory::reset()
{
    const bool could = canUndo();
    _pending = false;
    _states.clear();
    _states.push_back(capture());
    if (could)
        emit canUndoChanged(false);
}

void TableHistory::recordNow()
{
    _pending = false;
    State current = capture();
    // This reference points into _states and must not be used after the push_back below, which may
    // move the elements.
    const State& last = _states.back();
    if (sameTexts(current.tables[0], last.tables[0]) && sameTexts(current.tables[1], last.tables[1]))
        return;
    const bool could = canUndo();
    _states.push_back(std::move(current));
    dropOldStates();
    if (!could && canUndo())
        emit canUndoChanged(true);
}

void TableHistory::dropOldStates()
{
    size_t cells = 0;
    for (const State& state : _states)
        cells += state.cells();
    // The current state always stays, and one to go back to as long as the budget allows it.
    while (_states.size() > 1
           && (static_cast<int>(_states.size()) > _limit + 1 || (cells > kCellBudget && _states.size() > 2))) {
        cells -= _states.front().cells();
        _states.erase(_states.begin());
    }
}

bool TableHistory::canUndo() const
{
    return _states.size() > 1;
}

bool TableHistory::undo()
{
    // With states A and B and the tables already at C, recording C first makes undo return to B;
    // without it B would be dropped and A restored.
    if (_pending)
        recordNow();   // a change of this same turn of the event loop
    if (!canUndo())
        return false;
    _states.pop_back();
    restore(_states.back());
    if (!canUndo())
        emit canUndoChanged(false);
    return true;
}

TableHistory::State TableHistory::capture() const
{
    State state;
    for (int t = 0; t < 2; ++t) {
        const QTableWidget* table = _tables[t];
        TableState& s = state.tables[t];
        s.rows = table->rowCount();
        s.columns = table->columnCount();
        const size_t cells = static_cast<size_t>(s.rows) * static_cast<size_t>(s.columns);
        s.texts.reserve(cells);
        s.present.reserve(cells);
        s.looks.resize(static_cast<size_t>(s.columns));
        for (int row = 0; row < s.rows; ++row) {
            for (int col = 0; col < s.columns; ++col) {
                const QTableWidgetItem* item = table->item(row, col);
                s.texts.push_back(item ? item->text() : QString());
                s.present.push_back(item ? 1 : 0);
                // The first item found in a column serves as the pattern for the whole column;
                // formatting that differs in lower rows is not kept.
                std::unique_ptr<QTableWidgetItem>& look = s.looks[static_cast<size_t>(col)];
                if (item && !look) {
                    look.reset(item->clone());
                    look->setText(QString());
                    look->setBackground(QBrush(QColor(255, 255, 255)));   // no drop mark
                }
            }
        }
    }
    return state;
}

bool TableHistory::sameTexts(const TableState& a, const TableState& b)
{
    // Comparing present tells a cell without an item from one with an empty text. Looks are left
    // out, so a change of formatting alone makes no new state.
    return a.rows == b.rows && a.columns == b.columns && a.present == b.present && a.texts == b.texts;
}

void TableHistory::restore(const State& state)
{
    // The refilling below fires the watched model signals; this flag keeps changed() from
    // recording the restored content as a new change.
    _restoring = true;
    for (int t = 0; t < 2; ++t) {
        QTableWidget* table = _tables[t];
        const TableState& s = state.tables[t];
        table->hide();
        table->clearSelection();
        table->setCurrentItem(nullptr);
        // Going through zero rows deletes the old items, so cells saved without an item end up
        // without one.
        table->setRowCount(0);
        table->setRowCount(s.rows);
        const int columns = std::min(s.columns, table->columnCount());
        for (int row = 0; row < s.rows; ++row) {
            for (int col = 0; col < columns; ++col) {
                // The index uses the saved column count, even if fewer columns are filled: with 4
                // saved columns, row 2, column 1 is entry 9.
                const size_t i = static_cast<size_t>(row) * static_cast<size_t>(s.columns) + static_cast<size_t>(col);
                if (!s.present[i])
                    continue;
                // A look exists for every column with a present cell, so this is not null here.
                // The table takes ownership of the clone in setItem().
                QTableWidgetItem* copy = s.looks[static_cast<size_t>(col)]->clone();
                copy->setText(s.texts[i]);
                table->setItem(row, col, copy);
            }
        }
        table->show();
    }
    _restoring = false;
}
