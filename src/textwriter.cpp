#include "textwriter.h"

#include <QLatin1StringView>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

void appendNumber(QByteArray &pLine, int pNumber)
{
    char digits[16];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), pNumber);
    pLine.append(digits, result.ptr - digits);
}

// appendLatin1 adds pText narrowed to one byte a character. The Reader has
// already narrowed every character of a lexeme to U+0000..U+00FF, so
// nothing is lost.
void appendLatin1(QByteArray &pLine, const QString &pText)
{
    const qsizetype at = pLine.size();
    pLine.resize(at + pText.size());
    std::transform(pText.cbegin(), pText.cend(), pLine.data() + at,
                   [](QChar pChar) { return char(pChar.unicode()); });
}

} // namespace

TextWriter::TextWriter(QTextStream &pOut)
    : mOut(pOut)
    , mLine()
{
}

void TextWriter::begin(const QString &)
{
}

void TextWriter::token(const Token &pToken)
{
    // The line, its line feed included, goes to the stream in one piece and
    // is flushed at once: one write a line, however long.
    mLine.resize(0);
    mLine.append("TOKEN [");
    appendNumber(mLine, pToken.code);
    mLine.append("]\t NAME[");
    appendLatin1(mLine, pToken.name);
    mLine.append("]\tLINE NUMBER[");
    appendNumber(mLine, pToken.line);
    mLine.append("]\tCHAR NUMBER [");
    appendNumber(mLine, pToken.column);
    mLine.append("]\t Lexeme[");
    appendLatin1(mLine, pToken.lexeme);
    mLine.append("]\n");
    mOut << QLatin1StringView(mLine);
    mOut.flush();
}

void TextWriter::end()
{
}
