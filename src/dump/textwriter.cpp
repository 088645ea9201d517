// The default token dump, byte for byte as the golden files hold it.

#include "textwriter.h"

#include "kinds.h"
#include "put.h"
#include "terminal.h"
#include "textformat.h"

TextWriter::TextWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut), mStarts(), mLine(), mColumns(), mStyle(pStyle), mPlain(!pStyle.colour && !pStyle.terminal), mHeader()
{
    // Of the plain line, only the numbers of the token's position change
    // from one token to the next: the rest is made once, a kind's start
    // for each kind, and the texts of the line and column numbers are kept.
    constexpr std::size_t START = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[" + KIND_CODE_MOST + KIND_NAME_MOST;
    static_assert(START <= decltype(mStarts)::value_type::MOST, "a kind's start is too long for its piece");
    for (std::size_t i = 0; i < mStarts.size(); ++i) {
        char start[START];
        char *out = put(start, "TOKEN [");
        out = putNumber(out, TOKEN_KINDS[i].code);
        out = put(out, "]\t NAME[");
        out = putAscii(out, KIND_NAMES[i]);
        out = put(out, "]\tLINE NUMBER[");
        mStarts[i].set(QLatin1StringView(start, out - start));
    }
    mLine.set(QLatin1StringView("]\tCHAR NUMBER ["));
    mColumns.set(QLatin1StringView(LEXEME_OPEN));
}

void TextWriter::begin()
{}

void TextWriter::beginFile(const QString &pName, const QString &pGiven)
{
    mHeader.write(mOut, mStyle, pName, pGiven);
}

void TextWriter::otherToken(const Token &pToken)
{
    // A piece after a long token's first goes on with its lexeme.
    if (pToken.continued) {
        writeLexeme(pToken);
        return;
    }
    // Colour and the terminal's escapes take a way of their own, as does a
    // code that names no kind, whose line has no start made.
    const int kind = tokenKindIndex(pToken.code);
    if (!mPlain || kind < 0) {
        decoratedToken(pToken);
        return;
    }
    // A long lexeme, or the first piece of one, after the line's start.
    char *out = mOut.room(LINE_MOST - 2 * std::size_t(LEXEME_IN_LINE) - 2);
    out = putPiece(out, mStarts[std::size_t(kind)]);
    out = mLine.put(out, pToken.line);
    out = mColumns.put(out, pToken.column);
    mOut.commit(out);
    writeLexeme(pToken);
}

void TextWriter::decoratedToken(const Token &pToken)
{
    constexpr std::size_t HEAD = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[]\tCHAR NUMBER []\t Lexeme[" + 3 * NUMBER_MOST
                                 + 2 * sizeof "\x1b[1;38;5;255m";
    const char *colour = mStyle.colour ? kindColour(pToken.code) : "";
    const char *off = *colour ? COLOUR_OFF : "";
    const QLatin1StringView name = kindNameView(pToken.code);
    char *out = mOut.room(HEAD + std::size_t(name.size()));
    out = put(out, "TOKEN [");
    out = putNumber(out, pToken.code);
    out = put(out, "]\t NAME[");
    out = putAscii(out, colour);
    out = putAscii(out, name);
    out = putAscii(out, off);
    out = put(out, "]\tLINE NUMBER[");
    out = putNumber(out, pToken.line);
    out = put(out, "]\tCHAR NUMBER [");
    out = putNumber(out, pToken.column);
    out = put(out, LEXEME_OPEN);
    out = putAscii(out, colour);
    mOut.commit(out);
    writeLexeme(pToken);
}

void TextWriter::writeLexeme(const Token &pToken)
{
    if (mStyle.terminal)
        writeTerminalSafe(mOut, pToken.lexeme);
    else
        mOut.writeLatin1(pToken.lexeme);
    // The line ends with the token's last piece.
    if (pToken.more)
        return;
    if (mStyle.colour && *kindColour(pToken.code))
        mOut.write(COLOUR_OFF);
    mOut.write(LINE_CLOSE);
    mOut.lineDone();
}

void TextWriter::endFile()
{}

void TextWriter::end()
{}

void TextWriter::endUnread(const QString &)
{}
