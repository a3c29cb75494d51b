/*
 * Registers the object's open slot as desktop handler for each scheme, collects the URLs it
 * receives and unregisters on destruction.
 */
#include "tests/server/url_recorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder(const QStringList& schemes) : _schemes(schemes)
{
    for (const QString& scheme : _schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : _schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url)
{
    urls.append(url);
}
