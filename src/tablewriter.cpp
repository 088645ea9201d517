/*
 * Writes a dump as aligned columns, with a heading row for each file and one row per token, its
 * lexeme quoted and escaped. Rows go to the Output as the tokens come, so the widest position is
 * not known beforehand: the position columns start narrow and widen when a number outgrows them,
 * leaving the rows above as they are. The widths belong to the writer and not to a file, so a
 * later file's heading starts at the widths reached so far.
 */
#include "tablewriter.h"

#include "colour.h"
#include "put.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The width of the kind column: the longest name in the table of kinds.
constexpr std::size_t kindWidth()
{
    std::size_t widest = 0;
    for (const TokenKind &kind : TOKEN_KINDS) {
        std::size_t size = 0;
        while (kind.name[size])
            ++size;
        widest = std::max(widest, size);
    }
    return widest;
}
constexpr std::size_t KIND_WIDTH = kindWidth();

constexpr int FIRST_LINE_WIDTH = 4;
constexpr int FIRST_COLUMN_WIDTH = 3;
// Between two columns.
constexpr char GAP[] = "  ";

int digits(int pNumber)
{
    // Zero has a digit too, so the count starts at 1; 1234 is divided three times and gives 4.
    int count = 1;
    for (; pNumber >= 10; pNumber /= 10)
        ++count;
    return count;
}

// limit is the least number of more than pDigits digits.
int limit(int pDigits)
{
    long long value = 1;
    for (int i = 0; i < pDigits; ++i)
        value *= 10;
    // Ten digits would give 10,000,000,000, more than an int holds, so the value is built in a
    // long long and capped.
    return int(std::min<long long>(value, std::numeric_limits<int>::max()));
}

// A count of zero or less writes nothing, so a text wider than its column pushes the rest of the
// row along.
char *putSpaces(char *pOut, std::ptrdiff_t pCount)
{
    for (; pCount > 0; --pCount)
        *pOut++ = ' ';
    return pOut;
}

} // namespace

TableWriter::TableWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut)
    , mStyle(pStyle)
    , mHeader()
    , mLineWidth(FIRST_LINE_WIDTH)
    , mColumnWidth(FIRST_COLUMN_WIDTH)
    , mLineLimit(limit(FIRST_LINE_WIDTH))
    , mColumnLimit(limit(FIRST_COLUMN_WIDTH))
{
}

void TableWriter::begin()
{
}

void TableWriter::beginFile(const QString &pName, const QString &pGiven)
{
    mHeader.write(mOut, mStyle, pName, pGiven);
    const std::size_t position = std::size_t(mLineWidth + 1 + mColumnWidth);
    char *out = mOut.room(2 * position + KIND_WIDTH + 3 * sizeof GAP + sizeof "LEXEME\n");
    char *const start = out;
    out = put(out, "START");
    out = putSpaces(out, std::ptrdiff_t(position) - (out - start));
    out = put(out, GAP);
    char *const end = out;
    out = put(out, "END");
    out = putSpaces(out, std::ptrdiff_t(position) - (out - end));
    out = put(out, GAP);
    char *const kind = out;
    out = put(out, "KIND");
    out = putSpaces(out, std::ptrdiff_t(KIND_WIDTH) - (out - kind));
    out = put(out, GAP);
    out = put(out, "LEXEME\n");
    mOut.commit(out);
    mOut.lineDone();
}

char *TableWriter::putPosition(char *pOut, int pLine, int pColumn) const
{
    char line[NUMBER_MOST];
    const char *const lineEnd = std::to_chars(line, line + NUMBER_MOST, pLine).ptr;
    pOut = putSpaces(pOut, mLineWidth - (lineEnd - line));
    pOut = std::copy(static_cast<const char *>(line), lineEnd, pOut);
    *pOut++ = ':';
    char *const column = pOut;
    pOut = putNumber(pOut, pColumn);
    return putSpaces(pOut, mColumnWidth - (pOut - column));
}

void TableWriter::token(const Token &pToken)
{
    if (pToken.line >= mLineLimit || pToken.endLine >= mLineLimit) {
        mLineWidth = std::max({mLineWidth, digits(pToken.line), digits(pToken.endLine)});
        mLineLimit = limit(mLineWidth);
    }
    if (pToken.column >= mColumnLimit || pToken.endColumn >= mColumnLimit) {
        mColumnWidth = std::max({mColumnWidth, digits(pToken.column), digits(pToken.endColumn)});
        mColumnLimit = limit(mColumnWidth);
    }
    const char *colour = mStyle.colour ? kindColour(pToken.code) : "";
    const char *off = *colour ? COLOUR_OFF : "";
    constexpr std::size_t POSITION_MOST = 2 * NUMBER_MOST + 1;
    constexpr std::size_t COLOUR_MOST = sizeof "\x1b[1;38;5;255m";
    char *out = mOut.room(2 * POSITION_MOST + KIND_WIDTH + 3 * sizeof GAP + 3 * COLOUR_MOST + 1);
    out = putPosition(out, pToken.line, pToken.column);
    out = put(out, GAP);
    out = putPosition(out, pToken.endLine, pToken.endColumn);
    out = put(out, GAP);
    char *const name = out;
    if (*colour) {
        out = putAscii(out, colour);
        out = putAscii(out, pToken.name);
        // The colour sequence takes bytes but no columns on the screen, so the padding counts the
        // name alone.
        const std::ptrdiff_t nameSize = out - name - std::ptrdiff_t(std::strlen(colour));
        out = putAscii(out, off);
        out = putSpaces(out, std::ptrdiff_t(KIND_WIDTH) - nameSize);
        out = put(out, GAP);
        out = putAscii(out, colour);
    } else {
        out = putAscii(out, pToken.name);
        out = putSpaces(out, std::ptrdiff_t(KIND_WIDTH) - (out - name));
        out = put(out, GAP);
    }
    *out++ = '"';
    // The lexeme may be longer than room can hand out, so the row is committed here and room asked
    // again after it; a flush in between makes the old pointer stale.
    mOut.commit(out);
    writeLexeme(pToken.lexeme);
    out = mOut.room(COLOUR_MOST + 2);
    *out++ = '"';
    out = putAscii(out, off);
    *out++ = '\n';
    mOut.commit(out);
    mOut.lineDone();
}

void TableWriter::writeLexeme(QLatin1StringView pText)
{
    static const char HEX[] = "0123456789ABCDEF";
    // Start of the run not yet written: plain characters go out together, when an escape or the
    // end of the text is reached.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const auto unit = static_cast<unsigned char>(pText.data()[i]);
        const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
        if (!control && unit != '"' && unit != '\\')
            continue;
        mOut.writeLatin1(pText.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (unit) {
        case '"': mOut.write("\\\""); break;
        case '\\': mOut.write("\\\\"); break;
        case '\n': mOut.write("\\n"); break;
        case '\t': mOut.write("\\t"); break;
        case '\r': mOut.write("\\r"); break;
        default: {
            // C0 and DEL as bytes; C1 as the characters they are in
            // Latin-1, which is what the Lexer reads.
            char *out = mOut.room(6);
            out = unit < 0x80 ? put(out, "\\x") : put(out, "\\u00");
            *out++ = HEX[unit >> 4];
            *out++ = HEX[unit & 0xF];
            mOut.commit(out);
        }
        }
    }
    mOut.writeLatin1(pText.sliced(plainFrom));
}

void TableWriter::endFile()
{
}

void TableWriter::end()
{
}

void TableWriter::endUnread(const QString &)
{
}
