// The report page: two dumps read back around their first difference, and
// the page written from what was gathered.

#include "reportpage.h"

#include "hexescape.h"
#include "kinds.h"
#include "linesource.h"
#include "names.h"
#include "safefile.h"
#include "stopsignal.h"

#include <tokendump/utf8.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// DumpLine is one line of a dump as read: its first bytes, and enough of
// the rest to tell two lines apart.
struct DumpLine
{
    // At most PAGE_LINE_MOST bytes; a shorter line is held whole, and then the hash keeps its
    // starting value.
    QByteArray head;
    // Kept apart from the head so that the close of a line longer than the head can still be
    // checked.
    char tail[2] = {0, 0}; // its last two bytes
    qint64 size = 0;
    quint64 hash = 14695981039346656037ull; // FNV-1a of the bytes past the head
};

// Sizes and hashes are compared first because they are cheap. Past the head only the hash speaks
// for the bytes, and the tail needs no test of its own because the head or the hash already covers
// it.
bool operator==(const DumpLine &pA, const DumpLine &pB)
{
    return pA.size == pB.size && pA.hash == pB.hash && pA.head == pB.head;
}

// nextLine reads pSource's next line into pLine; false once it has none.
bool nextLine(DumpSource &pSource, DumpLine &pLine)
{
    // The head's room is kept from line to line.
    pLine.head.resize(0);
    // compareForPage reuses its lines from a ring, so what an earlier line left behind must go
    // before the loop adds to it.
    pLine.size = 0;
    // The starting value is taken from the member's initializer, so it is written in one place
    // only.
    pLine.hash = DumpLine().hash;
    pLine.tail[0] = pLine.tail[1] = 0;
    QByteArrayView piece;
    bool ends = false;
    // A line may come in several pieces. The loop ends at the piece that closes the line, or when
    // the source has ended or failed.
    while (pSource.nextPiece(piece, ends)) {
        // Byte by byte, so that the hash is the same however the line came
        // in pieces; only a long line's rest needs it.
        const qsizetype kept = qMin(PAGE_LINE_MOST - pLine.head.size(), piece.size());
        // With 10 bytes of room left and a piece of 25, 10 go to the head and 15 into the hash.
        // Once the head is full, kept is 0 and whole pieces are hashed.
        pLine.head += piece.first(kept);
        for (const char byte : piece.sliced(kept))
            pLine.hash = (pLine.hash ^ uchar(byte)) * 1099511628211ull;
        pLine.size += piece.size();
        // A piece of one byte moves the former last byte up. The pieces "a]" and "\n" give first
        // 'a' and ']', then ']' and '\n', so a close split between two pieces is still seen.
        pLine.tail[0] = piece.size() > 1 ? piece[piece.size() - 2] : pLine.tail[1];
        // Taking the last byte needs a piece that is not empty, which nextPiece promises whenever
        // it returns true.
        pLine.tail[1] = piece.last(1)[0];
        // Only now are the bytes handed out: without this call nextPiece would offer the same ones
        // again, and after it the piece is no longer used.
        pSource.take(piece.size());
        if (ends)
            return true;
    }
    // A last line without a line feed still counts as a line. False means that nothing was read,
    // by end or by failure; the caller tells these apart by errorString.
    return pLine.size > 0;
}

// The array's size counts the closing zero, hence the "- 1" wherever the key's length is taken
// from sizeof.
constexpr char LEXEME_KEY[] = "\t Lexeme[";

// closedByBracket is true when pLine ends as a token line does.
bool closedByBracket(const DumpLine &pLine)
{
    // Works on the tail alone, so it holds for a line of any length.
    return pLine.tail[0] == ']' && pLine.tail[1] == '\n';
}

// lexemeBytes is how long the lexeme of a token line is, 0 for another line.
qint64 lexemeBytes(const DumpLine &pLine)
{
    // The first match is taken, so the same text inside the lexeme does not move the start.
    const qsizetype key = pLine.head.indexOf(LEXEME_KEY);
    if (!pLine.head.startsWith("TOKEN [") || key < 0)
        return 0;
    const qint64 closing = closedByBracket(pLine) ? 2 : 0;
    // Counted from the full size, not from the head, so a long lexeme is measured right. A line of
    // 62 bytes with the key at 49 and a proper close gives 62 - (49 + 9) - 2 = 2.
    return qMax<qint64>(0, pLine.size - (key + qsizetype(sizeof LEXEME_KEY) - 1) - closing);
}

// field reads the text between pKey and the next ']' of pHead, from pFrom;
// false when it is not there.
bool field(QByteArrayView pHead, QByteArrayView pKey, qsizetype &pFrom, QByteArray &pValue)
{
    // Nothing is skipped: the key must stand exactly at pFrom. On failure pFrom and pValue stay as
    // they were.
    if (!pHead.sliced(pFrom).startsWith(pKey))
        return false;
    const qsizetype start = pFrom + pKey.size();
    const qsizetype end = pHead.indexOf(']', start);
    if (end < 0)
        return false;
    pValue = pHead.sliced(start, end - start).toByteArray();
    // pFrom is left on the closing bracket, not after it, which is why each key that follows the
    // first one begins with ']'.
    pFrom = end;
    return true;
}

// The whole text must be the number: "12x", an empty text and a value too large for Number all
// give false.
template <typename Number>
bool number(const QByteArray &pText, Number &pNumber)
{
    const auto [end, error] = std::from_chars(pText.constData(), pText.constData() + pText.size(), pNumber);
    return error == std::errc() && end == pText.constData() + pText.size() && !pText.isEmpty();
}

// tokenOf reads a dump line back into its fields.
PageToken tokenOf(const DumpLine &pLine)
{
    PageToken token;
    const QByteArrayView head(pLine.head);
    qsizetype at = 0;
    QByteArray code;
    QByteArray line;
    QByteArray column;
    // Each field starts where the one before it ended, so the order is that of the line, and the
    // first mismatch stops the rest. The numbers are converted only once every field has been
    // found.
    const bool read = field(head, "TOKEN [", at, code) && field(head, "]\t NAME[", at, token.name)
                      && field(head, "]\tLINE NUMBER[", at, line) && field(head, "]\tCHAR NUMBER [", at, column)
                      && head.sliced(at).startsWith("]\t Lexeme[") && number(code, token.code)
                      && number(line, token.line) && number(column, token.column);
    if (read) {
        token.tokenLine = true;
        // The position is that of the bracket closing the column, so the key's length here
        // includes that bracket. The lexeme is the rest of the head, its close still attached.
        token.lexeme = pLine.head.sliced(at + qsizetype(sizeof "]\t Lexeme[") - 1);
        // The close is in the head only when the head holds the whole line. For a longer line it
        // is taken off the count of left out bytes below instead.
        if (pLine.size == pLine.head.size() && token.lexeme.endsWith("]\n"))
            token.lexeme.chop(2);
    } else {
        // The name may have been read before a later field failed. A line that is no token line
        // carries its whole text as the lexeme.
        token.name.clear();
        token.lexeme = pLine.head;
        if (pLine.size == pLine.head.size() && token.lexeme.endsWith('\n'))
            token.lexeme.chop(1);
    }
    // What was not kept, but for the line's close.
    const bool cut = pLine.size > pLine.head.size();
    // If the head held 100 bytes of a 150-byte token line, 50 would be missing, of which 2 are the
    // closing bracket and line feed, so 48 are reported. Another line loses only its line feed.
    const qint64 closing = !cut ? 0 : read && closedByBracket(pLine) ? 2 : pLine.tail[1] == '\n' ? 1 : 0;
    // The lower bound matters when the head's end falls inside the close: one byte past the head
    // less a close of two would give -1.
    token.leftOut = qMax<qint64>(0, pLine.size - pLine.head.size() - closing);
    return token;
}

// sameToken is true when two tokens say the same thing.
bool sameToken(const PageToken &pA, const PageToken &pB)
{
    // Of bytes that were not kept only the number is compared. The first difference itself is
    // found earlier, on whole lines, by their size, head and hash.
    return pA.tokenLine == pB.tokenLine && pA.code == pB.code && pA.name == pB.name && pA.line == pB.line
           && pA.column == pB.column && pA.lexeme == pB.lexeme && pA.leftOut == pB.leftOut;
}

// The escape goes out as it is, so it must hold no character that HTML treats specially.
void putEscape(QByteArray &pOut, const QByteArray &pEscape)
{
    pOut += "<span class=\"esc\">" + pEscape + "</span>";
}

// isHidden is true for a character shown as \uXXXX: the C1 controls, and
// those that reorder or hide text (bidirectional controls and marks, the
// zero-width ones, the byte-order mark).
bool isHidden(char32_t pCode)
{
    return (pCode >= 0x80 && pCode <= 0x9F) || (pCode >= 0x200B && pCode <= 0x200F)
           || (pCode >= 0x202A && pCode <= 0x202E) || (pCode >= 0x2066 && pCode <= 0x2069) || pCode == 0x061C
           || pCode == 0xFEFF;
}

// putText writes pBytes as HTML text that shows every byte: a control
// character, a character that could reorder or hide the text, and a byte
// that is no UTF-8 as a marked escape (\t, \n, \x1B, \u202E), and with
// pBackslash a backslash as \\, so that escapes cannot be faked. A line
// feed shown as \n also ends the line with pBreaks. Every text of the
// page goes through here: inputs, dumps, names, labels, the report's lines.
void putText(QByteArray &pOut, QByteArrayView pBytes, bool pBackslash, bool pBreaks = false)
{
    // The loop has no step of its own: every branch moves on by what it has used, one byte or a
    // whole UTF-8 character.
    for (qsizetype i = 0; i < pBytes.size();) {
        const auto byte = uchar(pBytes[i]);
        // These three come before the test for control characters, which would otherwise show them
        // as hex escapes.
        if (byte == '\n' || byte == '\t' || byte == '\r') {
            putEscape(pOut, byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r");
            // The real line feed follows the visible escape, so it breaks the line only where
            // white space is kept, as in the input's pre element.
            if (byte == '\n' && pBreaks)
                pOut += '\n';
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            putEscape(pOut, hexEscape(byte));
            ++i;
            continue;
        }
        // Text that is escaped already, such as the report's lines, comes with pBackslash false;
        // otherwise the backslash of each escape would be doubled.
        if (byte == '\\' && pBackslash) {
            putEscape(pOut, "\\\\");
            ++i;
            continue;
        }
        if (byte < 0x80) {
            switch (byte) {
            case '<': pOut += "&lt;"; break;
            case '>': pOut += "&gt;"; break;
            case '&': pOut += "&amp;"; break;
            case '"': pOut += "&quot;"; break;
            default: pOut += char(byte);
            }
            ++i;
            continue;
        }
        const qsizetype length = utf8Length(pBytes.sliced(i));
        // Only the one byte is escaped, and decoding is tried again at the next, so a broken
        // sequence does not swallow a good character after it.
        if (length == 0) {
            putEscape(pOut, hexEscape(byte));
            ++i;
            continue;
        }
        const QByteArrayView character = pBytes.sliced(i, length);
        // By hand: the toolkit's decoder drops a byte-order mark.
        char32_t code = uchar(character[0]) & (0x7F >> length);
        // The first byte gives its low bits, each later one six more. For E2 80 AE the mask is
        // 0x7F >> 3 = 0x0F: 0x2, then 0x80, then 0x202E, which isHidden then catches.
        for (const char rest : character.sliced(1))
            code = code << 6 | (uchar(rest) & 0x3F);
        if (isHidden(code))
            putEscape(pOut, "\\u" + QByteArray::number(uint(code), 16).toUpper().rightJustified(4, '0'));
        else
            pOut += character;
        i += length;
    }
}

QByteArray text(QByteArrayView pBytes, bool pBackslash = true)
{
    QByteArray out;
    putText(out, pBytes, pBackslash);
    return out;
}

// The page's style: the dump page's look, and what a report adds.
constexpr char STYLE[] =
    "body { background: #ffffff; color: #1f2328; font-family: sans-serif; margin: 2em; max-width: 80em;"
    " overflow-wrap: anywhere; }\n"
    "pre, .cuts td, .streams td { font-family: \"DejaVu Sans Mono\", monospace, monospace; }\n"
    "pre { font-size: 1rem; line-height: 1.6; border: 1px solid #d0d7de; padding: 1em;"
    " white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { text-align: left; vertical-align: top; padding: 0.2em 1em 0.2em 0; }\n"
    "td.count { text-align: right; font-variant-numeric: tabular-nums; }\n"
    ".esc { color: #57606a; background: #f6f8fa; border-radius: 3px; }\n"
    "section.failure { border-top: 2px solid #d0d7de; margin-top: 2em; }\n"
    ".signature { font-weight: bold; }\n"
    ".cuts { border: 1px solid #d0d7de; width: 100%; table-layout: fixed; }\n"
    ".cuts th { width: 9em; font-weight: normal; color: #57606a; overflow-wrap: anywhere; }\n"
    ".cuts td { white-space: pre-wrap; overflow-wrap: anywhere; line-height: 1.8; }\n"
    ".cuts tr.gap td, .cuts tr.gap th { border-bottom: 1px solid #d0d7de; }\n"
    ".cut { border-left: 2px solid #8c959f; padding-left: 1px; }\n"
    ".cut.differs { background: #ffebe9; border-left-color: #cf222e; box-shadow: inset 0 -3px 0 #cf222e; }\n"
    ".streams { width: 100%; table-layout: fixed; font-size: 0.9rem; }\n"
    ".streams th.n, .streams td.n { width: 4em; }\n"
    ".streams td { overflow-wrap: anywhere; border-bottom: 1px solid #eaeef2; }\n"
    ".streams tr.differs td { background: #fff8c5; }\n"
    ".streams tr.first td { background: #ffebe9; font-weight: bold; }\n"
    ".diff .del { color: #a40e26; background: #ffebe9; }\n"
    ".diff .ins { color: #116329; background: #dafbe1; }\n"
    ".note { color: #57606a; }\n";

// The kinds' rules are made from KIND_FACTS, the same facts kindClass takes its class names from,
// so an element's class and its colour agree. A kind missing from this list would get no rule.
void putStyle(QByteArray &pOut)
{
    pOut += "<style>\n";
    pOut += STYLE;
    for (const int index :
         {tokenKindIndex(TOKEN_NUM), tokenKindIndex(TOKEN_ADD), tokenKindIndex(TOKEN_SUB), tokenKindIndex(TOKEN_MUL),
          tokenKindIndex(TOKEN_DIV), tokenKindIndex(TOKEN_WS), tokenKindIndex(LEX_ERROR)}) {
        const KindFacts &kind = KIND_FACTS[index];
        pOut += QByteArray(".") + kind.cssClass + " { color: " + kind.pageColour + ";" + kind.pageMarks + " }\n";
    }
    pOut += "</style>\n";
}

// kindClass is the class of a token's elements: its kind's, as on the dump page.
QByteArray kindClass(const PageToken &pToken)
{
    // A line that is no token line, a code without facts and a kind without a class of its own all
    // end up as "error".
    const KindFacts *const facts = pToken.tokenLine ? kindFacts(pToken.code) : nullptr;
    return facts && *facts->cssClass ? QByteArray(facts->cssClass) : QByteArray("error");
}

QByteArray tokenTitle(const PageToken &pToken, qint64 pNumber)
{
    if (!pToken.tokenLine)
        return "line " + QByteArray::number(pNumber) + ": no token line";
    return "#" + QByteArray::number(pNumber) + " " + text(pToken.name) + " " + QByteArray::number(pToken.line) + ":"
           + QByteArray::number(pToken.column);
}

// Cut is one token's part of one shown line of the text.
struct Cut
{
    // A view into the token's lexeme, not a copy: the PageSide must outlive its cuts and stay
    // unchanged.
    QByteArrayView bytes;
    // The index in the side's list of tokens; putCutLine adds the number of the first token to get
    // the place in the dump.
    int token = 0;
    qint64 shortened = 0; // bytes of the token left out after these
};

// cutLines splits pSide's lexemes, one after another, into the lines of
// the text they make: a line feed ends its line.
QList<QList<Cut>> cutLines(const PageSide &pSide)
{
    // One line is there from the start, so last() is valid even before the first token.
    QList<QList<Cut>> lines(1);
    for (int i = 0; i < pSide.tokens.size(); ++i) {
        const PageToken &token = pSide.tokens[i];
        const QByteArrayView lexeme = QByteArrayView(token.lexeme).first(qMin(token.lexeme.size(), PAGE_LEXEME_SHOWN));
        // Two cuts add up here: kept bytes beyond PAGE_LEXEME_SHOWN, and those that were never
        // kept.
        const qint64 shortened = token.lexeme.size() - lexeme.size() + token.leftOut;
        qsizetype from = 0;
        while (from < lexeme.size()) {
            const qsizetype feed = lexeme.indexOf('\n', from);
            const qsizetype end = feed < 0 ? lexeme.size() : feed + 1;
            // The line feed stays with the cut it ends: "a\nb" gives "a\n" on one line and "b" on
            // the next. Only the token's last cut carries the count of bytes left out, so it is
            // told once.
            lines.last().append({lexeme.sliced(from, end - from), i, end == lexeme.size() ? shortened : 0});
            if (feed >= 0)
                lines.append(QList<Cut>());
            from = end;
        }
        // The loop above makes no cut for an empty lexeme, so without this the note of the bytes
        // left out would be lost. A token with nothing at all gets no cut.
        if (lexeme.isEmpty() && shortened > 0)
            lines.last().append({lexeme, i, shortened});
    }
    // A text that ends with a line feed has opened one more line that nothing went into.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// differing marks the tokens of pSide that the other side has not at the
// same place of the text, with the same kind, position and lexeme.
QList<bool> differing(const PageSide &pSide, const PageSide &pOther)
{
    // Offsets count from the first shown token, which compareForPage makes the same for both
    // sides. Lexemes of 2, 1 and 3 bytes start at 0, 2 and 3; left out bytes count too, or later
    // tokens would shift.
    const auto starts = [](const PageSide &pOf) {
        QList<qint64> at;
        qint64 offset = 0;
        for (const PageToken &token : pOf.tokens) {
            at << offset;
            offset += token.lexeme.size() + token.leftOut;
        }
        return at;
    };
    const QList<qint64> mine = starts(pSide);
    const QList<qint64> theirs = starts(pOther);
    QList<bool> marks;
    for (int i = 0; i < pSide.tokens.size(); ++i) {
        // The search needs ascending offsets, and they are, since no length is negative. Where
        // empty lexemes share an offset, the first token there is the one compared.
        const auto found = std::lower_bound(theirs.begin(), theirs.end(), mine[i]);
        const int j = int(found - theirs.begin());
        // If one side has "12" as one token and the other "1" and "2", the starts are 0 against 0
        // and 1. The tokens at 0 differ in their lexeme and the one at 1 has no partner, so all
        // three are marked.
        marks << !(found != theirs.end() && *found == mine[i] && sameToken(pSide.tokens[i], pOther.tokens[j]));
    }
    return marks;
}

void putCutLine(QByteArray &pOut, const PageSide &pSide, const QList<Cut> &pCuts, const QList<bool> &pDiffers,
                qint64 pFirst)
{
    for (const Cut &cut : pCuts) {
        const PageToken &token = pSide.tokens[cut.token];
        pOut += "<span class=\"cut " + kindClass(token) + (pDiffers[cut.token] ? " differs" : "") + "\" title=\""
                + tokenTitle(token, pFirst + cut.token) + "\">";
        putText(pOut, cut.bytes, true);
        pOut += "</span>";
        if (cut.shortened > 0)
            pOut += "<span class=\"note\">[" + QByteArray::number(cut.shortened) + " more bytes]</span>";
    }
}

// putCuts draws both sides' tokens over the text, a row each for every
// line of it, the tokens that differ marked.
void putCuts(QByteArray &pOut, const PageFailure &pFailure)
{
    const PageSide *const sides[] = {&pFailure.expected, &pFailure.actual};
    const QList<QList<Cut>> lines[] = {cutLines(pFailure.expected), cutLines(pFailure.actual)};
    const QList<bool> marks[] = {differing(pFailure.expected, pFailure.actual),
                                 differing(pFailure.actual, pFailure.expected)};
    pOut += "<table class=\"cuts\">\n";
    // The side with fewer lines gets empty cells, so that the rows of both stay paired.
    const qsizetype rows = qMax(lines[0].size(), lines[1].size());
    for (qsizetype row = 0; row < rows; ++row) {
        for (int side = 0; side < 2; ++side) {
            // The dividing line goes under the second row of each pair, except the last pair.
            pOut += side == 1 && row + 1 < rows ? "<tr class=\"gap\">" : "<tr>";
            pOut += "<th>";
            putText(pOut, encodeName(sides[side]->label), false);
            pOut += "</th><td>";
            if (row < lines[side].size())
                putCutLine(pOut, *sides[side], lines[side][row], marks[side], pFailure.first);
            pOut += "</td></tr>\n";
        }
    }
    pOut += "</table>\n";
}

// A null pToken stands for a row that this side's dump no longer reaches.
void putToken(QByteArray &pOut, const PageToken *pToken)
{
    if (!pToken) {
        pOut += "<span class=\"note\">(none: the dump has ended)</span>";
        return;
    }
    if (pToken->tokenLine) {
        pOut += QByteArray::number(pToken->code) + " <span class=\"" + kindClass(*pToken) + "\">" + text(pToken->name)
                + "</span> " + QByteArray::number(pToken->line) + ":" + QByteArray::number(pToken->column) + " ";
    } else {
        pOut += "<span class=\"note\">no token line:</span> ";
    }
    const qsizetype shown = qMin(pToken->lexeme.size(), PAGE_LEXEME_SHOWN);
    pOut += "\"" + text(QByteArrayView(pToken->lexeme).first(shown)) + "\"";
    const qint64 leftOut = pToken->lexeme.size() - shown + pToken->leftOut;
    if (leftOut > 0)
        pOut += " <span class=\"note\">[" + QByteArray::number(leftOut) + " more bytes]</span>";
}

// putStreams sets both token streams side by side, a row a token.
void putStreams(QByteArray &pOut, const PageFailure &pFailure)
{
    pOut += "<table class=\"streams\">\n<tr><th class=\"n\">#</th><th>";
    putText(pOut, encodeName(pFailure.expected.label), false);
    pOut += "</th><th>";
    putText(pOut, encodeName(pFailure.actual.label), false);
    pOut += "</th></tr>\n";
    const qsizetype rows = qMax(pFailure.expected.tokens.size(), pFailure.actual.tokens.size());
    for (qsizetype row = 0; row < rows; ++row) {
        const PageToken *const expected =
            row < pFailure.expected.tokens.size() ? &pFailure.expected.tokens[row] : nullptr;
        const PageToken *const actual = row < pFailure.actual.tokens.size() ? &pFailure.actual.tokens[row] : nullptr;
        const qint64 number = pFailure.first + row;
        const bool same = expected && actual && sameToken(*expected, *actual);
        // The first difference is marked by its number, not by sameToken, because two lines may
        // differ only in bytes that were not kept.
        pOut += number == pFailure.difference ? "<tr class=\"first\">" : same ? "<tr>" : "<tr class=\"differs\">";
        pOut += "<td class=\"n\">" + QByteArray::number(number) + "</td><td>";
        putToken(pOut, expected);
        pOut += "</td><td>";
        putToken(pOut, actual);
        pOut += "</td></tr>\n";
    }
    if (pFailure.expected.more || pFailure.actual.more)
        pOut += "<tr><td class=\"n\"></td><td colspan=\"2\" class=\"note\">more tokens follow</td></tr>\n";
    pOut += "</table>\n";
}

// putDetails writes the report's lines under the case, the diff's removed
// and added lines marked. They are escaped already but for what a page
// must show apart.
void putDetails(QByteArray &pOut, const QList<QByteArray> &pDetails)
{
    pOut += "<pre class=\"diff\">";
    const QByteArray indent(DETAIL_INDENT);
    for (const QByteArray &line : pDetails) {
        // The indent goes first, so that the diff's own mark is the first character to be tested.
        const QByteArrayView body = line.startsWith(indent) ? QByteArrayView(line).sliced(indent.size()) : line;
        // Headers are told apart before the single marks, as they begin with the same characters
        // and would be coloured as removed or added lines.
        const bool header = body.startsWith("---") || body.startsWith("+++");
        const char *const mark = header                 ? nullptr
                                 : body.startsWith('-') ? "del"
                                 : body.startsWith('+') ? "ins"
                                                        : nullptr;
        if (mark)
            pOut += QByteArray("<span class=\"") + mark + "\">";
        putText(pOut, body, false);
        if (mark)
            pOut += "</span>";
        pOut += '\n';
    }
    pOut += "</pre>\n";
}

void putFailure(QByteArray &pOut, const PageFailure &pFailure, int pNumber)
{
    // The id is what pageHtml's table of kinds links to, so both must count from 1 in the order of
    // the failures.
    pOut += "<section class=\"failure\" id=\"failure-" + QByteArray::number(pNumber) + "\">\n<h2>FAIL ";
    putText(pOut, encodeName(pFailure.title), false);
    pOut += "</h2>\n";
    if (!pFailure.signature.isEmpty()) {
        pOut += "<p class=\"signature\">";
        putText(pOut, encodeName(pFailure.signature), false);
        pOut += "</p>\n";
    }
    pOut += "<h3>Input</h3>\n<p class=\"note\">" + QByteArray::number(pFailure.inputSize)
            + (pFailure.inputSize == 1 ? " byte" : " bytes");
    // Places are told from 1: a window from offset 0 with 200 bytes reads "bytes 1 to 200".
    if (pFailure.input.size() < pFailure.inputSize)
        pOut += "; bytes " + QByteArray::number(pFailure.inputFrom + 1) + " to "
                + QByteArray::number(pFailure.inputFrom + pFailure.input.size())
                + " shown, around the first difference";
    pOut += "</p>\n<pre class=\"input\">";
    putText(pOut, pFailure.input, true, true);
    pOut += "</pre>\n";
    // Without a comparison there are no tokens, and no numbers of a first token or difference, to
    // draw from.
    if (pFailure.compared) {
        pOut += "<h3>Where each side cut it</h3>\n<p class=\"note\">Each token is a box from its first "
                "character; tokens that the other side has not at the same place, of the same kind and "
                "position, are marked. From token "
                + QByteArray::number(pFailure.first) + "; the first difference is token "
                + QByteArray::number(pFailure.difference) + ".</p>\n";
        putCuts(pOut, pFailure);
        pOut += "<h3>The token streams</h3>\n";
        putStreams(pOut, pFailure);
    }
    pOut += "<h3>Report</h3>\n";
    putDetails(pOut, pFailure.details);
    pOut += "</section>\n";
}

} // namespace

// Reads both dumps in step until a line differs, then gathers the tokens around it. False means
// that no difference was found or that a source failed. pLexemeBytes is set only on true: the
// lexeme bytes of all lines before the difference, which addCase uses as the place in the input.
bool compareForPage(DumpSource &pExpected, DumpSource &pActual, PageFailure &pFailure, qint64 &pLexemeBytes)
{
    // Line number N of tokendump's side at ring[N % KEPT]: the equal lines
    // just before the current one, which are both sides', and the current.
    constexpr qint64 KEPT = PAGE_TOKENS_AROUND + 1;
    std::array<DumpLine, std::size_t(KEPT)> ring;
    qint64 number = 1;
    qint64 lexemes = 0;
    DumpLine expected;
    bool hasExpected = false;
    bool hasActual = false;
    for (;; ++number) {
        // Until nextLine overwrites it, this slot still holds line number - KEPT, so its lexeme
        // must be counted before the read.
        DumpLine &actual = ring[std::size_t(number % KEPT)];
        // The line this one takes the place of is no longer kept.
        if (number > KEPT)
            lexemes += lexemeBytes(actual);
        // Both sides are read before either result is tested, so the sources stay at the same
        // line.
        hasExpected = nextLine(pExpected, expected);
        hasActual = nextLine(pActual, actual);
        // This must come before the comparison: a source that failed gives no line either, and
        // would pass for a dump that ended early.
        if (!pExpected.errorString().isEmpty() || !pActual.errorString().isEmpty())
            return false;
        // Both ended at the same line without a difference, so there is nothing to show.
        if (!hasExpected && !hasActual)
            return false;
        if (!(hasExpected && hasActual && expected == actual))
            break;
    }
    const DumpLine &actual = ring[std::size_t(number % KEPT)];
    pFailure.compared = true;
    pFailure.difference = number;
    pFailure.first = qMax<qint64>(1, number - PAGE_TOKENS_AROUND);
    pFailure.expected.tokens.clear();
    pFailure.actual.tokens.clear();
    for (qint64 before = pFailure.first; before < number; ++before) {
        const DumpLine &line = ring[std::size_t(before % KEPT)];
        lexemes += lexemeBytes(line);
        pFailure.expected.tokens << tokenOf(line);
        pFailure.actual.tokens << tokenOf(line);
    }
    pLexemeBytes = lexemes;
    // A side that has ended adds nothing, so its list stops just before the difference;
    // pageSignature tells a missing or extra token by that.
    const auto rest = [](DumpSource &pSource, bool pHas, const DumpLine &pLine, PageSide &pSide) {
        if (!pHas)
            return;
        pSide.tokens << tokenOf(pLine);
        DumpLine line;
        for (int i = 0; i < PAGE_TOKENS_AROUND && nextLine(pSource, line); ++i)
            pSide.tokens << tokenOf(line);
        // One line is read beyond those shown, only to learn whether there is one.
        pSide.more = nextLine(pSource, line);
    };
    rest(pExpected, hasExpected, expected, pFailure.expected);
    rest(pActual, hasActual, actual, pFailure.actual);
    return true;
}

qint64 windowStart(qint64 pSize, qint64 pAround)
{
    if (pSize <= PAGE_INPUT_MOST)
        return 0;
    // A quarter of the window lies before pAround. If the window were 4000 bytes and the input
    // 10000, 5000 would give 4000, 500 would give 0 and 9800 would give 6000, the last full
    // window. The early return keeps the upper bound above 0.
    return qBound<qint64>(0, pAround - PAGE_INPUT_MOST / 4, pSize - PAGE_INPUT_MOST);
}

// For an input held in memory; addCase fills the same three fields from a file.
void inputWindow(PageFailure &pFailure, const QByteArray &pBytes, qint64 pAround)
{
    pFailure.inputSize = pBytes.size();
    pFailure.inputFrom = windowStart(pBytes.size(), pAround);
    pFailure.input = pBytes.mid(pFailure.inputFrom, PAGE_INPUT_MOST);
}

// Needs a failure that compareForPage has filled. The fields are tested in a fixed order and the
// first that differs gives the name, so a token wrong in both code and column counts under its
// code.
QString pageSignature(const PageFailure &pFailure)
{
    // The index of the differing token, the same in both lists because the equal tokens before it
    // are in both.
    const qint64 at = pFailure.difference - pFailure.first;
    const PageToken *const expected = at < pFailure.expected.tokens.size() ? &pFailure.expected.tokens[at] : nullptr;
    const PageToken *const actual = at < pFailure.actual.tokens.size() ? &pFailure.actual.tokens[at] : nullptr;
    if (!expected)
        return QStringLiteral("token extra");
    if (!actual)
        return QStringLiteral("token missing");
    if (!expected->tokenLine || !actual->tokenLine)
        return QStringLiteral("a line that is no token line");
    // The kind is named as tokendump's side has it, also where the names differ.
    const QString kind = QString::fromUtf8(actual->name);
    const QString of = QStringLiteral(" of a ") + kind;
    if (expected->code != actual->code)
        return QStringLiteral("code") + of;
    if (expected->name != actual->name)
        return QStringLiteral("name") + of;
    if (expected->line != actual->line)
        return QStringLiteral("line") + of;
    if (expected->column != actual->column)
        return QStringLiteral("column") + of;
    // What is left when all else agrees, including a difference in bytes that were not kept.
    return QStringLiteral("lexeme") + of;
}

bool full(const ReportPage &pPage)
{
    return pPage.failures.size() >= PAGE_FAILURES_MOST;
}

// Beyond PAGE_FAILURES_MOST a failure is only counted, which bounds the page's size; pageHtml
// tells the number.
void addFailure(ReportPage &pPage, PageFailure pFailure)
{
    if (full(pPage)) {
        ++pPage.untold;
        return;
    }
    pPage.failures << std::move(pFailure);
}

void addCase(ReportPage &pPage, const TestCase &pCase, const Verdict &pVerdict)
{
    PageFailure failure;
    failure.title = pCase.input;
    failure.details = pVerdict.details;
    failure.expected.label = QStringLiteral("expected");
    failure.actual.label = QStringLiteral("tokendump");
    QFile input;
    QString error;
    qint64 lexemes = 0;
    // A table's lines are no token lines: the report's lines say it all.
    if (pVerdict.kind == Verdict::Kind::Differs && !pCase.table) {
        // Declared before the source that reads it, so it is destroyed after it: the source does
        // not own the device.
        QFile file;
        if (openRegularNamed(file, pCase.expected, error)) {
            DumpSource expected;
            expected.openDump(&file);
            DumpSource actual;
            // tokendump's side is dumped anew from the input here, not taken from the verdict.
            actual.openInput(pCase.input);
            compareForPage(expected, actual, failure, lexemes);
        }
        failure.signature = failure.compared ? pageSignature(failure) : QString();
    } else if (pVerdict.details.value(0).contains("no expected dump")) {
        failure.signature = QStringLiteral("no expected dump");
    } else {
        failure.signature = QStringLiteral("not compared");
    }
    // Reached when the expected dump could not be opened or the second comparison found no
    // difference or failed.
    if (failure.signature.isEmpty())
        failure.signature = QStringLiteral("dumps differ");
    // Only the window is read of a large input.
    if (openRegularNamed(input, pCase.input, error)) {
        failure.inputSize = input.size();
        // Without a comparison the lexeme count is still 0, so the window starts at the beginning
        // of the input.
        failure.inputFrom = windowStart(failure.inputSize, lexemes);
        if (input.seek(failure.inputFrom))
            failure.input = input.read(PAGE_INPUT_MOST);
    }
    // Every case is counted under its kind, even when the page is full and its section is dropped.
    const auto known = std::find_if(pPage.signatures.begin(), pPage.signatures.end(),
                                    [&](const PageSignature &pKind) { return pKind.signature == failure.signature; });
    if (known == pPage.signatures.end())
        pPage.signatures << PageSignature{failure.signature, 1, pCase.input};
    else
        ++known->count;
    // The move comes last, since the search and the new entry above still read the signature.
    addFailure(pPage, std::move(failure));
}

QByteArray pageHtml(const ReportPage &pPage)
{
    QByteArray out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    putText(out, encodeName(pPage.heading), false);
    out += " \xE2\x80\x94 report</title>\n";
    putStyle(out);
    out += "</head>\n<body>\n<h1>";
    putText(out, encodeName(pPage.heading), false);
    out += "</h1>\n";
    for (const QString &line : pPage.summary) {
        out += "<p class=\"summary\">";
        putText(out, encodeName(line), false);
        out += "</p>\n";
    }
    if (!pPage.signatures.isEmpty()) {
        out += "<h2>Failures by kind</h2>\n<table class=\"signatures\">\n"
               "<tr><th>Kind of failure</th><th>Cases</th><th>First</th></tr>\n";
        for (const PageSignature &kind : pPage.signatures) {
            out += "<tr><td>";
            putText(out, encodeName(kind.signature), false);
            out += "</td><td class=\"count\">" + QByteArray::number(kind.count) + "</td><td>";
            // The first case of a kind may have no section, when the page was already full; it is
            // then named without a link.
            const auto told = std::find_if(pPage.failures.begin(), pPage.failures.end(),
                                           [&](const PageFailure &pFailure) { return pFailure.title == kind.first; });
            if (told != pPage.failures.end())
                out += "<a href=\"#failure-" + QByteArray::number(told - pPage.failures.begin() + 1) + "\">";
            putText(out, encodeName(kind.first), false);
            if (told != pPage.failures.end())
                out += "</a>";
            out += "</td></tr>\n";
        }
        out += "</table>\n";
    }
    for (qsizetype i = 0; i < pPage.failures.size(); ++i)
        putFailure(out, pPage.failures[i], int(i + 1));
    if (pPage.untold > 0)
        out += "<p class=\"note\">" + QByteArray::number(pPage.untold)
               + " more failing cases are counted above but not shown: the text report lists them.</p>\n";
    out += "</body>\n</html>\n";
    return out;
}

// An empty result means success. Each step runs only if the one before it succeeded, so commit is
// never reached after a failed write.
QString writePage(const QString &pPath, const ReportPage &pPage)
{
    SafeFile file(pPath);
    if (!file.open() || !file.write(pageHtml(pPage)) || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(shownName(pPath), file.errorString());
    return QString();
}

QString writeTestPage(const TestSettings &pSettings, int pPassed, int pFailed, ReportPage &pPage)
{
    pPage.heading = QStringLiteral("tokendump --test ") + pSettings.paths.join(u' ');
    // Put in front, so that the counts stand above the lines the caller has gathered. This changes
    // pPage, so a second call would add them again.
    pPage.summary.prepend(QStringLiteral("%1 passed, %2 failed").arg(pPassed).arg(pFailed));
    // A run cut short says so on the page, since its counts cover only the cases that ran.
    if (StopSignal::caught() != 0)
        pPage.summary << QStringLiteral("stopped by signal %1: the cases after the last one told did not run")
                             .arg(StopSignal::caught());
    return writePage(pSettings.html, pPage);
}
