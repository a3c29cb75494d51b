// Build check of the English translation: reads a translation file that lupdate has just brought
// up to date with the sources and fails, naming each text, when a window text has no finished
// English translation or its "translation" still holds Chinese.
//
// Usage: kavrin_tscheck CURRENT_TS SOURCE_TS
//   CURRENT_TS  the translation file refreshed from the sources (in the build tree)
//   SOURCE_TS   the translation file kept in the repository (named in the instructions)
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>

namespace {

// One message element of the translation file, with the name of the context it stands in.
struct Message {
    QString context;
    QString source;
    QString translation;
    QString type;   // the translation's type attribute: "", "unfinished", "obsolete", "vanished"
};

// True at the first UTF-16 unit in the ideograph, CJK punctuation or full-width ranges.
// Punctuation alone is enough: an English text ending in the full stop U+3002 counts as Chinese.
bool hasHan(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Reads the file in one forward pass and appends a Message at each closing message tag. On false,
// error is set and messages may already hold those read before the failure.
bool readMessages(const QString& path, std::vector<Message>& messages, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    bool inMessage = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("context")) {
                context.clear();
            } else if (name == QLatin1String("name") && !inMessage) {
                // Only a name outside a message names the context; one inside must not replace it.
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                inMessage = true;
                // Starts from empty fields, so a message lacking a source or translation does not
                // inherit the previous one's.
                current = Message{context, QString(), QString(), QString()};
            } else if (name == QLatin1String("source") && inMessage) {
                current.source = xml.readElementText();
            } else if (name == QLatin1String("translation") && inMessage) {
                // The attribute is read first, because readElementText moves the reader on to the
                // closing tag.
                current.type = xml.attributes().value(QLatin1String("type")).toString();
                // Plural translations keep their forms in child elements; their text is joined
                // here, where the default mode would report an error.
                current.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            inMessage = false;
            messages.push_back(current);
        }
    }
    // The loop also ends on malformed XML, so the end of input alone does not mean success.
    if (xml.hasError()) {
        error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}

QString quoted(const QString& text)
{
    // Backslashes are doubled before the other escapes add their own; in the reverse order those
    // would be doubled too. A line feed becomes \n, which keeps each text on one output line.
    QString out = text;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    out.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

void print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

} // namespace

// Exits with 0 when every current text passes, 1 when texts need work, and 2 for wrong usage or an
// unreadable file.
int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: kavrin_tscheck CURRENT_TS SOURCE_TS\n", stderr);
        return 2;
    }
    const QString current = QString::fromLocal8Bit(argv[1]);
    const QString source = QString::fromLocal8Bit(argv[2]);
    std::vector<Message> messages;
    QString error;
    if (!readMessages(current, messages, error)) {
        print(QStringLiteral("kavrin_tscheck: cannot read %1: %2\n").arg(current, error));
        return 2;
    }

    std::vector<Message> missing, chinese;
    for (const Message& m : messages) {
        // These entries belong to texts no longer in the sources, so they need no translation.
        if (m.type == QLatin1String("obsolete") || m.type == QLatin1String("vanished"))
            continue;
        // Tested before the Chinese check, so a text lands in one list at most.
        if (m.type == QLatin1String("unfinished") || m.translation.isEmpty())
            missing.push_back(m);
        else if (hasHan(m.translation))
            chinese.push_back(m);
    }
    if (missing.empty() && chinese.empty())
        return 0;

    print(QStringLiteral("\nerror: window texts without a finished English translation in %1:\n").arg(source));
    // The arg call with two strings fills both places in one pass, so a %1 inside a source text is
    // printed as it stands.
    for (const Message& m : missing)
        print(QStringLiteral("  %1: %2\n").arg(m.context, quoted(m.source)));
    if (!chinese.empty()) {
        print(QStringLiteral("error: English translations that still contain Chinese characters:\n"));
        for (const Message& m : chinese)
            print(QStringLiteral("  %1: %2 -> %3\n").arg(m.context, quoted(m.source), quoted(m.translation)));
    }
    QString help = QStringLiteral(
              "\nEvery text the user sees is written in Chinese inside tr() and needs its English translation:\n"
              "  1. cmake --build <build dir> --target kavrin_ts_update\n"
              "     (runs lupdate over ui/, app/, library/ and server/: adds the new texts to @TS@)\n"
              "  2. In @TS@ find each text above, write its English between <translation> and </translation>\n"
              "     and delete type=\"unfinished\", for example:\n"
              "         <message>\n"
              "             <source>保存失败！</source>\n"
              "             <translation>Saving failed!</translation>\n"
              "         </message>\n"
              "     (or open the file in Qt Linguist, translate and mark each text done).\n"
              "     Keep %1, %2 and any HTML of the source in the translation.\n"
              "  3. Build again and commit the .ts file with the change that added the texts.\n\n");
    // The path has its own marker because the help itself contains %1 and %2, which arg would
    // replace.
    print(help.replace(QLatin1String("@TS@"), source));
    return 1;
}
