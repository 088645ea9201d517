#include "jsonwriter.h"

#include "put.h"

#include <algorithm>

namespace {

void writePlain(Output &pOut, QStringView pText)
{
    pOut.writeText(pText);
}

void writePlain(Output &pOut, QLatin1StringView pText)
{
    pOut.writeLatin1(pText);
}

// putJsonString writes pText as a JSON string: the one place where text
// becomes JSON. Quotes, backslashes and control characters are escaped,
// line feeds included, so that an object stays on one line; every other
// character stands as it is, in UTF-8. Text of any length goes through in
// pieces.
template <typename View>
void putJsonString(Output &pOut, View pText)
{
    static const char HEX[] = "0123456789abcdef";
    pOut.write("\"");
    // Most text needs no escape at all: it goes through as it is, and
    // only the characters that need one are written here.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const char16_t unit = char16_t(pText[i].unicode());
        if (unit >= 0x20 && unit != u'"' && unit != u'\\')
            continue;
        writePlain(pOut, pText.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (unit) {
        case u'"': pOut.write("\\\""); break;
        case u'\\': pOut.write("\\\\"); break;
        case u'\n': pOut.write("\\n"); break;
        case u'\t': pOut.write("\\t"); break;
        case u'\r': pOut.write("\\r"); break;
        case u'\f': pOut.write("\\f"); break;
        case u'\b': pOut.write("\\b"); break;
        default: {
            char *out = pOut.room(6);
            out = put(out, "\\u00");
            *out++ = HEX[unit >> 4];
            *out++ = HEX[unit & 0xF];
            pOut.commit(out);
        }
        }
    }
    writePlain(pOut, pText.sliced(plainFrom));
    pOut.write("\"");
}

} // namespace

JsonWriter::JsonWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut)
    , mStyle(pStyle)
    , mFile()
{
}

void JsonWriter::begin()
{
}

void JsonWriter::beginFile(const QString &, const QString &pGiven)
{
    mFile = pGiven;
}

void JsonWriter::token(const Token &pToken)
{
    if (mStyle.many) {
        mOut.write("{\"file\":");
        putJsonString(mOut, QStringView(mFile));
        mOut.write(",\"code\":");
    } else {
        mOut.write("{\"code\":");
    }
    char *out = mOut.room(NUMBER_MOST);
    mOut.commit(putNumber(out, pToken.code));
    mOut.write(",\"name\":");
    putJsonString(mOut, QLatin1StringView(pToken.name));
    constexpr std::size_t NUMBERS = sizeof ",\"line\":,\"column\":,\"endLine\":,\"endColumn\":,\"lexeme\":" + 4 * NUMBER_MOST;
    out = mOut.room(NUMBERS);
    out = put(out, ",\"line\":");
    out = putNumber(out, pToken.line);
    out = put(out, ",\"column\":");
    out = putNumber(out, pToken.column);
    out = put(out, ",\"endLine\":");
    out = putNumber(out, pToken.endLine);
    out = put(out, ",\"endColumn\":");
    out = putNumber(out, pToken.endColumn);
    out = put(out, ",\"lexeme\":");
    mOut.commit(out);
    putJsonString(mOut, pToken.lexeme);
    mOut.write("}\n");
    mOut.lineDone();
}

void JsonWriter::endFile()
{
}

void JsonWriter::end()
{
}

void JsonWriter::endUnread(const QString &)
{
}

void writeJsonString(Output &pOut, QStringView pText)
{
    putJsonString(pOut, pText);
}
