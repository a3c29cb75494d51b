/*
 * Registers the embedded resources and builds the style sheet text and window icon from them; the
 * paths resolve only once initAppResources has run.
 */
#include "app/resources.h"

#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QString>

void initAppResources()
{
    Q_INIT_RESOURCE(kavrin);
    Q_INIT_RESOURCE(kavrin_translations);
    Q_INIT_RESOURCE(kavrin_icons);
}

QString appStyleSheet()
{
    QFile file(QStringLiteral(":/KV/kvr.qss"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    file.close();
    // indexOf gives -1 without a zero byte, and the whole text is kept.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

QIcon appIcon()
{
    QIcon icon(QStringLiteral(":/KV/app.ico"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/KV/kavrin-%1.png").arg(size), QSize(size, size));
    return icon;
}
