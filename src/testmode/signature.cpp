#include "signature.h"

#include <tokendump/utf8.h>

#include <algorithm>

namespace {

// TokenLine is a token line split into its fields.
struct TokenLine
{
    bool valid = false;
    QByteArrayView code;
    QByteArrayView name;
    QByteArrayView line;
    QByteArrayView column;
    QByteArrayView lexeme;
};

// field takes the text from pAt up to pEnd, moving pAt past pEnd.
bool field(QByteArrayView pLine, qsizetype &pAt, QByteArrayView pEnd, QByteArrayView &pField)
{
    const qsizetype end = pLine.indexOf(pEnd, pAt);
    if (end < 0)
        return false;
    pField = pLine.sliced(pAt, end - pAt);
    pAt = end + pEnd.size();
    return true;
}

TokenLine parse(QByteArrayView pLine)
{
    TokenLine token;
    if (!pLine.startsWith("TOKEN ["))
        return token;
    qsizetype at = 7;
    if (!field(pLine, at, "]\t NAME[", token.code) || !field(pLine, at, "]\tLINE NUMBER[", token.name)
        || !field(pLine, at, "]\tCHAR NUMBER [", token.line) || !field(pLine, at, "]\t Lexeme[", token.column))
        return token;
    // The lexeme runs to the line's last "]"; a line cut short keeps what it has.
    QByteArrayView lexeme = pLine.sliced(at);
    if (lexeme.endsWith("]\n"))
        lexeme.chop(2);
    else if (lexeme.endsWith("]"))
        lexeme.chop(1);
    token.lexeme = lexeme;
    token.valid = true;
    return token;
}

// The classes of character, the most telling first: a difference is put
// down to the most telling character where it lies, as a lexer is more
// likely wrong on a tab than on a digit beside it.
const char *const TELLING[] = {
    "a NUL",
    "a byte-order mark",
    "a byte that is not UTF-8",
    "a CR",
    "a tab",
    "a Latin-1 space",
    "other Latin-1",
    "a character above U+00FF",
    "a line feed",
    "an operator",
    "a space",
    "a digit",
    "other ASCII",
};

int rankOf(const QString &pClass)
{
    for (int i = 0; i < int(std::size(TELLING)); ++i) {
        if (pClass == QLatin1String(TELLING[i]))
            return i;
    }
    return int(std::size(TELLING));
}

// mostTelling is the most telling class of character in pText, or
// "end of input" when it is empty.
QString mostTelling(QByteArrayView pText)
{
    QString best = QStringLiteral("end of input");
    int bestRank = int(std::size(TELLING)) + 1;
    for (qsizetype at = 0; at < pText.size();) {
        const QByteArrayView rest = pText.sliced(at);
        const QString each = characterClass(rest);
        const int rank = rankOf(each);
        if (rank < bestRank) {
            best = each;
            bestRank = rank;
        }
        at += std::max<qsizetype>(1, uchar(rest[0]) < 0x80 ? 1 : utf8Length(rest));
    }
    return best;
}

QByteArray kindOf(const TokenLine &pToken)
{
    return pToken.name.isEmpty() ? "token" : pToken.name.toByteArray();
}

} // namespace

QString characterClass(QByteArrayView pText)
{
    if (pText.isEmpty())
        return QStringLiteral("end of input");
    const uchar c = uchar(pText[0]);
    if (c >= '0' && c <= '9')
        return QStringLiteral("a digit");
    switch (c) {
    case '+':
    case '-':
    case '*':
    case '/': return QStringLiteral("an operator");
    case ' ': return QStringLiteral("a space");
    case '\t': return QStringLiteral("a tab");
    case '\n': return QStringLiteral("a line feed");
    case '\r': return QStringLiteral("a CR");
    case '\0': return QStringLiteral("a NUL");
    default: break;
    }
    if (c < 0x80)
        return QStringLiteral("other ASCII");
    const qsizetype length = utf8Length(pText);
    if (length == 0)
        return QStringLiteral("a byte that is not UTF-8");
    if (pText.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("a byte-order mark");
    if (length > 2)
        return QStringLiteral("a character above U+00FF");
    if (c == 0xC2 && (uchar(pText[1]) == 0x85 || uchar(pText[1]) == 0xA0))
        return QStringLiteral("a Latin-1 space");
    return QStringLiteral("other Latin-1");
}

QString differenceField(const FirstDifference &pDifference)
{
    const TokenLine expected = parse(pDifference.expected);
    const TokenLine actual = parse(pDifference.actual);
    if ((pDifference.hasExpected && !expected.valid) || (pDifference.hasActual && !actual.valid))
        return QStringLiteral("other");
    if (!pDifference.hasExpected)
        return QStringLiteral("missing");
    if (!pDifference.hasActual)
        return QStringLiteral("extra");
    // In the order the signature tells them apart.
    if (expected.code != actual.code)
        return QStringLiteral("code");
    if (expected.name != actual.name)
        return QStringLiteral("name");
    if (expected.line != actual.line)
        return QStringLiteral("line");
    if (expected.column != actual.column)
        return QStringLiteral("column");
    return QStringLiteral("lexeme");
}

QString differenceSignature(const FirstDifference &pDifference)
{
    const TokenLine expected = parse(pDifference.expected);
    const TokenLine actual = parse(pDifference.actual);
    if ((pDifference.hasExpected && !expected.valid) || (pDifference.hasActual && !actual.valid))
        return QStringLiteral("a line that is no token line");
    if (!pDifference.hasExpected)
        return QStringLiteral("%1 missing at %2")
            .arg(QString::fromUtf8(kindOf(actual)),
                 pDifference.actualLast ? QStringLiteral("end of input") : characterClass(actual.lexeme));
    if (!pDifference.hasActual)
        return QStringLiteral("%1 extra after end of input").arg(QString::fromUtf8(kindOf(expected)));
    // Where a token starts is decided by what came before it.
    const TokenLine before = parse(pDifference.before);
    const QString placeAfter = !before.valid ? QStringLiteral("at the start") : "after " + mostTelling(before.lexeme);
    const QString kind = QString::fromUtf8(kindOf(actual));
    if (expected.code != actual.code || expected.name != actual.name)
        return QStringLiteral("%1 of a %2 at %3")
            .arg(expected.code != actual.code ? QStringLiteral("code") : QStringLiteral("name"), kind,
                 mostTelling(expected.lexeme.toByteArray() + actual.lexeme.toByteArray()));
    if (expected.line != actual.line)
        return QStringLiteral("line %1").arg(placeAfter);
    if (expected.column != actual.column)
        return QStringLiteral("column %1").arg(placeAfter);
    // The lexemes part at their first differing character: put down to the
    // most telling character of what each has from there.
    qsizetype common = 0;
    const qsizetype shorter = std::min(expected.lexeme.size(), actual.lexeme.size());
    while (common < shorter && expected.lexeme[common] == actual.lexeme[common])
        ++common;
    // Back to the start of the character the bytes part in.
    const QByteArrayView longer = common < actual.lexeme.size() ? actual.lexeme : expected.lexeme;
    while (common > 0 && common < longer.size() && (uchar(longer[common]) & 0xC0) == 0x80)
        --common;
    return QStringLiteral("lexeme of a %1 at %2")
        .arg(kind,
             mostTelling(expected.lexeme.sliced(common).toByteArray() + actual.lexeme.sliced(common).toByteArray()));
}
