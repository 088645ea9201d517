#include "textwriter.h"

#include "put.h"

TextWriter::TextWriter(Output &pOut)
    : mOut(pOut)
{
}

void TextWriter::begin(const QString &)
{
}

void TextWriter::token(const Token &pToken)
{
    // Everything before the lexeme is bounded: the literals, three numbers
    // and a name from the table of kinds.
    constexpr std::size_t HEAD = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[]\tCHAR NUMBER []\t Lexeme[" + 3 * NUMBER_MOST;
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
    mOut.writeText(pToken.lexeme);
    mOut.write("]\n");
    mOut.lineDone();
}

void TextWriter::end()
{
}
