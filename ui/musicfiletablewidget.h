#pragma once
// The song table: one row per song (number, name, hidden duration, hidden old index). Rows are
// moved by dragging selected rows within the table or from the other song table; the target table
// moves them itself, paints its own drop mark and emits signalItemDraged.
#include "library/songfilerecord.h"

#include <QList>
#include <QTableWidget>

class MusicFileTableWidget : public QTableWidget {
    Q_OBJECT

public:
    enum Column { ColSeqNum = 0, ColFileName = 1, ColDuration = 2, ColOldIndex = 3, ColumnCount = 4 };

    explicit MusicFileTableWidget(QWidget* parent = nullptr);

    // One row per record; row i shows the number startNum + i + 1.
    void setFileList(const QList<SongFileRecord>& records, int startNum);
    // Appends one record per row, top to bottom (shown name in both name fields); returns the row count.
    int getFileList(QList<SongFileRecord>& records) const;
    void updateItemSeqNum(int start);
    // Shows text in a cell; a cell that already shows it is left alone. Costs the same whatever
    // rows were moved, inserted or removed before.
    void setCellText(int row, int column, const QString& text);
    // Removes the selected rows from the table (the files stay where they are).
    void deleteSelectedFiles();
    // Distinct rows with at least one selected cell, ascending.
    QList<int> getSelectedRows() const;
    void highlightDropRow(int row, bool on, bool atTop);
    void clearDropHighlight();

    // The two halves of a drag over this table, apart from the toolkit's event handling:
    // the pointer is over row (-1 below the last row) during a drag that started in source;
    // the drag ends here with its rows dropped, taken from source's selection.
    void trackDragOver(int row, const MusicFileTableWidget* source);
    void dropRowsFrom(MusicFileTableWidget* source);

    // Keyboard moves; each is a change like a drop (signalItemDraged) and leaves the moved rows
    // selected as one block. They return the block's first row, or -1 when nothing moved.
    // position: the place among the rows that are not selected (0 = top).
    int moveSelectedRowsTo(int position);
    // One row up (step -1) or down (+1); a scattered selection gathers at its first row.
    int moveSelectedRowsBy(int step);
    // Moves source's selected rows to this table's top or end.
    int takeSelectedRowsFrom(MusicFileTableWidget* source, bool toEnd);

    // Scrolls the rows first..last into view, the whole block where it fits, else its first
    // rows; their heights are fitted first, so that they stay in view.
    void showRows(int first, int last);

    int hoverRow() const { return _hoverRow; }
    int highlightRow() const { return _highlightRow; }
    int pressRow() const { return _pressRow; }

signals:
    void signalItemDraged();

public slots:
    void on_cellPressed(int row, int column);

protected:
    void leaveEvent(QEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Fits the heights of the rows in view to their contents; scheduleRowFit asks for that once
    // the event loop is back, however many changes ask before then.
    void scheduleRowFit();
    void fitVisibleRows();

private:
    // Inserts copies of source's selected rows at insertAt (selected), then removes the originals.
    void moveRowsFrom(MusicFileTableWidget* source, int insertAt, bool scrollToEnd);
    // Removes the given rows (ascending, distinct).
    void removeRowsDescending(const QList<int>& ascendingRows);

    int _hoverRow = -1;
    int _highlightRow = -1;
    int _pressRow = -1;
    bool _rowFitPending = false;
};
