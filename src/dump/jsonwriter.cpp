// The JSON Lines format, one object a token, escaped by hand.

#include "jsonwriter.h"

#include "put.h"

#include <algorithm>

namespace {

constexpr std::size_t CHAR_MOST = JSON_CHAR_MOST;

// needsEscape is true for the characters a JSON string escapes: quotes,
// backslashes and control characters, line feeds included, so that an
// object stays on one line. JSON itself would let DEL and the C1 controls
// through, but a terminal obeys them (U+009B starts a control sequence):
// escaped, they mean the same character and drive nothing.
constexpr bool needsEscape(char16_t pUnit)
{
    return pUnit < 0x20 || pUnit == u'"' || pUnit == u'\\' || (pUnit >= 0x7F && pUnit <= 0x9F);
}

// putEscape writes the escape of a character that needsEscape, at most
// CHAR_MOST bytes: the one place where the rules of JSON's escapes are.
char *putEscape(char *pOut, char16_t pUnit)
{
    static const char HEX[] = "0123456789abcdef";
    *pOut++ = '\\';
    switch (pUnit) {
    case u'"': *pOut++ = '"'; break;
    case u'\\': *pOut++ = '\\'; break;
    case u'\n': *pOut++ = 'n'; break;
    case u'\t': *pOut++ = 't'; break;
    case u'\r': *pOut++ = 'r'; break;
    case u'\f': *pOut++ = 'f'; break;
    case u'\b': *pOut++ = 'b'; break;
    default:
        pOut = put(pOut, "u00");
        *pOut++ = HEX[pUnit >> 4];
        *pOut++ = HEX[pUnit & 0xF];
    }
    return pOut;
}

// putJsonChars writes pText as the inside of a JSON string, in room for
// CHAR_MOST bytes a character; every character but those that need an
// escape stands as it is, in UTF-8.
char *putJsonChars(char *pOut, QLatin1StringView pText)
{
    for (const char c : pText) {
        const auto unit = static_cast<unsigned char>(c);
        pOut = needsEscape(unit) ? putEscape(pOut, unit) : putLatin1Char(pOut, unit);
    }
    return pOut;
}

// putJsonString writes pText as a JSON string, put together in the block
// in one pass a piece of text at a time, so that text of any length goes
// through; nearly every token takes one piece. (A write for every run of
// plain characters cost half the dump.)
void putJsonString(Output &pOut, QLatin1StringView pText, bool pOpen = true, bool pClose = true)
{
    constexpr qsizetype PIECE = qsizetype((Output::ROOM_MOST - 2) / CHAR_MOST);
    qsizetype from = 0;
    do {
        const qsizetype piece = qMin(PIECE, pText.size() - from);
        char *out = pOut.room(std::size_t(piece) * CHAR_MOST + 2);
        if (from == 0 && pOpen)
            *out++ = '"';
        out = putJsonChars(out, pText.sliced(from, piece));
        from += piece;
        if (from == pText.size() && pClose)
            *out++ = '"';
        pOut.commit(out);
    } while (from < pText.size());
}

} // namespace

QByteArray jsonString(QStringView pText)
{
    QString escaped;
    escaped.reserve(pText.size() + 2);
    escaped += u'"';
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const QChar c = pText[i];
        // A byte of a name that is no part of a UTF-8 character (names.h
        // keeps it as a lone surrogate) is written as messages show it,
        // \xHH, so that two such names stay two.
        const bool paired = i > 0 && pText[i - 1].isHighSurrogate();
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF && !paired) {
            escaped +=
                QStringLiteral("\\\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper().rightJustified(2, u'0');
            continue;
        }
        if (!needsEscape(c.unicode())) {
            escaped += c;
            continue;
        }
        char sequence[CHAR_MOST];
        escaped += QLatin1StringView(sequence, putEscape(sequence, c.unicode()) - sequence);
    }
    escaped += u'"';
    return escaped.toUtf8();
}

JsonWriter::JsonWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut)
    , mStyle(pStyle)
    , mStarts()
    , mUnknownCode(LEX_ERROR)
    , mLine()
    , mColumns()
    , mEndLine()
    , mEndColumns()
    , mFilePrefix()
{
    // Of an object, only the numbers of the token's position change from
    // one token to the next: the rest is made once, a kind's start for
    // each kind, and the texts of the line and column numbers are kept.
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i)
        makeStart(mStarts[i], TOKEN_KINDS[i].code, KIND_NAMES[i]);
    mLine.set(QLatin1StringView(",\"column\":"));
    mColumns.set(QLatin1StringView(",\"endLine\":"));
    mEndLine.set(QLatin1StringView(",\"endColumn\":"));
    mEndColumns.set(QLatin1StringView(",\"lexeme\":\""));
}

void JsonWriter::makeStart(Start &pStart, int pCode, QLatin1StringView pName) const
{
    // Names are plain: the quotes are all they add. With many files the
    // object's brace and file come first, written apart: a file's name
    // can be longer than any room.
    constexpr std::size_t START = sizeof "{\"code\":,\"name\":\"\",\"line\":" + KIND_CODE_MOST + KIND_NAME_MOST;
    static_assert(START <= Start::MOST, "a kind's start is too long for its piece");
    static_assert(
        [] {
            for (const QLatin1StringView name : KIND_NAMES) {
                for (const char c : name) {
                    if (needsEscape(char16_t(static_cast<unsigned char>(c))) || static_cast<unsigned char>(c) >= 0x80)
                        return false;
                }
            }
            return true;
        }(),
        "a kind's name is written as it is");
    char start[START];
    char *out = start;
    if (!mStyle.many)
        *out++ = '{';
    out = put(out, "\"code\":");
    out = putNumber(out, pCode);
    out = put(out, ",\"name\":\"");
    out = putJsonChars(out, pName);
    out = put(out, "\",\"line\":");
    pStart.set(QLatin1StringView(start, out - start));
}

const JsonWriter::Start &JsonWriter::unknownStart(int pCode)
{
    Start &start = mStarts[KIND_NAMES.size()];
    if (pCode != mUnknownCode || start.size == 0) {
        makeStart(start, pCode, QLatin1StringView(""));
        mUnknownCode = pCode;
    }
    return start;
}

void JsonWriter::begin()
{}

void JsonWriter::beginFile(const QString &, const QString &pGiven)
{
    mFilePrefix = "{\"file\":" + jsonString(pGiven) + ',';
}

const PlainBytes JsonWriter::PLAIN =
    plainBytes([](unsigned char pUnit) { return pUnit >= 0x80 || needsEscape(pUnit); });

char *JsonWriter::putEscaped(char *pOut, QLatin1StringView pText)
{
    return putJsonChars(pOut, pText);
}

void JsonWriter::otherToken(const Token &pToken)
{
    // A piece after a long token's first goes on with its lexeme.
    if (pToken.continued) {
        writeLexeme(pToken);
        return;
    }
    const int kind = tokenKindIndex(pToken.code);
    const Start &start = kind < 0 ? unknownStart(pToken.code) : mStarts[std::size_t(kind)];
    if (mStyle.many)
        mOut.write(mFilePrefix);
    if (pToken.lexeme.size() <= LEXEME_IN_LINE && !pToken.more) {
        char *out = mOut.room(OBJECT_MOST);
        out = putHead(out, start, pToken);
        mOut.commit(putLexeme(out, pToken.lexeme));
        mOut.lineDone();
        return;
    }
    mOut.commit(putHead(mOut.room(HEAD_MOST), start, pToken));
    writeLexeme(pToken);
}

void JsonWriter::writeLexeme(const Token &pToken)
{
    putJsonString(mOut, pToken.lexeme, false, !pToken.more);
    // The object ends with the token's last piece.
    if (pToken.more)
        return;
    mOut.write("}\n");
    mOut.lineDone();
}

void JsonWriter::endFile()
{}

void JsonWriter::end()
{}

void JsonWriter::endUnread(const QString &)
{}
