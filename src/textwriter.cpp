/*
 * Turns tokens into text lines and passes the header of an input to mHeader. The front of a line
 * has a known upper size, so it is built in room reserved from the output and committed before the
 * lexeme, whose length has no such bound, is written through the output itself. Colour or a
 * terminal sends a token through a second routine that writes the same fields, so a change of
 * layout must be made in both.
 */
#include "textwriter.h"

#include "colour.h"
#include "put.h"
#include "terminal.h"

TextWriter::TextWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut)
    , mStyle(pStyle)
    , mHeader()
{
}

void TextWriter::begin()
{
}

void TextWriter::beginFile(const QString &pName, const QString &pGiven)
{
    mHeader.write(mOut, mStyle, pName, pGiven);
}

void TextWriter::token(const Token &pToken)
{
    // The plain line is the common case, and the one measured: colour and
    // the terminal's escapes take a way of their own.
    if (mStyle.colour || mStyle.terminal) {
        decoratedToken(pToken);
        return;
    }
    // Everything before the lexeme is bounded: the literals, three numbers
    // and a name from the table of kinds.
    constexpr std::size_t HEAD = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[]\tCHAR NUMBER []\t Lexeme[" + 3 * NUMBER_MOST;
    // The name's length is the one part of the bound known only at run time. Whatever is put
    // before the commit must be counted here.
    char *out = mOut.room(HEAD + std::strlen(pToken.name));
    out = put(out, "TOKEN [");
    out = putNumber(out, pToken.code);
    out = put(out, "]\t NAME[");
    out = putAscii(out, pToken.name);
    out = put(out, "]\tLINE NUMBER[");
    out = putNumber(out, pToken.line);
    out = put(out, "]\tCHAR NUMBER [");
    out = putNumber(out, pToken.column);
    out = put(out, "]\t Lexeme[");
    mOut.commit(out);
    mOut.writeLatin1(pToken.lexeme);
    mOut.write("]\n");
    mOut.lineDone();
}

void TextWriter::decoratedToken(const Token &pToken)
{
    constexpr std::size_t HEAD = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[]\tCHAR NUMBER []\t Lexeme[" + 3 * NUMBER_MOST
        + 2 * sizeof "\x1b[1;38;5;255m";
    const char *colour = mStyle.colour ? kindColour(pToken.code) : "";
    // A kind whose colour is the empty string gets an empty ending too, so its line carries no
    // escapes.
    const char *off = *colour ? COLOUR_OFF : "";
    char *out = mOut.room(HEAD + std::strlen(pToken.name));
    out = put(out, "TOKEN [");
    out = putNumber(out, pToken.code);
    out = put(out, "]\t NAME[");
    out = putAscii(out, colour);
    out = putAscii(out, pToken.name);
    out = putAscii(out, off);
    out = put(out, "]\tLINE NUMBER[");
    out = putNumber(out, pToken.line);
    out = put(out, "]\tCHAR NUMBER [");
    out = putNumber(out, pToken.column);
    out = put(out, "]\t Lexeme[");
    out = putAscii(out, colour);
    mOut.commit(out);
    if (mStyle.terminal)
        writeTerminalSafe(mOut, pToken.lexeme);
    else
        mOut.writeLatin1(pToken.lexeme);
    mOut.write(off);
    mOut.write("]\n");
    mOut.lineDone();
}

void TextWriter::endFile()
{
}

void TextWriter::end()
{
}

void TextWriter::endUnread(const QString &)
{
}
