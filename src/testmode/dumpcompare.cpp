// The comparison of two dumps piece by piece, and the report of their first
// difference and diff.

#include "dumpcompare.h"

#include "hexescape.h"
#include "linediff.h"

#include <tokendump/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// utf8Code3 is the character of the three bytes of UTF-8 at pBytes.
char32_t utf8Code3(const unsigned char *pBytes)
{
    return (char32_t(pBytes[0] & 0x0F) << 12) | (char32_t(pBytes[1] & 0x3F) << 6) | char32_t(pBytes[2] & 0x3F);
}

// isBidiControl is true for the characters that change the direction of
// the text after them: U+202A..U+202E and U+2066..U+2069.
bool isBidiControl(char32_t pCode)
{
    return (pCode >= 0x202A && pCode <= 0x202E) || (pCode >= 0x2066 && pCode <= 0x2069);
}

// Bytes of a line that differs past its head shown before its first
// difference, when it has them.
constexpr qsizetype WINDOW_BEFORE = 40;

// grouped is pNumber with its thousands apart: 4,000.
QByteArray grouped(qint64 pNumber)
{
    QByteArray text = QByteArray::number(pNumber);
    for (qsizetype at = text.size() - 3; at > 0; at -= 3)
        text.insert(at, ',');
    return text;
}

QByteArray shown(const Line &pLine)
{
    if (pLine.windowFrom == 0) {
        QByteArray text = escapeForReport(pLine.head);
        if (pLine.cut > 0)
            text += " [" + QByteArray::number(pLine.cut) + " more bytes]";
        return text;
    }
    // Counted from 1, as columns are.
    QByteArray text = "\xE2\x80\xA6 (from byte " + grouped(pLine.windowFrom + 1) + ") " + escapeForReport(pLine.window);
    const qsizetype after = pLine.size - (pLine.ended ? 1 : 0) - pLine.windowFrom - pLine.window.size();
    if (after > 0)
        text += " [" + QByteArray::number(after) + " more bytes]";
    return text;
}

// setWindow gives pLine, whose first pSame bytes the other side's line
// shares, the window around its first difference, from pBefore (the last
// bytes both share) and pRest (its first bytes after them), when the
// difference lies past what its head shows.
void setWindow(Line &pLine, qsizetype pSame, const QByteArray &pBefore, const QByteArray &pRest)
{
    if (pSame < Line::HEAD_MOST)
        return;
    qsizetype from = pSame - pBefore.size();
    QByteArray window = pBefore + pRest;
    // Not from within a character.
    qsizetype skip = 0;
    while (skip < 3 && skip < window.size() && (uchar(window[skip]) & 0xC0) == 0x80)
        ++skip;
    window.remove(0, skip);
    from += skip;
    const qsizetype text = pLine.size - (pLine.ended ? 1 : 0);
    window.truncate(std::min(Line::HEAD_MOST, text - from));
    pLine.window = window;
    pLine.windowFrom = from;
}

QByteArray detail(const QByteArray &pText)
{
    return QByteArray(DETAIL_INDENT) + pText;
}

// Where a token line says its token starts.
struct Position
{
    bool known = false;
    int line = 0;
    int column = 0;
};

// numberAfter reads the decimal number that follows pKey in pLine, up to a
// ']'.
bool numberAfter(QByteArrayView pLine, QByteArrayView pKey, int &pNumber)
{
    const qsizetype at = pLine.indexOf(pKey);
    if (at < 0)
        return false;
    const char *const first = pLine.data() + at + pKey.size();
    const char *const last = pLine.data() + pLine.size();
    const auto [end, error] = std::from_chars(first, last, pNumber);
    return error == std::errc() && end != first && end != last && *end == ']';
}

// positionOf reads a line's position from its head, which holds it: all
// before the lexeme is short.
Position positionOf(const Line &pLine)
{
    Position position;
    const QByteArrayView text(pLine.head);
    const qsizetype lexeme = text.indexOf("\t Lexeme[");
    if (!text.startsWith("TOKEN [") || lexeme < 0)
        return position;
    const QByteArrayView head = text.first(lexeme + 1);
    position.known =
        numberAfter(head, "]\tLINE NUMBER[", position.line) && numberAfter(head, "]\tCHAR NUMBER [", position.column);
    return position;
}

QByteArray where(const Position &pPosition)
{
    return "line " + QByteArray::number(pPosition.line) + ", column " + QByteArray::number(pPosition.column);
}

// firstDifference says which token differs first, where it starts, and
// what each side has there.
QList<QByteArray> firstDifference(qint64 pNumber, const Line *pExpected, const Line *pActual,
                                  const QByteArray &pExpectedLabel, const QByteArray &pActualLabel)
{
    const Position expected = pExpected ? positionOf(*pExpected) : Position();
    const Position actual = pActual ? positionOf(*pActual) : Position();

    QByteArray first = "token " + QByteArray::number(pNumber) + " differs";
    if (expected.known && actual.known && (expected.line != actual.line || expected.column != actual.column))
        first += ": " + pExpectedLabel + " at " + where(expected) + ", " + pActualLabel + " at " + where(actual);
    else if (expected.known || actual.known)
        first += ", at " + where(expected.known ? expected : actual);

    const qsizetype width = std::max(pExpectedLabel.size(), pActualLabel.size()) + 1;
    const auto side = [&](const QByteArray &pLabel, const Line *pLine) {
        QByteArray text = (pLabel + ':').leftJustified(width + 1);
        return text + (pLine ? shown(*pLine) : QByteArray("(none: the dump has ended)"));
    };
    return {detail(first), detail(side(pExpectedLabel, pExpected)), detail(side(pActualLabel, pActual))};
}

// finishLine reads the rest of pSource's current line into pDigest: the
// line is whole once pEnded. pStart, when given, gets the rest's first
// bytes, a line's head at the most.
void finishLine(DumpSource &pSource, LineDigest &pDigest, bool &pEnded, QByteArray *pStart = nullptr)
{
    QByteArrayView piece;
    while (!pEnded && pSource.nextPiece(piece, pEnded)) {
        pDigest.add(piece);
        if (pStart && pStart->size() < Line::HEAD_MOST)
            pStart->append(piece.first(std::min(piece.size(), Line::HEAD_MOST - pStart->size())));
        pSource.take(piece.size());
    }
}

// nextLine reads pSource's next line in pieces, keeping its digest: false
// once the dump has ended.
bool nextLine(DumpSource &pSource, LineDigest &pDigest, Line &pLine)
{
    pDigest.clear();
    bool ended = false;
    finishLine(pSource, pDigest, ended);
    if (pDigest.bytes() == 0)
        return false;
    pLine = pDigest.line();
    return true;
}

} // namespace

DumpComparison compareDumps(DumpSource &pExpected, DumpSource &pActual, const QString &pExpectedLabel,
                            const QString &pActualLabel)
{
    DumpComparison result;
    // Both dumps go by in pieces as long as they agree, a line's at most,
    // so that no line is held whole: the common lines' digests are kept,
    // the last few for the diff's context and the current one for its
    // first change.
    constexpr int RING = LineDiff::CONTEXT + 1;
    std::array<LineDigest, RING> digests;
    std::array<bool, RING> digested{};
    int current = 0;
    qint64 number = 1;
    QByteArrayView a;
    QByteArrayView b;
    bool endsA = false;
    bool endsB = false;
    bool hasA = false;
    bool hasB = false;
    // The last bytes of the current line both have had, for a window
    // around a difference past the line's head.
    QByteArray recent;
    const auto lineDone = [&]() {
        recent.clear();
        digested[std::size_t(current)] = true;
        current = (current + 1) % RING;
        digests[std::size_t(current)].clear();
        ++number;
    };
    for (;;) {
        // Where both agree, a block at a time: the whole lines tokendump's
        // dump holds, the last few of them kept for the context.
        // The current line's pieces, if any, go on below.
        for (QByteArrayView held; digests[std::size_t(current)].bytes() == 0 && !(held = pActual.heldLines()).isEmpty()
                                  && pExpected.startsWith(held);) {
            qsizetype kept = 0;
            for (int back = LineDiff::CONTEXT - 1; back >= 0; --back) {
                const QByteArrayView line = pActual.heldLine(back);
                if (line.isEmpty())
                    continue;
                digests[std::size_t(current)].add(line);
                lineDone();
                ++kept;
            }
            pExpected.skipBytes(held.size());
            number += pActual.takeHeld() - kept;
        }
        // Then a line in pieces: one too long to be held whole, or the
        // first that differs.
        hasA = pExpected.nextPiece(a, endsA);
        hasB = pActual.nextPiece(b, endsB);
        if (!hasA || !hasB) {
            // Neither piece is taken: the line goes on on the side that has one.
            endsA = false;
            endsB = false;
            break;
        }
        const qsizetype both = std::min(a.size(), b.size());
        const auto differ = std::mismatch(a.begin(), a.begin() + both, b.begin());
        const qsizetype agreed = differ.first - a.begin();
        digests[std::size_t(current)].add(a.first(agreed));
        recent.append(a.first(agreed).last(std::min(agreed, WINDOW_BEFORE)));
        if (recent.size() > WINDOW_BEFORE)
            recent.remove(0, recent.size() - WINDOW_BEFORE);
        pExpected.take(agreed);
        pActual.take(agreed);
        endsA = endsA && agreed == a.size();
        endsB = endsB && agreed == b.size();
        if (agreed < both || endsA != endsB)
            break;
        if (endsB)
            lineDone();
    }
    LineDigest &common = digests[std::size_t(current)];
    // Both ended where they still agreed, if in a line without its end.
    if (!hasA && !hasB)
        return result;

    // The first differing line of each side: what both had of it, then its
    // own rest.
    LineDigest digestA = common;
    LineDigest digestB = common;
    hasA = hasA || common.bytes() > 0;
    hasB = hasB || common.bytes() > 0;
    QByteArray restA;
    QByteArray restB;
    finishLine(pExpected, digestA, endsA, &restA);
    finishLine(pActual, digestB, endsB, &restB);
    Line lineA = digestA.line();
    Line lineB = digestB.line();
    setWindow(lineA, common.bytes(), recent, restA);
    setWindow(lineB, common.bytes(), recent, restB);
    // Whether tokendump's line is its dump's last: the line after it is
    // read now, and handed to the diff first below.
    LineDigest scratchA;
    LineDigest scratchB;
    Line afterB;
    bool hasAfterB = hasB && nextLine(pActual, scratchB, afterB);

    // What a caller that tells kinds of difference apart reads.
    result.hasExpected = hasA;
    result.hasActual = hasB;
    if (hasA)
        result.expectedLine = lineA.head;
    if (hasB)
        result.actualLine = lineB.head;
    if (number > 1) {
        const std::size_t previous = std::size_t((current + RING - 1) % RING);
        if (digested[previous])
            result.lineBefore = digests[previous].line().head;
    }
    result.actualLast = hasB && !hasAfterB;
    result.number = number;

    const QByteArray expectedLabel = escapeForReport(pExpectedLabel.toUtf8());
    const QByteArray actualLabel = escapeForReport(pActualLabel.toUtf8());
    result.equal = false;
    result.details =
        firstDifference(number, hasA ? &lineA : nullptr, hasB ? &lineB : nullptr, expectedLabel, actualLabel);

    // The diff's context: the last lines both share.
    const int before = int(std::min<qint64>(number - 1, LineDiff::CONTEXT));
    LineDiff diff(expectedLabel, actualLabel, number - before, shown);
    for (int back = before; back >= 1; --back) {
        const std::size_t at = std::size_t((current + RING - back) % RING);
        if (digested[at])
            diff.common(digests[at].line());
    }

    // From here both dumps go through the diff's window a line at a time,
    // starting with the lines that differ.
    bool firstA = hasA;
    bool firstB = hasB;
    diff.run(
        [&](Line &pLine) {
            if (std::exchange(firstA, false)) {
                pLine = lineA;
                return true;
            }
            return hasA && nextLine(pExpected, scratchA, pLine);
        },
        [&](Line &pLine) {
            if (std::exchange(firstB, false)) {
                pLine = lineB;
                return true;
            }
            if (std::exchange(hasAfterB, false)) {
                pLine = afterB;
                return true;
            }
            return hasB && nextLine(pActual, scratchB, pLine);
        });
    for (const QByteArray &line : diff.finish())
        result.details << detail(line);
    return result;
}

QByteArray escapeForReport(QByteArrayView pText)
{
    QByteArray out;
    out.reserve(pText.size() + 8);
    const auto *const bytes = reinterpret_cast<const unsigned char *>(pText.data());
    const qsizetype size = pText.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7F)
                out += hexEscape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        const qsizetype length = utf8Length(pText.sliced(i));
        if (length == 0) {
            out += hexEscape(c);
            ++i;
        } else if (c == 0xC2 && bytes[i + 1] < 0xA0) {
            // U+0080..U+009F, the second block of control characters.
            out += hexEscape(bytes[i + 1], "\\u00");
            i += 2;
        } else if (const char32_t code = c == 0xE2 ? utf8Code3(bytes + i) : 0; isBidiControl(code)) {
            // An embedding, override or isolate would turn the rest of the
            // line round, so that it reads what it does not hold.
            out += hexEscape(uchar(code & 0xFF), "\\u20");
            i += 3;
        } else {
            out.append(pText.data() + i, length);
            i += length;
        }
    }
    return out;
}
