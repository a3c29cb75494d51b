#pragma once
// The undo history of the two song lists before a save: after every change of their rows or
// shown texts (drops, key moves, removals, numbering, sorting) the content of both tables is kept,
// so that Ctrl+Z can put back the content before the last change. Changes are noticed through the
// tables' models and recorded once the change is over (at the next turn of the event loop).
#include <QObject>
#include <QTableWidget>

#include <memory>
#include <vector>

class TableHistory : public QObject {
    Q_OBJECT

public:
    static constexpr size_t kCellBudget = 4000000;

    // The tables stay owned by their window; at most `limit` earlier states are kept, fewer when
    // the lists are long (kCellBudget cells in all).
    TableHistory(QTableWidget* first, QTableWidget* second, int limit = 100, QObject* parent = nullptr);
    ~TableHistory() override;

    // The current content becomes the only state: nothing to undo (after loading a folder).
    void reset();
    // Keeps the current content as a new state when it differs from the last one.
    void recordNow();
    // Puts back the content before the last change; false when there is nothing to undo.
    bool undo();
    bool canUndo() const;

signals:
    void canUndoChanged(bool canUndo);

private:
    // A table's content: the cells' texts row by row (the strings are shared with the table, so
    // a state costs little more than a pointer per cell) and the look of each column's cells.
    struct TableState {
        int rows = 0;
        int columns = 0;
        std::vector<QString> texts;   // row by row
        std::vector<char> present;    // row by row: the cell has an item
        std::vector<std::unique_ptr<QTableWidgetItem>> looks;   // per column; null when the column is empty
    };
    struct State {
        TableState tables[2];
        size_t cells() const { return tables[0].texts.size() + tables[1].texts.size(); }
    };

    void watch(QTableWidget* table);
    void changed();
    State capture() const;
    static bool sameTexts(const TableState& a, const TableState& b);
    void restore(const State& state);
    void dropOldStates();

    QTableWidget* _tables[2];
    int _limit;
    std::vector<State> _states;   // oldest first; the last one is the current content
    bool _pending = false;
    bool _restoring = false;
};
