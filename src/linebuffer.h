#ifndef LINEBUFFER_H
#define LINEBUFFER_H

#include <QLatin1StringView>
#include <QString>

#include <charconv>
#include <cstring>
#include <memory>

// LineBuffer is where the line-based writers put a line together: Latin-1
// bytes in storage that only grows, handed to the stream in one piece. A
// writer asks for room for the longest line it may write, writes the
// pieces with the put helpers (each inlines to a copy), and says where the
// line ended. Appending piece by piece to a QByteArray or a std::string
// was a call for every piece, and cost a fifth of the whole dump.
class LineBuffer
{
public:
    // start makes room for pMost bytes and returns where the line begins.
    char *start(std::size_t pMost)
    {
        if (pMost > mCapacity) {
            mCapacity = qMax(pMost, 2 * mCapacity);
            mBytes = std::make_unique<char[]>(mCapacity);
        }
        return mBytes.get();
    }

    // finish says where the line that start began ends.
    void finish(const char *pEnd) { mSize = std::size_t(pEnd - mBytes.get()); }

    QLatin1StringView view() const { return QLatin1StringView(mBytes.get(), qsizetype(mSize)); }

    // The longest decimal int, "-2147483648".
    static constexpr std::size_t NUMBER_MOST = 11;

    template <std::size_t N>
    static char *put(char *pOut, const char (&pLiteral)[N])
    {
        std::memcpy(pOut, pLiteral, N - 1);
        return pOut + N - 1;
    }

    // putNumber writes pNumber in decimal, a '-' when negative, without
    // leading zeros or spaces.
    static char *putNumber(char *pOut, int pNumber) { return std::to_chars(pOut, pOut + NUMBER_MOST, pNumber).ptr; }

    // putLatin1 writes pText narrowed to one byte a character. The Reader
    // has already narrowed every character of a lexeme to U+0000..U+00FF,
    // so nothing is lost.
    static char *putLatin1(char *pOut, const QString &pText)
    {
        for (const QChar c : pText)
            *pOut++ = char(c.unicode());
        return pOut;
    }

private:
    std::unique_ptr<char[]> mBytes;             // the line
    std::size_t mCapacity = 0;                  // bytes mBytes holds
    std::size_t mSize = 0;                      // bytes of the line in use
};

#endif // LINEBUFFER_H
