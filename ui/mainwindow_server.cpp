// Reactions of the main window to the background server requests (new-version tip, forced
// update, advertisement) and the about dialog.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "server/clientversion.h"
#include "server/kvrsettings.h"
#include "server/onlinesettings.h"
#include "server/requestservermgr.h"
#include "server/serverurl.h"
#include "ui/aboutdialog.h"
#include "ui/backgroundtask.h"
#include "ui/showadsdialog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

namespace {
// Marks a label whose links already go through the server-link check.
const char kCheckedLinksProperty[] = "kavrinCheckedLinks";
}  // namespace

void MainWindow::on_reqNewVerDone()
{
    // Switched off since the check was made: nothing of it is shown.
    if (!online_settings::newVersionCheckEnabled())
        return;
    // A load or save in progress finishes first: the window may have to close afterwards.
    if (backgroundTaskRunning()) {
        QTimer::singleShot(200, this, &MainWindow::on_reqNewVerDone);
        return;
    }
    const KVRCheckNewVersionResponse response = RequestServerMgr::instance().getNewVerResponse();
    if (response.new_ver.empty())
        return;

    // Everything the server sent is text: the only markup is our own, and the only link is
    // the validated address, escaped.
    const QString link = QString::fromStdString(response.download_link);
    const QString href = serverLinkHref(link);
    QLabel* tips = ui->label_newVerTips;
    // The address comes from the server: open it only after checking its scheme again.
    if (!tips->property(kCheckedLinksProperty).toBool()) {
        tips->setOpenExternalLinks(false);
        connect(tips, &QLabel::linkActivated, this, [](const QString& url) { openServerLink(url); });
        tips->setProperty(kCheckedLinksProperty, true);
    }
    if (!href.isEmpty()) {
        tips->setTextFormat(Qt::RichText);
        tips->setText(tr("<a href=\"%1\"> 当前版本过低，请下载新版本:%1 </a>").arg(href));
    } else {
        qDebug() << "MainWindow::on_reqNewVerDone(): not a web address:" << link;
        tips->setTextFormat(Qt::PlainText);
        tips->setText(tr(" 当前版本过低，请下载新版本:%1 ").arg(link));
    }
    tips->show();

    const QString limit = kvr_settings::read(QString::fromLatin1(kvr_settings::kLimitMiniVer));
    if (!isBelowVersionLimit(QString::fromLatin1(kClientVersion), limit))
        return;

    QString text;
    if (!href.isEmpty()) {
        text = tr("<font color=\"red\">当前版本已过时，不建议继续使用！<br/>为了更好的稳定性，"
                  "请下载最新版本。</font><br/>下载地址: <a href=\"%1\">%1 </a>")
                   .arg(href);
    } else {
        // An address that may not be opened is shown as text only.
        text = tr("<font color=\"red\">当前版本已过时，不建议继续使用！<br/>为了更好的稳定性，"
                  "请下载最新版本。</font><br/>下载地址: %1")
                   .arg(link.toHtmlEscaped());
    }
    showWarningBox(tr("版本过期了"), text, tr("退出软件"), this,
                   [](const QString& url) { openServerLink(url); });
    close();
}

void MainWindow::on_reqAdsDone()
{
    qDebug() << "MainWindow::on_getAdsDone()";
    if (!online_settings::adsEnabled())
        return;
    const QPixmap image = RequestServerMgr::instance().getAdsPixmap();
    if (image.width() == 0 || image.height() == 0)
        return;
    if (!_adsDialog)
        _adsDialog = new ShowAdsDialog(this);
    _adsDialog->show();
}

void MainWindow::on_btnAbout_clicked()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::releaseAdsDialog()
{
    delete _adsDialog;
    _adsDialog = nullptr;
}
