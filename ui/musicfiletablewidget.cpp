#include "ui/musicfiletablewidget.h"

#include <QBrush>
#include <QDebug>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QTableWidgetItem* makeSeqNumItem(int number)
{
    // Every number cell looks the same: copies of one prototype, whose font is made once.
    static const QTableWidgetItem prototype = [] {
        QTableWidgetItem item;
        QFont font(QStringLiteral("华文中宋"), 14);
        font.setBold(true);
        item.setFont(font);
        item.setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        item.setFlags(item.flags() & ~Qt::ItemIsEditable);
        return item;
    }();
    auto* item = prototype.clone();
    item->setText(QString::number(number));
    return item;
}

// The drop mark: light blue with a red line three pixels high on the upper or lower edge.
QImage dropMarkImage(int height, bool atTop)
{
    const int h = std::max(height, 1);
    QImage image(10, h, QImage::Format_RGB32);
    image.fill(qRgb(193, 210, 240));
    for (int k = 0; k < 3; ++k) {
        const int y = atTop ? k : h - 1 - k;
        if (y < 0 || y >= h)
            continue;
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    }
    return image;
}

} // namespace

MusicFileTableWidget::MusicFileTableWidget(QWidget* parent)
    : QTableWidget(parent)
{
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({tr("顺序"), tr("文件名"), tr("   时长   "), QStringLiteral("old index")});
    horizontalHeaderItem(ColFileName)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{background:#F0F0F0; font:13pt '宋体'; }"));
    verticalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{background:#F0F0F0;font:13pt '宋体';}"));
    verticalHeader()->setVisible(false);
    // Rows fit their contents as they come into view (fitVisibleRows), not all rows at every
    // change: tens of thousands of rows would each be measured again.
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(ColSeqNum, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(ColFileName, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(ColDuration, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(ColOldIndex, QHeaderView::ResizeToContents);
    setStyleSheet(QStringLiteral(
        "QTableWidget{border:1px solid gray; color:black; background-color:white;}"
        // The list that has the keyboard focus is framed in the selection's blue, empty or not.
        "QTableWidget:focus{border:3px solid #167BE0;}"
        "QTableWidget::item:selected{background:#167BE0;color:white;}"
        "QTableWidget::item:selected:!active{background:#9ECAF5; color:black;}"));

    setFocusPolicy(Qt::ClickFocus);
    horizontalHeader()->setHighlightSections(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnHidden(ColDuration, true);
    setColumnHidden(ColOldIndex, true);

    connect(this, &QTableWidget::cellPressed, this, &MusicFileTableWidget::on_cellPressed);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MusicFileTableWidget::scheduleRowFit);
    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, &MusicFileTableWidget::scheduleRowFit);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &MusicFileTableWidget::scheduleRowFit);
    connect(m, &QAbstractItemModel::dataChanged, this, &MusicFileTableWidget::scheduleRowFit);
    connect(m, &QAbstractItemModel::modelReset, this, &MusicFileTableWidget::scheduleRowFit);
    connect(m, &QAbstractItemModel::layoutChanged, this, &MusicFileTableWidget::scheduleRowFit);
}

void MusicFileTableWidget::scheduleRowFit()
{
    if (_rowFitPending)
        return;
    _rowFitPending = true;
    // After the change that asked for it is complete, before the rows are painted.
    QTimer::singleShot(0, this, &MusicFileTableWidget::fitVisibleRows);
}

void MusicFileTableWidget::fitVisibleRows()
{
    _rowFitPending = false;
    const int rows = rowCount();
    if (rows == 0)
        return;
    int row = std::max(rowAt(0), 0);
    const int bottom = viewport()->height();
    int lowest = 0;
    for (; row < rows; ++row) {
        resizeRowToContents(row);
        const int height = rowHeight(row);
        lowest = lowest == 0 ? height : std::min(lowest, height);
        if (rowViewportPosition(row) + height >= bottom)
            break;
    }
    // Rows not yet seen take the height of a one-line row, so that the scroll range is right.
    if (lowest > 0 && verticalHeader()->defaultSectionSize() != lowest)
        verticalHeader()->setDefaultSectionSize(lowest);
}

void MusicFileTableWidget::showRows(int first, int last)
{
    if (first < 0 || last < first || last >= rowCount())
        return;
    // Twice: fitting the rows brought into view may change their heights.
    for (int pass = 0; pass < 2; ++pass) {
        scrollToItem(item(last, ColFileName));
        scrollToItem(item(first, ColFileName));
        fitVisibleRows();
    }
}

void MusicFileTableWidget::setFileList(const QList<SongFileRecord>& records, int startNum)
{
    hide();
    setRowCount(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const SongFileRecord& r = records.at(i);
        setItem(i, ColSeqNum, makeSeqNumItem(startNum + i + 1));
        setItem(i, ColFileName, new QTableWidgetItem(r.fileName));
        setItem(i, ColDuration, new QTableWidgetItem(r.duration));
        setItem(i, ColOldIndex, new QTableWidgetItem(QString::number(r.oldIndex)));
    }
    // A new list is shown from its top. The rows changed while the table was hidden, so the
    // header's offset is set with the scroll bar: otherwise the view could stay where the old
    // list was scrolled to while the scroll bar is drawn at the top.
    verticalScrollBar()->setValue(0);
    verticalHeader()->setOffset(0);
    show();
    setDragEnabled(true);
}

int MusicFileTableWidget::getFileList(QList<SongFileRecord>& records) const
{
    const int rows = rowCount();
    records.reserve(records.size() + rows);
    for (int i = 0; i < rows; ++i) {
        const QTableWidgetItem* name = item(i, ColFileName);
        const QTableWidgetItem* duration = item(i, ColDuration);
        const QTableWidgetItem* oldIndex = item(i, ColOldIndex);
        SongFileRecord record;
        record.setFileName(name ? name->text() : QString());
        record.setDuration(duration ? duration->text() : QString());
        bool ok = false;
        const int index = oldIndex ? oldIndex->text().toInt(&ok, 10) : 0;
        record.setOldIndex(ok ? index : 0);
        records.append(record);
    }
    return rows;
}

void MusicFileTableWidget::updateItemSeqNum(int start)
{
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::updateItemSeqNum(): begin...";
    const int rows = rowCount();
    for (int i = 0; i < rows; ++i) {
        if (item(i, ColSeqNum))
            setCellText(i, ColSeqNum, QString::number(start + i));
        else
            setItem(i, ColSeqNum, makeSeqNumItem(start + i));
    }
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::updateItemSeqNum(): end. rowCount():" << rows;
}

void MusicFileTableWidget::setCellText(int row, int column, const QString& text)
{
    const QTableWidgetItem* old = item(row, column);
    if (!old) {
        setItem(row, column, new QTableWidgetItem(text));
        return;
    }
    if (old->text() == text)
        return;
    // The table finds an item that changes by its place, which is only kept up to date while no
    // rows were inserted or removed above it; else by a search through all its items. A copy
    // put in the cell is placed directly.
    QTableWidgetItem* copy = old->clone();
    copy->setText(text);
    setItem(row, column, copy);
}

QList<int> MusicFileTableWidget::getSelectedRows() const
{
    QList<int> rows;
    const QList<QTableWidgetItem*> items = selectedItems();
    rows.reserve(items.size());
    for (const QTableWidgetItem* it : items)
        rows.append(it->row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void MusicFileTableWidget::deleteSelectedFiles()
{
    const QList<int> rows = getSelectedRows();
    for (int k = rows.size() - 1; k >= 0; --k) {
        const QTableWidgetItem* name = item(rows.at(k), ColFileName);
        qDebug() << "MusicFileTableWidget(" << objectName() << ")::deleteSelectedFiles(): delete:"
                 << (name ? name->text() : QString());
    }
    removeRowsDescending(rows);
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::deleteSelectedFiles(): end. delete rows:"
             << rows.size();
}

void MusicFileTableWidget::removeRowsDescending(const QList<int>& ascendingRows)
{
    // From the last row to the first, a run of neighbouring rows at a time: the indices of the
    // rows still to go stay valid, and the selection is updated once per run, not once per row.
    int k = ascendingRows.size() - 1;
    while (k >= 0) {
        int first = k;
        while (first > 0 && ascendingRows.at(first - 1) == ascendingRows.at(first) - 1)
            --first;
        model()->removeRows(ascendingRows.at(first), k - first + 1);
        k = first - 1;
    }
}

void MusicFileTableWidget::highlightDropRow(int row, bool on, bool atTop)
{
    if (row < 0 || row >= rowCount())
        return;
    QBrush brush;
    if (on)
        brush = QBrush(dropMarkImage(rowHeight(row) - 1, atTop));
    else
        brush = QBrush(QColor(255, 255, 255));
    for (int col = 0; col < columnCount(); ++col) {
        if (QTableWidgetItem* it = item(row, col))
            it->setBackground(brush);
    }
}

void MusicFileTableWidget::clearDropHighlight()
{
    highlightDropRow(_highlightRow, false, false);
    _highlightRow = -1;
}

void MusicFileTableWidget::on_cellPressed(int row, int /*column*/)
{
    _pressRow = row;
}

void MusicFileTableWidget::leaveEvent(QEvent* event)
{
    QTableWidget::leaveEvent(event);
    if (_highlightRow >= 0)
        clearDropHighlight();
}

void MusicFileTableWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTableWidget::dragLeaveEvent(event);
    // A drag that goes on to the other table takes its mark along: no mark stays behind here.
    _hoverRow = -1;
    clearDropHighlight();
}

void MusicFileTableWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    scheduleRowFit();
}

void MusicFileTableWidget::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    scheduleRowFit();
}

void MusicFileTableWidget::dragMoveEvent(QDragMoveEvent* event)
{
    QTableWidget::dragMoveEvent(event);
    trackDragOver(rowAt(event->pos().y()), qobject_cast<const MusicFileTableWidget*>(event->source()));
}

void MusicFileTableWidget::trackDragOver(int row, const MusicFileTableWidget* source)
{
    _hoverRow = row;
    if (source != this) {
        setCurrentItem(nullptr);
        clearSelection();
        _pressRow = -1;
    }
    if (_hoverRow == _highlightRow)
        return;
    bool atTop = true;
    if (_hoverRow > 0 && _hoverRow == rowCount() - 1)
        atTop = false;
    else if (_pressRow >= 0 && _pressRow < _hoverRow)
        atTop = false;
    highlightDropRow(_hoverRow, true, atTop);
    highlightDropRow(_highlightRow, false, false);
    _highlightRow = _hoverRow;
}

void MusicFileTableWidget::dropEvent(QDropEvent* event)
{
    // Only rows of a song table are taken; the toolkit's own drop handling is not used.
    // Left unaccepted: the drag source must not remove anything on its own.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    // The view's own drag housekeeping, which its drop handling would otherwise do.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (auto* source = qobject_cast<MusicFileTableWidget*>(event->source()))
        dropRowsFrom(source);
}

void MusicFileTableWidget::dropRowsFrom(MusicFileTableWidget* source)
{
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::dropEvent(): begin...";
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::dropEvent(): sender:" << source->objectName();

    const bool fromSelf = source == this;
    const bool atEnd = !fromSelf && _hoverRow == rowCount() - 1;
    int insertAt;
    if (_hoverRow < 0)
        insertAt = rowCount();
    else if ((fromSelf && _pressRow < _hoverRow) || atEnd)
        insertAt = _hoverRow + 1;
    else
        insertAt = _hoverRow;

    moveRowsFrom(source, insertAt, atEnd);
    emit signalItemDraged();
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::dropEvent(): end.";
}

void MusicFileTableWidget::moveRowsFrom(MusicFileTableWidget* source, int insertAt, bool scrollToEnd)
{
    const bool fromSelf = source == this;
    QList<int> rows = source->getSelectedRows();
    const int n = rows.size();

    clearDropHighlight();
    source->clearDropHighlight();

    if (fromSelf) {
        for (int& r : rows) {
            if (r >= insertAt)
                r += n;
        }
    }

    hide();
    source->hide();
    qDebug() << "MusicFileTableWidget(" << objectName() << ")::dropEvent(): droped rows:" << n;

    model()->insertRows(insertAt, n);
    if (scrollToEnd)
        scrollToBottom();

    setCurrentItem(nullptr);
    clearSelection();
    if (!fromSelf) {
        source->setCurrentItem(nullptr);
        source->clearSelection();
    }

    for (int i = 0; i < n; ++i) {
        for (int col = 0; col < columnCount(); ++col) {
            const QTableWidgetItem* from = source->item(rows.at(i), col);
            setItem(insertAt + i, col, from ? new QTableWidgetItem(*from) : new QTableWidgetItem());
        }
    }
    // The copies are selected, all at once.
    if (n > 0) {
        const QItemSelection copies(model()->index(insertAt, 0),
                                    model()->index(insertAt + n - 1, columnCount() - 1));
        selectionModel()->select(copies, QItemSelectionModel::Select);
    }
    source->removeRowsDescending(rows);
}

int MusicFileTableWidget::moveSelectedRowsTo(int position)
{
    const QList<int> rows = getSelectedRows();
    if (rows.isEmpty())
        return -1;
    std::vector<char> selected(static_cast<size_t>(rowCount()), 0);
    for (int row : rows)
        selected[static_cast<size_t>(row)] = 1;
    // position counts the rows that are not selected; insertAt is the same place among all rows.
    const int unselected = rowCount() - rows.size();
    position = std::max(0, std::min(position, unselected));
    int insertAt = rowCount();
    for (int row = 0, seen = 0; row < rowCount(); ++row) {
        if (selected[static_cast<size_t>(row)])
            continue;
        if (seen == position) {
            insertAt = row;
            break;
        }
        ++seen;
    }
    if (position == rows.first() && rows.last() - rows.first() + 1 == rows.size())
        return -1;   // already there, as one block
    moveRowsFrom(this, insertAt, false);
    emit signalItemDraged();
    return position;
}

int MusicFileTableWidget::moveSelectedRowsBy(int step)
{
    const QList<int> rows = getSelectedRows();
    if (rows.isEmpty())
        return -1;
    // The unselected rows above the first and above the last selected row.
    const int aboveFirst = rows.first();
    const int aboveLast = rows.last() - (rows.size() - 1);
    return moveSelectedRowsTo(step < 0 ? aboveFirst + step : aboveLast + step);
}

int MusicFileTableWidget::takeSelectedRowsFrom(MusicFileTableWidget* source, bool toEnd)
{
    if (source == this || source->getSelectedRows().isEmpty())
        return -1;
    const int insertAt = toEnd ? rowCount() : 0;
    moveRowsFrom(source, insertAt, toEnd);
    emit signalItemDraged();
    return insertAt;
}
