// Sequence-number and sort commands of the main window: they change only the two song lists.
#include "ui/mainwindow.h"

#include "library/namehelpers.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_mainwindow.h"

#include <QDebug>

// Treats the two tables as one sequence, right table first, the order in which a save takes the
// rows. The numbering commands rewrite name cells in place, while sorting takes out each table's
// records and refills it, so no song changes tables.
void MainWindow::on_btnAddSeqNum_clicked()
{
    qDebug() << "MainWindow::on_btnAddSeqNum_clicked(): begin...";
    const int total = rightTable()->rowCount() + leftTable()->rowCount();
    if (total == 0) {
        qDebug() << "MainWindow::on_btnAddSeqNum_clicked(): filesNum is 0.";
        return;
    }
    // Runs on across both tables: with 3 rows on the right and 2 on the left, the left rows get 4
    // and 5.
    int n = 0;
    for (MusicFileTableWidget* table : {rightTable(), leftTable()}) {
        // Hidden so that the cell changes are not painted one by one; leaving the loop before
        // show() would keep the table invisible.
        table->hide();
        for (int row = 0; row < table->rowCount(); ++row) {
            // Counted before the item check, so a row without a name item still uses up a number.
            ++n;
            if (const QTableWidgetItem* name = table->item(row, MusicFileTableWidget::ColFileName))
                table->setCellText(row, MusicFileTableWidget::ColFileName, addSeqNumPrefix(name->text(), n, total));
        }
        table->show();
    }
    qDebug() << "MainWindow::on_btnAddSeqNum_clicked(): end.";
}

void MainWindow::on_btnDelSeqNum_clicked()
{
    qDebug() << "MainWindow::on_btnDelSeqNum_clicked(): begin...";
    for (MusicFileTableWidget* table : {rightTable(), leftTable()}) {
        table->hide();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (const QTableWidgetItem* name = table->item(row, MusicFileTableWidget::ColFileName))
                table->setCellText(row, MusicFileTableWidget::ColFileName, removeSeqNumPrefix(name->text()));
        }
        table->show();
    }
    qDebug() << "MainWindow::on_btnDelSeqNum_clicked(): end.";
}

void MainWindow::on_btn_SortByName_clicked()
{
    int offset = 0;
    for (MusicFileTableWidget* table : {rightTable(), leftTable()}) {
        QList<SongFileRecord> records;
        table->getFileList(records);
        for (const SongFileRecord& r : records)
            qDebug() << "!!" << r.fileName << r.oldIndex;
        qDebug() << "---------";
        sortByFileName(records);
        for (const SongFileRecord& r : records)
            qDebug() << "++" << r.fileName << r.oldIndex;
        table->setFileList(records, offset);
        // The left table's rows continue after the right's: 3 records there make its offset 3.
        offset += records.size();
    }
    arrangeFolders(SongArrangement());   // by name
}
