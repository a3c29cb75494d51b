/*
 * Shows the program's version, the outcome of the new-version check and links to the web site, and
 * offers to turn on logging from its logo. The constructor sets up the widgets once and ends by
 * filling the check's label from RequestServerMgr. That label is a snapshot: it changes only when
 * updateNewVerLabel() runs again. Text from the server is shown as plain text or escaped, and a
 * click on the download link goes through openServerLink(). Presses on the logo arrive through an
 * event filter and are counted for the life of the dialog.
 */
#include "ui/aboutdialog.h"

#include "ui_support/loghandler.h"
#include "ui_support/messageboxes.h"
#include "server/clientversion.h"
#include "server/requestservermgr.h"
#include "server/serverurl.h"
#include "ui_aboutdialog.h"

#include <QDebug>
#include <QEvent>

namespace {
const int kLogoPressesToOfferLog = 7;
}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    // QLabel has no signal for a click, so the presses on the logo are caught in eventFilter().
    ui->label_logo->installEventFilter(this);
    ui->lable_version->setText(QLatin1String(kClientVersion));
    // The download link comes from the server: it is opened only after checking its scheme.
    ui->label_latest_ver_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, QLabel emits linkActivated instead of opening the address itself, which
    // leaves the decision to openServerLink().
    ui->label_latest_ver_link->setOpenExternalLinks(false);
    connect(ui->label_latest_ver_link, &QLabel::linkActivated, this,
            [](const QString& link) { openServerLink(link); });
    ui->label_VisitWebSite->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                        .arg(QStringLiteral(KAVRIN_VENDOR_URL).toHtmlEscaped(),
                                             tr(" 访问官方网站 ")));
    // The links are reached with Tab and opened with Return, like the close button.
    ui->label_VisitWebSite->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    ui->label_logo->setAccessibleName(tr("Kavrin 图标"));
    ui->label_logo->setAccessibleDescription(tr("本软件的图标"));
    ui->label_latest_ver_link->setAccessibleName(tr("新版本"));
    ui->label_latest_ver_link->setAccessibleDescription(tr("检查新版本的结果；有新版本时是下载链接"));
    ui->label_VisitWebSite->setAccessibleName(tr("访问官方网站"));
    ui->label_VisitWebSite->setAccessibleDescription(tr("在浏览器中打开官方网站"));
    ui->btnClose->setAccessibleName(tr("关闭"));
    ui->btnClose->setAccessibleDescription(tr("关闭这个窗口（Esc）"));
    ui->btnClose->setToolTip(tr("关闭这个窗口（Esc）"));
    // The two calls form a chain: the second starts from the widget the first ended with, giving
    // download link, web site, close button.
    setTabOrder(ui->label_latest_ver_link, ui->label_VisitWebSite);
    setTabOrder(ui->label_VisitWebSite, ui->btnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    updateNewVerLabel();
}

// The header only forward-declares Ui::AboutDialog, so the delete has to stay here, where the
// generated header makes the type complete.
AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::updateNewVerLabel()
{
    RequestServerMgr& manager = RequestServerMgr::instance();
    QString text;
    // Only the download link is rich text, built from the validated address and escaped text.
    Qt::TextFormat format = Qt::PlainText;
    switch (manager.getNewVerState()) {
    case Waiting:
        text = tr("等待检查新版本");
        break;
    case Checking:
        text = tr("检查新版本中...");
        break;
    case Failed:
        text = tr("检查新版版本失败!");
        break;
    case Done: {
        const KVRCheckNewVersionResponse response = manager.getNewVerResponse();
        const QString newVer = QString::fromStdString(response.new_ver);
        const QString href = serverLinkHref(QString::fromStdString(response.download_link));
        // An empty version means there is nothing newer, and this is tested first, so a link sent
        // along with it is not shown.
        if (newVer.isEmpty()) {
            text = tr("当前是最新版本");
        } else if (!href.isEmpty()) {
            format = Qt::RichText;
            // Both values go into one arg() call, which replaces the markers in a single pass.
            // With chained calls, a %2 within the address, as in %2F, would be taken for a marker.
            text = tr("<a href=\"%1\">下载新版本:%2</a>").arg(href, newVer.toHtmlEscaped());
        } else {
            text = tr("下载新版本:%1").arg(newVer);
        }
        break;
    }
    }
    // The format is set before the text. The other way round, a plain version string could be read
    // as markup under the format left from the previous update.
    ui->label_latest_ver_link->setTextFormat(format);
    ui->label_latest_ver_link->setText(text);
    qDebug().noquote() << "AboutDialog::updateNewVerLabel():text:" << text;
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ui->label_logo || event->type() != QEvent::MouseButtonPress)
        return QDialog::eventFilter(watched, event);

    ++_logoClickCount;
    qDebug() << "AboutDialog::eventFilter(): LOGO is clicked " << _logoClickCount;
    // Tests for equality, so the question comes once per dialog: the eighth press and later ones
    // only count on.
    if (_logoClickCount == kLogoPressesToOfferLog) {
        const QMessageBox::StandardButton answer = showQuestionBox(
            tr("是否打开日志记录"),
            tr("是否打开日志记录的功能？打开后将在本软件所在的目录中生成log文件夹。"),
            tr("打开日志记录"), tr("取消"), this);
        if (answer == QMessageBox::Yes) {
            // The handler is installed for the whole process and stays after the dialog closes;
            // the next message is the first to reach it.
            qInstallMessageHandler(logMessageHandler);
            qDebug() << "AboutDialog::eventFilter(): log open!";
        }
    }
    return true;
}

void AboutDialog::on_btnClose_clicked()
{
    close();
}
