#pragma once
// The loaded folder's sub-folders in on-disk order, arranged like the songs: moved by drag and
// drop inside the list and by the song lists' keys (Ctrl+Up/Down, Ctrl+Home/End), with its own
// undo (Ctrl+Z while it has the focus). Enter or a double-click asks to open a sub-folder.
#include <QDateTime>
#include <QHash>
#include <QListWidget>
#include <QStringList>

#include <vector>

class FolderListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit FolderListWidget(QWidget* parent = nullptr);

    // The folder's sub-folders as loaded, in on-disk order: shown, and the state undo goes back to;
    // times: each one's last write as its entry records it (invalid where unknown), by name.
    void setFolders(const QStringList& names, const QHash<QString, QDateTime>& times = {});
    // A sub-folder's last write as loaded; invalid when not known.
    QDateTime modifiedOf(const QString& name) const { return _times.value(name); }
    // The names top to bottom, and those as loaded.
    QStringList folders() const;
    QStringList loadedFolders() const { return _loaded; }
    bool isRearranged() const { return folders() != _loaded; }
    // Shows names in this order (a sort); one step of the undo history when it changes anything.
    void arrange(const QStringList& names);

    // The selected rows one row up or down (negative: up), or to the top or bottom; true when
    // anything moved.
    bool moveSelectedBy(int step);
    bool moveSelectedTo(bool toEnd);
    // The selected rows put before row (rowCount(): at the end), as a drop there puts them.
    bool moveSelectedBefore(int row);
    // The row a drop at pos (in the viewport) puts the dragged rows before.
    int dropRowAt(const QPoint& pos) const;
    // Puts back the order before the last change; false when there is none.
    bool undo();
    bool canUndo() const { return !_history.empty(); }

signals:
    void openRequested(const QString& name);
    // After every change of the order (a move, a drop, a sort, an undo).
    void orderChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QList<int> selectedRows() const;
    // Puts the selected rows, as one block, after position unselected rows; true when that moved any.
    bool placeSelectedAt(int position);
    // Shows names with the rows named in selected selected; records the order before as an undo step.
    void showOrder(const QStringList& names, const QList<int>& selected, bool record);

    QStringList _loaded;
    QHash<QString, QDateTime> _times;
    std::vector<QStringList> _history;   // earlier orders, oldest first
};
