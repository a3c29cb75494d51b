#include "library/namehelpers.h"

#include <algorithm>

bool isDecimalDigit(QChar c)
{
    if (c.unicode() < 0x80)
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return c.category() == QChar::Number_DecimalDigit;
}

QString addSeqNumPrefix(const QString& name, int n, int total)
{
    const int width = QString::number(total).length();
    QString s = QString::number(n);
    while (s.length() < width)
        s.prepend(QLatin1Char('0'));
    return s + QLatin1Char('-') + name;
}

QString removeSeqNumPrefix(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 1)
        return name;
    int digits = 0;
    while (digits < dot && isDecimalDigit(name.at(digits)))
        ++digits;
    if (digits == 0 || digits >= dot)
        return name;

    static const QChar separators[] = {QLatin1Char('-'), QLatin1Char(' '), QLatin1Char('.'),
                                       QLatin1Char('_')};
    int pos = digits;
    for (;;) {
        const int passStart = pos;
        for (QChar sep : separators) {
            if (pos < name.length() && name.at(pos) == sep)
                ++pos;
        }
        if (pos == passStart)
            return name.mid(pos);
        if (pos >= dot)
            return name;
    }
}

int leadingNumber(const QString& text, int& length)
{
    int count = 0;
    while (count < text.length() && isDecimalDigit(text.at(count)))
        ++count;
    if (count == 0)
        return -1;
    length = count;
    bool ok = false;
    const int value = text.left(count).toInt(&ok, 10);
    return ok ? value : 0;
}

namespace {

// The digits of the positive number name starts with, without leading zeros (of any length, so
// that 15555555555 compares as the number it is); empty when name starts with no digit, with
// zeros only, or with a digit other than '0'-'9'. length receives the whole run's length.
QStringView positiveLeadingDigits(const QString& name, int& length)
{
    int count = 0;
    while (count < name.length() && isDecimalDigit(name.at(count)))
        ++count;
    length = count;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        if (first == i && c == QLatin1Char('0'))
            ++first;
    }
    return QStringView(name).mid(first, count - first);
}

} // namespace

bool lessByFileName(const SongFileRecord& a, const SongFileRecord& b)
{
    int la = 0;
    int lb = 0;
    const QStringView na = positiveLeadingDigits(a.fileName, la);
    const QStringView nb = positiveLeadingDigits(b.fileName, lb);
    if (na.isEmpty() || nb.isEmpty())
        return QString::localeAwareCompare(a.fileName, b.fileName) < 0;
    // Numbers without leading zeros: the longer is the greater, else digit by digit.
    if (na.size() != nb.size())
        return na.size() < nb.size();
    if (na != nb)
        return na < nb;
    return QString::localeAwareCompare(a.fileName.mid(la), b.fileName.mid(lb)) < 0;
}

void sortByFileName(QList<SongFileRecord>& records)
{
    std::stable_sort(records.begin(), records.end(), lessByFileName);
}
