#ifndef HTMLWRITER_H
#define HTMLWRITER_H

#include "output.h"
#include "token.h"

#include <QByteArray>

#include <array>

// HtmlWriter writes one self-contained HTML5 page: the text as the Lexer
// read it in a <pre>, each token an element whose class names its kind
// and whose title reads "NAME line:column", then a legend of the kinds with
// how many tokens of each the input held. No script, nothing loaded from
// elsewhere. Tokens are written as they come; only the counts wait for the
// end.
class HtmlWriter
{
public:
    explicit HtmlWriter(Output &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();
    // endUnread ends the page of an input that failed after some of it was
    // read: a note says so and why, and the page is closed as end closes it.
    void endUnread(const QString &pReason);

    // The kinds a page tells apart, in the legend's order.
    struct Kind
    {
        int code;                               // token code
        const char *cssClass;                   // class of its elements
        const char *colour;                     // its text colour, readable on the page's background
        const char *marks;                      // what else sets it apart, as CSS declarations
    };
    // Every kind but the end of the input, which is never written.
    static constexpr std::size_t PAGE_KINDS = TOKEN_KIND_COUNT - 1;
    static const std::array<Kind, PAGE_KINDS> KINDS;

private:
    // endPage writes the legend and closes the page.
    void endPage();

    Output &mOut;                               // where the page goes
    std::array<long long, PAGE_KINDS> mCounts;  // tokens of each kind so far, as KINDS
    std::array<QByteArray, PAGE_KINDS + 1> mStarts; // each kind's element up to its title's position, as KINDS, then an unknown code's
};

#endif // HTMLWRITER_H
