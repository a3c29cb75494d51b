#pragma once
// Takes over QDesktopServices::openUrl for the given schemes while it lives and records the
// URLs, so that tests see what the program opens and no real program is started.
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                       QStringLiteral("ftp"), QStringLiteral("file")});
    ~UrlRecorder() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url);

private:
    QStringList _schemes;
};
