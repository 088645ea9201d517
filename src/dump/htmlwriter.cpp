// The HTML format: one page, tokens as marked-up text, and a legend.

#include "htmlwriter.h"

#include "put.h"

#include <cassert>
#include <iterator>

namespace {

const char BACKGROUND[] = "#ffffff";

// The most a character takes as HTML, "&quot;".
constexpr std::size_t CHAR_MOST = 6;

// isControl is true for the controls a page writes as references: a
// browser shows them as nothing or as a box, but a page read with cat or
// less reaches a terminal, which obeys them (ESC, BEL, U+009B). Tab and
// line feed are the text's own layout.
constexpr bool isControl(char16_t pUnit)
{
    return (pUnit < 0x20 && pUnit != u'\t' && pUnit != u'\n') || (pUnit >= 0x7F && pUnit <= 0x9F);
}

// The references of the controls, "&#x1B;", made once.
struct ControlReferences
{
    char text[0xA0][sizeof "&#xHH;"];
};

constexpr ControlReferences makeControlReferences()
{
    constexpr char DIGITS[] = "0123456789ABCDEF";
    ControlReferences references{};
    for (std::size_t i = 0; i < std::size(references.text); ++i) {
        char *const text = references.text[i];
        text[0] = '&';
        text[1] = '#';
        text[2] = 'x';
        text[3] = DIGITS[i >> 4];
        text[4] = DIGITS[i & 0xF];
        text[5] = ';';
    }
    return references;
}

constexpr ControlReferences CONTROL_REFERENCES = makeControlReferences();

// htmlEntity is the entity pUnit becomes in HTML text, null for a
// character written as it is: the characters that could start markup or
// end an attribute, and the controls. Every character of the input, the
// input's name and the token names pass through here, by putHtmlChars or
// putHtml.
constexpr const char *htmlEntity(char16_t pUnit)
{
    switch (pUnit) {
    case u'<': return "&lt;";
    case u'>': return "&gt;";
    case u'&': return "&amp;";
    case u'"': return "&quot;";
    default: return isControl(pUnit) ? CONTROL_REFERENCES.text[pUnit] : nullptr;
    }
}

// Plain in HTML: what htmlEntity leaves as it is, and is one byte in UTF-8.
constexpr PlainBytes HTML_PLAIN =
    plainBytes([](unsigned char pUnit) { return pUnit >= 0x80 || htmlEntity(pUnit) != nullptr; });

// putHtmlChars writes Latin-1 pText as HTML text in UTF-8, in room for
// CHAR_MOST bytes a character.
char *putHtmlChars(char *pOut, QLatin1StringView pText)
{
    // Nearly every lexeme needs no reference: copied in one short loop.
    if (char *const plain = putPlain(pOut, pText, HTML_PLAIN))
        return plain;
    for (const char c : pText) {
        const char *const entity = htmlEntity(char16_t(uchar(c)));
        pOut = entity ? putAscii(pOut, entity) : putLatin1Char(pOut, uchar(c));
    }
    return pOut;
}

void writePlain(Output &pOut, QStringView pText)
{
    pOut.writeText(pText);
}

void writePlain(Output &pOut, QLatin1StringView pText)
{
    pOut.writeLatin1(pText);
}

// putHtml writes pText as HTML text straight to pOut, as putHtmlChars does
// into room asked for: text of any length goes through in pieces.
template <typename View>
void putHtml(Output &pOut, View pText)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const char16_t unit = char16_t(pText[i].unicode());
        const char *const entity = htmlEntity(unit);
        if (!entity)
            continue;
        writePlain(pOut, pText.sliced(plainFrom, i - plainFrom));
        pOut.write(entity);
        plainFrom = i + 1;
    }
    writePlain(pOut, pText.sliced(plainFrom));
}

void putHtml(Output &pOut, const QString &pText)
{
    putHtml(pOut, QStringView(pText));
}

void putHtml(Output &pOut, const char *pText)
{
    putHtml(pOut, QLatin1StringView(pText));
}

} // namespace

HtmlWriter::HtmlWriter(Output &pOut, const DumpStyle &pStyle)
    : mOut(pOut), mStyle(pStyle), mStarted(false), mCounts(), mTotals(), mStarts(), mLine(), mColumns()
{
    // Of an element's start, only the numbers of the token's position
    // change from one token to the next: the rest is made once a kind, and
    // the texts of the line and column numbers are kept.
    static_assert(sizeof "<span class=\"\" title=\" " + 5 + KIND_NAME_MOST <= decltype(mStarts)::value_type::MOST,
                  "a kind's start is too long for its piece");
    for (std::size_t i = 0; i < mStarts.size(); ++i) {
        const bool known = i < std::size_t(TOKEN_KIND_COUNT);
        const char *const cssClass = known ? KIND_FACTS[i].cssClass : KIND_FACTS[tokenKindIndex(LEX_ERROR)].cssClass;
        const QLatin1StringView name = known ? KIND_NAMES[i] : QLatin1StringView("");
        char start[sizeof "<span class=\"\" title=\" " + 2 * decltype(mStarts)::value_type::MOST
                   + CHAR_MOST * KIND_NAME_MOST];
        char *out = start;
        out = put(out, "<span class=\"");
        out = putAscii(out, cssClass);
        out = put(out, "\" title=\"");
        out = putHtmlChars(out, name);
        *out++ = ' ';
        assert(std::size_t(out - start) <= decltype(mStarts)::value_type::MOST);
        mStarts[i].set(QLatin1StringView(start, out - start));
    }
    mLine.set(QLatin1StringView(":"));
    mColumns.set(QLatin1StringView("\">"));
}

void HtmlWriter::begin()
{}

void HtmlWriter::beginFile(const QString &pName, const QString &)
{
    if (!mStarted) {
        writeHead(mStyle.many ? QStringLiteral("%1 files").arg(mStyle.files) : pName);
        mStarted = true;
    }
    if (mStyle.many)
        mOut.write("<section>\n");
    mOut.write("<h1>");
    putHtml(mOut, pName);
    // The parser drops a line feed straight after <pre>: this one, never
    // the text's own.
    mOut.write("</h1>\n"
               "<pre>\n");
}

void HtmlWriter::writeHead(const QString &pTitle)
{
    mOut.write("<!DOCTYPE html>\n"
               "<html lang=\"en\">\n"
               "<head>\n"
               "<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>");
    putHtml(mOut, pTitle);
    mOut.writeText(u" \u2014 tokens</title>\n");
    mOut.write("<style>\n"
               "body { background: ");
    mOut.write(BACKGROUND);
    mOut.write("; color: ");
    mOut.write(PAGE_FOREGROUND);
    mOut.write(";"
               " font-family: sans-serif; margin: 2em; }\n"
               "pre { font-family: \"DejaVu Sans Mono\", monospace, monospace; font-size: 1rem; line-height: 1.6;"
               " border: 1px solid #d0d7de; padding: 1em; white-space: pre-wrap; overflow-wrap: anywhere; }\n");
    for (const int index : LEGEND) {
        const KindFacts &kind = KIND_FACTS[index];
        mOut.write(".");
        mOut.write(kind.cssClass);
        mOut.write(" { color: ");
        mOut.write(kind.pageColour);
        mOut.write(";");
        mOut.write(kind.pageMarks);
        mOut.write(" }\n");
    }
    mOut.write("table { border-collapse: collapse; }\n"
               "th, td { text-align: left; padding: 0.2em 1em 0.2em 0; }\n"
               "td.count { text-align: right; font-variant-numeric: tabular-nums; }\n"
               "</style>\n"
               "</head>\n"
               "<body>\n");
}

void HtmlWriter::token(const Token &pToken)
{
    // A piece after a long token's first goes on with its lexeme.
    if (pToken.continued) {
        putHtml(mOut, pToken.lexeme);
        if (!pToken.more) {
            mOut.write("</span>");
            mOut.lineDone();
        }
        return;
    }
    const int index = tokenKindIndex(pToken.code);
    if (index >= 0)
        ++mCounts[std::size_t(index)];
    // The element's start up to its title's numbers is made once a kind;
    // the rest is bounded but for the lexeme, which goes into the same
    // room when it is of up to a line's worth, and the element to the block
    // in one piece.
    const Piece<48> &start = mStarts[index >= 0 ? std::size_t(index) : std::size_t(TOKEN_KIND_COUNT)];
    constexpr std::size_t HEAD =
        decltype(mStarts)::value_type::MOST + decltype(mLine)::MOST + NUMBER_MOST + 2 * NumberTexts::MOST;
    constexpr qsizetype LEXEME_IN_LINE = 256;
    const bool inLine = pToken.lexeme.size() <= LEXEME_IN_LINE && !pToken.more;
    char *out = mOut.room(HEAD + (inLine ? CHAR_MOST * std::size_t(pToken.lexeme.size()) + sizeof "</span>" : 0));
    out = putPiece(out, start);
    out = mLine.put(out, pToken.line);
    out = mColumns.put(out, pToken.column);
    if (inLine) {
        out = putHtmlChars(out, pToken.lexeme);
        out = put(out, "</span>");
        mOut.commit(out);
    } else {
        mOut.commit(out);
        putHtml(mOut, pToken.lexeme);
        if (pToken.more)
            return;
        mOut.write("</span>");
    }
    mOut.lineDone();
}

void HtmlWriter::endFile()
{
    mOut.write("</pre>\n");
    endPart();
}

void HtmlWriter::endUnread(const QString &pReason)
{
    mOut.write("</pre>\n"
               "<p class=\"unread\" role=\"alert\"><strong>The input could not be read to its end: ");
    putHtml(mOut, pReason);
    mOut.write(".</strong></p>\n");
    endPart();
}

void HtmlWriter::end()
{
    if (!mStyle.many || !mStarted)
        return;
    mOut.write("<h1>Totals</h1>\n");
    writeCounts(mTotals);
    mOut.write("</body>\n"
               "</html>\n");
}

void HtmlWriter::endPart()
{
    mOut.write("<h2>Legend</h2>\n");
    writeCounts(mCounts);
    for (std::size_t i = 0; i < mTotals.size(); ++i)
        mTotals[i] += mCounts[i];
    mCounts = {};
    mOut.write(mStyle.many ? "</section>\n" : "</body>\n</html>\n");
}

void HtmlWriter::writeCounts(const Counts &pCounts)
{
    mOut.write("<table>\n"
               "<tr><th>Kind</th><th>Colour</th><th>Tokens</th></tr>\n");
    for (const int index : LEGEND) {
        const KindFacts &kind = KIND_FACTS[index];
        mOut.write("<tr><td><span class=\"");
        mOut.write(kind.cssClass);
        mOut.write("\">");
        putHtml(mOut, kind.kind.name);
        mOut.write("</span></td><td>");
        mOut.write(kind.pageColour);
        mOut.write("</td><td class=\"count\">");
        mOut.write(QByteArray::number(pCounts[std::size_t(index)]));
        mOut.write("</td></tr>\n");
    }
    mOut.write("</table>\n");
}
