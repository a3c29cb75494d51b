#include "library/cleanup.h"

#include <QStringList>

bool isLeftoverName(const QString& name)
{
    static const QStringList names = {QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db"),
                                      QStringLiteral("desktop.ini")};
    for (const QString& leftover : names)
        if (name.compare(leftover, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool mayBeAppleDouble(const QString& name)
{
    return name.size() > 2 && name.startsWith(QLatin1String("._"));
}

bool hasAppleDoubleMagic(const QByteArray& head)
{
    if (head.size() < 4)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const quint32 value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return value == kAppleDoubleMagic;
}
