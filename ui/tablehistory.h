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
    // The tables stay owned by their window; at most `limit` earlier states are kept.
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
    struct TableState {
        int rows = 0;
        int columns = 0;
        std::vector<std::unique_ptr<QTableWidgetItem>> items;   // row by row; null for an empty cell
    };
    struct State {
        TableState tables[2];
    };

    void watch(QTableWidget* table);
    void changed();
    State capture() const;
    static bool sameTexts(const TableState& a, const TableState& b);
    void restore(const State& state);

    QTableWidget* _tables[2];
    int _limit;
    std::vector<State> _states;   // oldest first; the last one is the current content
    bool _pending = false;
    bool _restoring = false;
};
