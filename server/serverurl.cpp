/*
 * Checks links in one function that both the opener and the rich-text function call first, all
 * parsing in the same tolerant mode, so the address checked is the address used.
 */
#include "server/serverurl.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

bool isOpenableServerLink(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    // Text like "a/b.zip" is a valid relative URL; its empty host stops it.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openServerLink(const QString& link)
{
    if (!isOpenableServerLink(link)) {
        qDebug() << "openServerLink(): refused to open" << link;
        return false;
    }
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
    return true;
}

QString serverLinkHref(const QString& link)
{
    if (!isOpenableServerLink(link))
        return QString();
    return QUrl(link, QUrl::TolerantMode).toString(QUrl::FullyEncoded).toHtmlEscaped();
}
