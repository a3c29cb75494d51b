/*
 * Takes the picture from the server manager once, in the constructor, and sizes and paints the
 * dialog from that kept copy. A repeating timer started there raises the window opacity from 0
 * until it is full. The target address is asked for only at the moment of a click.
 */
#include "ui/showadsdialog.h"

#include "server/requestservermgr.h"
#include "server/serverurl.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

namespace {
// 0.05 more opacity every 50 ms takes about 20 steps, so the fade lasts about one second.
const int kFadeStepMs = 50;
const qreal kFadeStep = 0.05;
const int kBottomMargin = 10;
}  // namespace

ShowAdsDialog::ShowAdsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("广告"));
    setAccessibleName(tr("广告"));
    setAccessibleDescription(tr("广告图片；点击打开它的网页，Esc 关闭"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowOpacity(0.0);

    _image = RequestServerMgr::instance().getAdsPixmap();
    QPalette background = palette();
    background.setBrush(QPalette::All, QPalette::Window, QBrush(_image));
    setPalette(background);
    setAutoFillBackground(true);
    setFixedSize(_image.size());

    setCursor(Qt::PointingHandCursor);

    // Placed from the sizes alone: right edge of the work area, title bar and a small margin
    // above its bottom.
    const QRect desktopRc = QGuiApplication::primaryScreen()->availableGeometry();
    // move() places the window with its frame, while height() leaves the frame out, so the title
    // bar's height is subtracted separately.
    const int titleBarHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    move(desktopRc.width() - width(), desktopRc.height() - height() - titleBarHeight - kBottomMargin);
    qDebug() << "desktopRc:" << desktopRc;
    qDebug() << "this->height():" << height();
    qDebug() << "this->width():" << width();

    _fadeTimer.setSingleShot(false);
    connect(&_fadeTimer, &QTimer::timeout, this, &ShowAdsDialog::on_timer);
    _fadeTimer.start(kFadeStepMs);
}

void ShowAdsDialog::on_timer()
{
    qreal opacity = windowOpacity() + kFadeStep;
    // The step that would pass 1.0 ends the timer and sets exactly full opacity.
    if (opacity > 1.0) {
        _fadeTimer.stop();
        opacity = 1.0;
    }
    setWindowOpacity(opacity);
}

void ShowAdsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), _image);
}

void ShowAdsDialog::mousePressEvent(QMouseEvent*)
{
    const QString target = RequestServerMgr::instance().getAdsTargetUrl();
    // With no address a click does nothing; in both cases the dialog stays open.
    if (!target.isEmpty())
        openServerLink(target);
}
