// The HTML format: one self-contained page of the tokens.

#ifndef HTMLWRITER_H
#define HTMLWRITER_H

#include "dumpstyle.h"
#include "kinds.h"
#include "output.h"
#include "put.h"
#include "token.h"

#include <QByteArray>

#include <array>

// HtmlWriter writes one self-contained HTML5 page: the text as the Lexer
// read it in a <pre>, each token an element whose class names its kind
// and whose title reads "NAME line:column", then a legend of the kinds with
// how many tokens of each the input held. No script, nothing loaded from
// elsewhere. Tokens are written as they come; only the counts wait for the
// end. Many files make one page: a section for each, with its heading, its
// text and its legend, then the totals.
class HtmlWriter
{
public:
    explicit HtmlWriter(Output &pOut, const DumpStyle &pStyle = DumpStyle());

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line; the page starts with the first.
    void beginFile(const QString &pName, const QString &pGiven);
    // token writes a token, or a piece of one: the element ends with the last.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the part of an input that failed after some of it was
    // read: a note says so and why, and the part is closed as endFile
    // closes it.
    void endUnread(const QString &pReason);

    // The kinds a page tells apart, every one but the end of the input,
    // which is never written, by their places in TOKEN_KINDS, in the
    // legend's order.
    static constexpr std::size_t PAGE_KINDS = TOKEN_KIND_COUNT - 1;
    static constexpr std::array<int, PAGE_KINDS> LEGEND = {
        tokenKindIndex(TOKEN_NUM), tokenKindIndex(TOKEN_ADD), tokenKindIndex(TOKEN_SUB), tokenKindIndex(TOKEN_MUL),
        tokenKindIndex(TOKEN_DIV), tokenKindIndex(TOKEN_WS),  tokenKindIndex(LEX_ERROR)};

private:
    // writeHead writes the page up to its body, under the title pTitle.
    void writeHead(const QString &pTitle);
    // endPart writes the legend of the file just dumped and closes its
    // part: its section, or the page of one file.
    void endPart();
    using Counts = std::array<long long, TOKEN_KIND_COUNT>;

    // writeCounts writes a legend: each kind, its colour and pCounts' count.
    void writeCounts(const Counts &pCounts);

    Output &mOut;     // where the page goes
    DumpStyle mStyle; // how it is written
    bool mStarted;    // the page's head is written
    Counts mCounts;   // tokens of each kind of this file so far, as TOKEN_KINDS
    Counts mTotals;   // tokens of each kind of the files before it
    // Each kind's element up to its title's position, as TOKEN_KINDS, then
    // an unknown code's.
    std::array<Piece<48>, TOKEN_KIND_COUNT + 1> mStarts;
    LastNumber<32> mLine; // the line number's text, up to the column's
    NumberTexts mColumns; // the columns' texts, up to the lexeme
};

#endif // HTMLWRITER_H
