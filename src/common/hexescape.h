// The one way a byte is written as \xHH.

#ifndef HEXESCAPE_H
#define HEXESCAPE_H

#include <QByteArray>

// A byte that a message, a report or a table cannot show as it is, is
// written in hex, upper case: \x1B. These are the one way to write one.

// putHexDigits writes pByte's two hex digits at pOut, upper case, and
// returns the end.
inline char *putHexDigits(char *pOut, unsigned char pByte)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    *pOut++ = DIGITS[pByte >> 4];
    *pOut++ = DIGITS[pByte & 0xF];
    return pOut;
}

// putHexEscape writes pByte as \xHH at pOut, in room for 4 bytes, and
// returns the end.
inline char *putHexEscape(char *pOut, unsigned char pByte)
{
    *pOut++ = '\\';
    *pOut++ = 'x';
    return putHexDigits(pOut, pByte);
}

// hexEscape is pByte as pPrefix and its two hex digits: \xHH unless told
// otherwise (\u00HH for a character of U+0080..U+00FF).
inline QByteArray hexEscape(unsigned char pByte, const char *pPrefix = "\\x")
{
    char digits[2];
    putHexDigits(digits, pByte);
    return pPrefix + QByteArray(digits, 2);
}

#endif // HEXESCAPE_H
