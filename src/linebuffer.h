#ifndef LINEBUFFER_H
#define LINEBUFFER_H

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <iterator>

// What the line-based writers put their lines together with: Latin-1 bytes
// in a buffer that only grows, handed to the stream in one piece.

// appendNumber adds pNumber in decimal, a '-' when negative, without
// leading zeros or spaces.
inline void appendNumber(QByteArray &pLine, int pNumber)
{
    char digits[16];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), pNumber);
    pLine.append(digits, result.ptr - digits);
}

// appendLatin1 adds pText narrowed to one byte a character. The Reader has
// already narrowed every character of a lexeme to U+0000..U+00FF, so
// nothing is lost.
inline void appendLatin1(QByteArray &pLine, const QString &pText)
{
    const qsizetype at = pLine.size();
    pLine.resize(at + pText.size());
    std::transform(pText.cbegin(), pText.cend(), pLine.data() + at,
                   [](QChar pChar) { return char(pChar.unicode()); });
}

#endif // LINEBUFFER_H
