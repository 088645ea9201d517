#include "jsonwriter.h"

#include "linebuffer.h"

namespace {

// Two quotes, and at most six bytes (\u0001) a character.
std::size_t jsonStringMost(const QString &pText)
{
    return 2 + 6 * std::size_t(pText.size());
}

// putJsonString writes pText as a JSON string, at most jsonStringMost
// bytes: the one place where text becomes JSON. Quotes, backslashes
// and control characters are escaped, line feeds included, so that an
// object stays on one line; every other character stands as it is (the
// stream writes it as UTF-8).
char *putJsonString(char *pOut, const QString &pText)
{
    static const char HEX[] = "0123456789abcdef";
    *pOut++ = '"';
    for (const QChar c : pText) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"': pOut = LineBuffer::put(pOut, "\\\""); break;
        case u'\\': pOut = LineBuffer::put(pOut, "\\\\"); break;
        case u'\n': pOut = LineBuffer::put(pOut, "\\n"); break;
        case u'\t': pOut = LineBuffer::put(pOut, "\\t"); break;
        case u'\r': pOut = LineBuffer::put(pOut, "\\r"); break;
        case u'\f': pOut = LineBuffer::put(pOut, "\\f"); break;
        case u'\b': pOut = LineBuffer::put(pOut, "\\b"); break;
        default:
            if (unit < 0x20) {
                pOut = LineBuffer::put(pOut, "\\u00");
                *pOut++ = HEX[unit >> 4];
                *pOut++ = HEX[unit & 0xF];
            } else {
                // A lexeme holds nothing above U+00FF.
                *pOut++ = char(unit);
            }
        }
    }
    *pOut++ = '"';
    return pOut;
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
    constexpr std::size_t FIXED = sizeof "{\"code\":,\"name\":,\"line\":,\"column\":,\"endLine\":,\"endColumn\":,\"lexeme\":}\n";
    char *out = mLine.start(FIXED + 5 * LineBuffer::NUMBER_MOST + jsonStringMost(pToken.name)
                            + jsonStringMost(pToken.lexeme));
    out = LineBuffer::put(out, "{\"code\":");
    out = LineBuffer::putNumber(out, pToken.code);
    out = LineBuffer::put(out, ",\"name\":");
    out = putJsonString(out, pToken.name);
    out = LineBuffer::put(out, ",\"line\":");
    out = LineBuffer::putNumber(out, pToken.line);
    out = LineBuffer::put(out, ",\"column\":");
    out = LineBuffer::putNumber(out, pToken.column);
    out = LineBuffer::put(out, ",\"endLine\":");
    out = LineBuffer::putNumber(out, pToken.endLine);
    out = LineBuffer::put(out, ",\"endColumn\":");
    out = LineBuffer::putNumber(out, pToken.endColumn);
    out = LineBuffer::put(out, ",\"lexeme\":");
    out = putJsonString(out, pToken.lexeme);
    out = LineBuffer::put(out, "}\n");
    mLine.finish(out);
    mOut << mLine.view();
    mOut.flush();
}

void JsonWriter::end()
{
}
