#include "htmlwriter.h"

#include <algorithm>
#include <cstring>

namespace {

const char BACKGROUND[] = "#ffffff";
const char FOREGROUND[] = "#1f2328";

// kindIndex is where pCode stands in KINDS; -1 for a code it lacks.
int kindIndex(int pCode)
{
    for (std::size_t i = 0; i < HtmlWriter::KINDS.size(); ++i) {
        if (HtmlWriter::KINDS[i].code == pCode)
            return int(i);
    }
    return -1;
}

// The one place where text becomes HTML: every character of the input,
// the input's name and the token names pass through here.
QString escaped(const QString &pText)
{
    return pText.toHtmlEscaped();
}

} // namespace

// Each colour has a contrast of at least 6:1 on the background. Whitespace
// shows as a faint box; errors carry a wavy underline and weight as well as
// colour, so they stand out in print and to readers who do not tell the
// colours apart.
const std::array<HtmlWriter::Kind, HtmlWriter::PAGE_KINDS> HtmlWriter::KINDS = {{
    {TOKEN_NUM, "num", "#0a58a8", ""},
    {TOKEN_ADD, "add", "#176e2f", ""},
    {TOKEN_SUB, "sub", "#8a5300", ""},
    {TOKEN_MUL, "mul", "#7440c8", ""},
    {TOKEN_DIV, "div", "#a84400", ""},
    {TOKEN_WS, "ws", FOREGROUND, " background: #eef1f5; outline: 1px dotted #8c959f;"},
    {LEX_ERROR, "error", "#c0162a", " font-weight: bold; text-decoration: underline wavy; text-decoration-skip-ink: none;"},
}};

HtmlWriter::HtmlWriter(QTextStream &pOut)
    : mOut(pOut)
    , mCounts()
    , mLine()
{
}

void HtmlWriter::begin(const QString &pInputName)
{
    const QString name = escaped(pInputName);
    mOut << "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>" << name << " \u2014 tokens</title>\n"
            "<style>\n"
            "body { background: " << BACKGROUND << "; color: " << FOREGROUND << ";"
            " font-family: sans-serif; margin: 2em; }\n"
            "pre { font-family: \"DejaVu Sans Mono\", monospace, monospace; font-size: 1rem; line-height: 1.6;"
            " border: 1px solid #d0d7de; padding: 1em; white-space: pre-wrap; overflow-wrap: anywhere; }\n";
    for (const Kind &kind : KINDS)
        mOut << '.' << kind.cssClass << " { color: " << kind.colour << ';' << kind.marks << " }\n";
    mOut << "table { border-collapse: collapse; }\n"
            "th, td { text-align: left; padding: 0.2em 1em 0.2em 0; }\n"
            "td.count { text-align: right; font-variant-numeric: tabular-nums; }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<h1>" << name << "</h1>\n"
            // The parser drops a line feed straight after <pre>: this one,
            // never the text's own.
            "<pre>\n";
}

void HtmlWriter::token(const Token &pToken)
{
    const int index = kindIndex(pToken.code);
    if (index >= 0)
        ++mCounts[std::size_t(index)];
    const char *cssClass = index >= 0 ? KINDS[std::size_t(index)].cssClass : "error";
    // Escaped, a lexeme and a name are still Latin-1: the entities are ASCII.
    const QString name = escaped(pToken.name);
    const QString text = escaped(pToken.lexeme);
    constexpr std::size_t FIXED = sizeof "<span class=\"\" title=\" :\"></span>";
    char *out = mLine.start(FIXED + std::strlen(cssClass) + 2 * LineBuffer::NUMBER_MOST + std::size_t(name.size())
                            + std::size_t(text.size()));
    out = LineBuffer::put(out, "<span class=\"");
    out = std::copy(cssClass, cssClass + std::strlen(cssClass), out);
    out = LineBuffer::put(out, "\" title=\"");
    out = LineBuffer::putLatin1(out, name);
    *out++ = ' ';
    out = LineBuffer::putNumber(out, pToken.line);
    *out++ = ':';
    out = LineBuffer::putNumber(out, pToken.column);
    out = LineBuffer::put(out, "\">");
    out = LineBuffer::putLatin1(out, text);
    out = LineBuffer::put(out, "</span>");
    mLine.finish(out);
    mOut << mLine.view();
}

void HtmlWriter::end()
{
    mOut << "</pre>\n"
            "<h2>Legend</h2>\n"
            "<table>\n"
            "<tr><th>Kind</th><th>Colour</th><th>Tokens</th></tr>\n";
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
        const QString name = escaped(tokenName(KINDS[i].code));
        mOut << "<tr><td><span class=\"" << KINDS[i].cssClass << "\">" << name << "</span></td><td>"
             << KINDS[i].colour << "</td><td class=\"count\">" << mCounts[i] << "</td></tr>\n";
    }
    mOut << "</table>\n"
            "</body>\n"
            "</html>\n";
    mOut.flush();
}
