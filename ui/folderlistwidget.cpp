#include "ui/folderlistwidget.h"

#include <QDropEvent>
#include <QKeyEvent>

#include <algorithm>

namespace {

// The keys the list takes for itself while it has the focus, before the window's shortcuts.
bool isListKey(const QKeyEvent* key, bool canUndo)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:    // the song lists' front-list moves do nothing to a folder
    case Qt::Key_Right:
        return mods == Qt::ControlModifier;
    case Qt::Key_Z:
        return mods == Qt::ControlModifier && canUndo;
    case Qt::Key_Delete:   // folders are not removed here, and no song is removed from here either
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

} // namespace

FolderListWidget::FolderListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    // Framed in blue while it has the keyboard focus, as the song lists are.
    setStyleSheet(QStringLiteral("QListWidget{border:1px solid gray;} QListWidget:focus{border:3px solid #167BE0;}"));
    // A double-click (never a single click, whatever the desktop's style says) opens a folder.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item)
            emit openRequested(item->text());
    });
}

void FolderListWidget::setFolders(const QStringList& names, const QHash<QString, QDateTime>& times)
{
    _loaded = names;
    _times = times;
    _history.clear();
    showOrder(names, {}, false);
}

QStringList FolderListWidget::folders() const
{
    QStringList names;
    for (int row = 0; row < count(); ++row)
        names << item(row)->text();
    return names;
}

QList<int> FolderListWidget::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void FolderListWidget::showOrder(const QStringList& names, const QList<int>& selected, bool record)
{
    if (record)
        _history.push_back(folders());
    clear();
    for (const QString& name : names) {
        auto* entry = new QListWidgetItem(QIcon::fromTheme(QStringLiteral("folder")), name, this);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    for (int row : selected)
        item(row)->setSelected(true);
    if (!selected.isEmpty()) {
        setCurrentRow(selected.first(), QItemSelectionModel::NoUpdate);
        scrollToItem(item(selected.first()));
    }
    if (record)
        emit orderChanged();
}

void FolderListWidget::arrange(const QStringList& names)
{
    if (names != folders())
        showOrder(names, {}, true);
}

bool FolderListWidget::placeSelectedAt(int position)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return false;
    const QStringList names = folders();
    QStringList chosen;
    QStringList others;
    for (int i = 0; i < names.size(); ++i)
        (rows.contains(i) ? chosen : others) << names[i];
    position = std::max(0, std::min(position, static_cast<int>(others.size())));
    const QStringList order = others.mid(0, position) + chosen + others.mid(position);
    if (order == names)
        return false;
    QList<int> selected;
    for (int i = 0; i < chosen.size(); ++i)
        selected << position + i;
    showOrder(order, selected, true);
    return true;
}

bool FolderListWidget::moveSelectedBefore(int row)
{
    int position = 0;   // the unselected rows above row
    const QList<int> rows = selectedRows();
    for (int i = 0; i < row && i < count(); ++i)
        position += rows.contains(i) ? 0 : 1;
    return placeSelectedAt(position);
}

bool FolderListWidget::moveSelectedBy(int step)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return false;
    // The unselected rows above the first and above the last selected row.
    const int aboveFirst = rows.first();
    const int aboveLast = rows.last() - (rows.size() - 1);
    return placeSelectedAt(step < 0 ? aboveFirst + step : aboveLast + step);
}

bool FolderListWidget::moveSelectedTo(bool toEnd)
{
    return placeSelectedAt(toEnd ? count() : 0);
}

bool FolderListWidget::undo()
{
    if (_history.empty())
        return false;
    const QStringList order = _history.back();
    _history.pop_back();
    showOrder(order, {}, false);
    emit orderChanged();
    return true;
}

int FolderListWidget::dropRowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return count();
    // The lower half of a row puts the rows after it.
    const QRect rect = visualRect(index);
    return pos.y() >= rect.center().y() ? index.row() + 1 : index.row();
}

bool FolderListWidget::event(QEvent* event)
{
    // Taken before the window's shortcuts of the same keys, which act on the song lists.
    if (event->type() == QEvent::ShortcutOverride && isListKey(static_cast<QKeyEvent*>(event), canUndo())) {
        event->accept();
        return true;
    }
    return QListWidget::event(event);
}

void FolderListWidget::keyPressEvent(QKeyEvent* event)
{
    if (!isListKey(event, canUndo())) {
        QListWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelectedBy(-1);
        break;
    case Qt::Key_Down:
        moveSelectedBy(+1);
        break;
    case Qt::Key_Home:
        moveSelectedTo(false);
        break;
    case Qt::Key_End:
        moveSelectedTo(true);
        break;
    case Qt::Key_Z:
        undo();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QListWidgetItem* current = currentItem())
            emit openRequested(current->text());
        break;
    default:
        break;
    }
    event->accept();
}

void FolderListWidget::dropEvent(QDropEvent* event)
{
    // Only rows of this list are taken, and moved here: the toolkit's own drop handling (which
    // copies items between views) is not used.
    const bool fromHere = event->source() == this;
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (fromHere)
        moveSelectedBefore(dropRowAt(event->pos()));
}
