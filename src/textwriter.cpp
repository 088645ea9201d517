#include "textwriter.h"

#include "linebuffer.h"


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
    constexpr std::size_t FIXED = sizeof "TOKEN []\t NAME[]\tLINE NUMBER[]\tCHAR NUMBER []\t Lexeme[]\n";
    char *out = mLine.start(FIXED + 3 * LineBuffer::NUMBER_MOST + std::size_t(pToken.name.size())
                            + std::size_t(pToken.lexeme.size()));
    out = LineBuffer::put(out, "TOKEN [");
    out = LineBuffer::putNumber(out, pToken.code);
    out = LineBuffer::put(out, "]\t NAME[");
    out = LineBuffer::putLatin1(out, pToken.name);
    out = LineBuffer::put(out, "]\tLINE NUMBER[");
    out = LineBuffer::putNumber(out, pToken.line);
    out = LineBuffer::put(out, "]\tCHAR NUMBER [");
    out = LineBuffer::putNumber(out, pToken.column);
    out = LineBuffer::put(out, "]\t Lexeme[");
    out = LineBuffer::putLatin1(out, pToken.lexeme);
    out = LineBuffer::put(out, "]\n");
    mLine.finish(out);
    mOut << mLine.view();
    mOut.flush();
}

void TextWriter::end()
{
}
