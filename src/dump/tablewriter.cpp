// The table format: aligned columns of positions, kinds and quoted lexemes.

#include "tablewriter.h"

#include "hexescape.h"
#include "kinds.h"
#include "put.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The width of the kind column: the longest name in the table of kinds.
constexpr std::size_t KIND_WIDTH = KIND_NAME_MOST;
static_assert(KIND_WIDTH <= 16, "the kind column is padded in one copy of 16 spaces");

constexpr int FIRST_LINE_WIDTH = 4;
constexpr int FIRST_COLUMN_WIDTH = 3;
// Between two columns.
constexpr char GAP[] = "  ";

int digits(int pNumber)
{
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
    return int(std::min<long long>(value, std::numeric_limits<int>::max()));
}

char *putSpaces(char *pOut, std::ptrdiff_t pCount)
{
    for (; pCount > 0; --pCount)
        *pOut++ = ' ';
    return pOut;
}

// putPad writes pCount spaces, at most PAD_MOST, as one copy of PAD_MOST
// bytes: the room must hold them.
constexpr std::ptrdiff_t PAD_MOST = 16;
char *putPad(char *pOut, std::ptrdiff_t pCount)
{
    std::memcpy(pOut, "                ", PAD_MOST);
    return pOut + std::max<std::ptrdiff_t>(0, pCount);
}

constexpr std::size_t CHAR_MOST = TABLE_CHAR_MOST;

// escaped is true for the bytes the table escapes.
constexpr bool escaped(unsigned char pUnit)
{
    return pUnit < 0x20 || (pUnit >= 0x7F && pUnit <= 0x9F) || pUnit == '"' || pUnit == '\\';
}

// putLexemeChars writes pText as the inside of the table's quotes, in room
// for CHAR_MOST bytes a character: the one place where a lexeme becomes the
// table's. Quotes, backslashes and control characters are escaped: C0 and
// DEL as the bytes they are, C1 as the characters they are in Latin-1,
// which is what the Lexer reads.
char *putLexemeChars(char *pOut, QLatin1StringView pText)
{
    for (const char c : pText) {
        const auto unit = static_cast<unsigned char>(c);
        if (!escaped(unit)) {
            pOut = putLatin1Char(pOut, unit);
            continue;
        }
        *pOut++ = '\\';
        switch (unit) {
        case '"': *pOut++ = '"'; break;
        case '\\': *pOut++ = '\\'; break;
        case '\n': *pOut++ = 'n'; break;
        case '\t': *pOut++ = 't'; break;
        case '\r': *pOut++ = 'r'; break;
        default: pOut = putHexDigits(unit < 0x80 ? put(pOut, "x") : put(pOut, "u00"), unit);
        }
    }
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
    , mColumnSmall(std::min(mColumnLimit, NumberTexts::COUNT))
    , mLine()
    , mColumns()
    , mEndLine()
    , mEndColumns()
    , mColourKinds()
    , mKinds()
    , mEnds()
{
    // Of a line, only the numbers of the token's position change from one
    // token to the next: each kind's column is made once, the texts of the
    // line numbers are kept, and the small columns' looked up.
    constexpr std::size_t COLOUR_MOST = sizeof "\x1b[1;38;5;255m" - 1;
    static_assert(2 * COLOUR_MOST + sizeof COLOUR_OFF + KIND_WIDTH + sizeof GAP + 1
                      <= decltype(mColourKinds)::value_type::MOST,
                  "a kind's column is too long for its piece");
    static_assert(KIND_WIDTH + sizeof GAP <= decltype(mKinds)::value_type::MOST,
                  "a kind's column is too long for its piece");
    for (std::size_t i = 0; i < mKinds.size(); ++i) {
        const bool known = i < std::size_t(TOKEN_KIND_COUNT);
        const QLatin1StringView colour(mStyle.colour && known ? KIND_FACTS[i].terminal : "");
        const QLatin1StringView off(colour.isEmpty() ? "" : COLOUR_OFF);
        const QLatin1StringView name = known ? KIND_NAMES[i] : QLatin1StringView("");
        char text[2 * COLOUR_MOST + sizeof COLOUR_OFF + KIND_WIDTH + sizeof GAP + PAD_MOST + 1];
        char *out = putAscii(text, colour);
        out = putAscii(out, name);
        out = putAscii(out, off);
        out = putPad(out, std::ptrdiff_t(KIND_WIDTH) - name.size());
        out = put(out, GAP);
        out = putAscii(out, colour);
        *out++ = '"';
        if (mStyle.colour)
            mColourKinds[i].set(QLatin1StringView(text, out - text));
        else
            mKinds[i].set(QLatin1StringView(text, out - text));
        out = text;
        *out++ = '"';
        out = putAscii(out, off);
        *out++ = '\n';
        mEnds[i].set(QLatin1StringView(text, out - text));
    }
    setWidths();
}

void TableWriter::widen(const Token &pToken)
{
    mLineWidth = std::max({mLineWidth, digits(pToken.line), digits(pToken.endLine)});
    mLineLimit = limit(mLineWidth);
    mColumnWidth = std::max({mColumnWidth, digits(pToken.column), digits(pToken.endColumn)});
    mColumnLimit = limit(mColumnWidth);
    mColumnSmall = std::min(mColumnLimit, NumberTexts::COUNT);
    setWidths();
}

void TableWriter::setWidths()
{
    mLine.set(QLatin1StringView(":"), mLineWidth);
    mEndLine.set(QLatin1StringView(":"), mLineWidth);
    mColumns.set(QLatin1StringView(GAP), mColumnWidth);
    mEndColumns.set(QLatin1StringView(GAP), mColumnWidth);
}

void TableWriter::begin()
{}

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

const PlainBytes TableWriter::PLAIN = plainBytes([](unsigned char pUnit) { return pUnit >= 0x80 || escaped(pUnit); });

char *TableWriter::putEscaped(char *pOut, QLatin1StringView pText)
{
    return putLexemeChars(pOut, pText);
}

void TableWriter::otherToken(const Token &pToken)
{
    // A piece after a long token's first goes on with its lexeme.
    if (pToken.continued) {
        writeLexeme(pToken.lexeme);
        if (!pToken.more)
            endLine(pToken.code);
        return;
    }
    if ((pToken.line >= mLineLimit) | (pToken.endLine >= mLineLimit) | (pToken.column >= mColumnLimit)
        | (pToken.endColumn >= mColumnLimit))
        widen(pToken);
    const int kind = tokenKindIndex(pToken.code);
    const std::size_t row = kind < 0 ? std::size_t(TOKEN_KIND_COUNT) : std::size_t(kind);
    if (pToken.lexeme.size() > LEXEME_IN_LINE || pToken.more) {
        mOut.commit(putHead(mOut.room(HEAD_MOST), row, pToken));
        writeLexeme(pToken.lexeme);
        if (!pToken.more)
            endLine(pToken.code);
        return;
    }
    char *out = putHead(mOut.room(LINE_MOST), row, pToken);
    char *const plain = putPlain(out, pToken.lexeme, PLAIN);
    out = plain ? plain : putLexemeChars(out, pToken.lexeme);
    mOut.commit(putPiece(out, mEnds[row]));
    mOut.lineDone();
}

void TableWriter::endLine(int pCode)
{
    char *out = mOut.room(sizeof "\x1b[1;38;5;255m" + 2);
    *out++ = '"';
    out = putAscii(out, QLatin1StringView(mStyle.colour && *kindColour(pCode) ? COLOUR_OFF : ""));
    *out++ = '\n';
    mOut.commit(out);
    mOut.lineDone();
}

void TableWriter::writeLexeme(QLatin1StringView pText)
{
    constexpr qsizetype PIECE = qsizetype(Output::ROOM_MOST / CHAR_MOST);
    for (qsizetype from = 0; from < pText.size(); from += PIECE) {
        const qsizetype piece = std::min(PIECE, pText.size() - from);
        char *out = mOut.room(std::size_t(piece) * CHAR_MOST);
        mOut.commit(putLexemeChars(out, pText.sliced(from, piece)));
    }
}

void TableWriter::endFile()
{}

void TableWriter::end()
{}

void TableWriter::endUnread(const QString &)
{}
