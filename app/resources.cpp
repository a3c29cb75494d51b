#include "app/resources.h"

#include <QByteArray>
#include <QFile>
#include <QString>

void initAppResources()
{
    Q_INIT_RESOURCE(kavrin);
    Q_INIT_RESOURCE(kavrin_translations);
}

QString appStyleSheet()
{
    QFile file(QStringLiteral(":/KV/kvr.qss"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    file.close();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}
