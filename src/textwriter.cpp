#include "textwriter.h"

#include "linebuffer.h"

#include <QLatin1StringView>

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
    mLine.resize(0);
    mLine.append("TOKEN [");
    appendNumber(mLine, pToken.code);
    mLine.append("]\t NAME[");
    appendLatin1(mLine, pToken.name);
    mLine.append("]\tLINE NUMBER[");
    appendNumber(mLine, pToken.line);
    mLine.append("]\tCHAR NUMBER [");
    appendNumber(mLine, pToken.column);
    mLine.append("]\t Lexeme[");
    appendLatin1(mLine, pToken.lexeme);
    mLine.append("]\n");
    mOut << QLatin1StringView(mLine);
    mOut.flush();
}

void TextWriter::end()
{
}
