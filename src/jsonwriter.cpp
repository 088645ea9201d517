#include "jsonwriter.h"

#include "linebuffer.h"

#include <QLatin1StringView>

namespace {

// appendJsonString adds pText as a JSON string: the one place where text
// becomes JSON. Quotes, backslashes and control characters are escaped,
// line feeds included, so that an object stays on one line; every other
// character stands as it is (the stream writes it as UTF-8).
void appendJsonString(QByteArray &pLine, const QString &pText)
{
    static const char HEX[] = "0123456789abcdef";
    pLine.append('"');
    for (const QChar c : pText) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"': pLine.append("\\\""); break;
        case u'\\': pLine.append("\\\\"); break;
        case u'\n': pLine.append("\\n"); break;
        case u'\t': pLine.append("\\t"); break;
        case u'\r': pLine.append("\\r"); break;
        case u'\f': pLine.append("\\f"); break;
        case u'\b': pLine.append("\\b"); break;
        default:
            if (unit < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', HEX[unit >> 4], HEX[unit & 0xF]};
                pLine.append(escape, sizeof escape);
            } else {
                // A lexeme holds nothing above U+00FF.
                pLine.append(char(unit));
            }
        }
    }
    pLine.append('"');
}

} // namespace

JsonWriter::JsonWriter(QTextStream &pOut)
    : mOut(pOut)
    , mLine()
{
}

void JsonWriter::begin(const QString &)
{
}

void JsonWriter::token(const Token &pToken)
{
    const TokenEnd end = endOf(pToken);
    mLine.resize(0);
    mLine.append("{\"code\":");
    appendNumber(mLine, pToken.code);
    mLine.append(",\"name\":");
    appendJsonString(mLine, pToken.name);
    mLine.append(",\"line\":");
    appendNumber(mLine, pToken.line);
    mLine.append(",\"column\":");
    appendNumber(mLine, pToken.column);
    mLine.append(",\"endLine\":");
    appendNumber(mLine, end.line);
    mLine.append(",\"endColumn\":");
    appendNumber(mLine, end.column);
    mLine.append(",\"lexeme\":");
    appendJsonString(mLine, pToken.lexeme);
    mLine.append("}\n");
    mOut << QLatin1StringView(mLine);
    mOut.flush();
}

void JsonWriter::end()
{
}
