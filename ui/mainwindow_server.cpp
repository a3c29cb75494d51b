// Reactions of the main window to the background server requests, the about dialog and the
// advertisement dialog's lifetime. Filled by the server requests work; until then the window
// simply ignores the two signals and the about button.
#include "ui/mainwindow.h"

void MainWindow::on_reqNewVerDone()
{
}

void MainWindow::on_reqAdsDone()
{
}

void MainWindow::on_btnAbout_clicked()
{
}

void MainWindow::releaseAdsDialog()
{
    // No advertisement dialog is ever created yet, so there is nothing to free.
}
