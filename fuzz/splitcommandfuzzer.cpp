// The split of a command into words, for any text: no crash, and words
// quoted as a shell user would quote them split back into those words.

#include "against.h"
#include "fuzzcheck.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// quoted is pWord as a shell takes it back: in single quotes, in double
// quotes, or each character after a backslash, by pStyle.
QString quoted(const QString &pWord, int pStyle)
{
    QString out;
    switch (pStyle % 3) {
    case 0: out = QStringLiteral("'") + QString(pWord).replace(u'\'', QStringLiteral("'\\''")) + u'\''; break;
    case 1:
        out = u'"';
        for (const QChar c : pWord) {
            if (QStringView(u"\"\\$`").contains(c))
                out += u'\\';
            out += c;
        }
        out += u'"';
        break;
    default:
        // A backslash before a line feed joins lines: a line feed goes in
        // quotes.
        for (const QChar c : pWord)
            out += c == u'\n' ? QStringLiteral("'\n'") : QString(u'\\') + c;
        if (pWord.isEmpty())
            out = QStringLiteral("''");
        break;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t pSize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(pData), qsizetype(pSize));
    const QString text = QString::fromUtf8(bytes);
    // Any text: words or an error, at least (the words before an error
    // are no split).
    const CommandWords any = splitCommand(text);
    FUZZ_CHECK(!any.error.isEmpty() || !any.words.isEmpty());

    // The text's parts between NULs as words, each quoted its own way.
    const QStringList words = text.split(QChar(u'\0'));
    QString command;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0)
            command += "  \t"[i % 3];
        command += quoted(words[i], int(i + (bytes.isEmpty() ? 0 : uchar(bytes[0]))));
    }
    const CommandWords split = splitCommand(command);
    FUZZ_CHECK(split.error.isEmpty());
    FUZZ_CHECK(split.words == words);
    return 0;
}
