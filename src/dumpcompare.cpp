#include "dumpcompare.h"

#include "token.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

DumpSource::DumpSource()
    : mLexer()
    , mDumped()
    , mSink(&mDumped)
    , mOut()
    , mWriter()
    , mDevice(nullptr)
    , mPending()
    , mNext(0)
    , mPastFirstLine(false)
    , mScan(0)
    , mAtEnd(true)
    , mError()
{
}

DumpSource::~DumpSource() = default;

void DumpSource::openInput(const QString &pPath)
{
    mLexer = std::make_unique<Lexer>();
    mLexer->init(pPath);
    mSink.open(QIODevice::WriteOnly);
    mOut = std::make_unique<Output>(&mSink);
    mWriter = std::make_unique<TextWriter>(*mOut);
    mWriter->begin(pPath);
    mError = mLexer->getInputError();
    mAtEnd = !mError.isEmpty();
}

void DumpSource::openDump(QIODevice *pDevice)
{
    mDevice = pDevice;
    mAtEnd = false;
    if (!pDevice->isReadable()) {
        mError = pDevice->errorString();
        mAtEnd = true;
    }
}

QString DumpSource::errorString() const
{
    return mError;
}

bool DumpSource::nextLine(QByteArrayView &pLine)
{
    qsizetype length = 0;
    while (!findLineEnd(length)) {
        if (!fill()) {
            // The last line lacks its end; what there is of it is a line.
            length = mPending.size() - mNext;
            if (length == 0)
                return false;
            break;
        }
    }
    pLine = QByteArrayView(mPending.constData() + mNext, length);
    mNext += length;
    mPastFirstLine = false;
    mScan = 0;
    return true;
}

bool DumpSource::findLineEnd(qsizetype &pEnd)
{
    static constexpr std::string_view LEXEME("Lexeme[");
    const char *const line = mPending.constData() + mNext;
    const qsizetype size = mPending.size() - mNext;
    if (!mPastFirstLine) {
        const auto *feed = static_cast<const char *>(std::memchr(line + mScan, '\n', std::size_t(size - mScan)));
        if (!feed) {
            mScan = size;
            return false;
        }
        const qsizetype firstEnd = feed - line;
        // The standard library's search: the toolkit's took a third of the
        // whole run on lines this short.
        const std::size_t found = std::string_view(line, std::size_t(firstEnd)).find(LEXEME);
        const qsizetype lexeme = found == std::string_view::npos ? -1 : qsizetype(found);
        // No token line, or one whose "]\n" closes it here: the common case.
        // The lexeme has at least one character, so "Lexeme[]\n" is the
        // start of a lexeme "]\n...", not an empty one.
        const qsizetype closing = lexeme + qsizetype(LEXEME.size()) + 1;
        if (lexeme < 0 || (firstEnd - 1 >= closing && line[firstEnd - 1] == ']')) {
            pEnd = firstEnd + 1;
            return true;
        }
        mPastFirstLine = true;
        mScan = firstEnd + 1;
    }
    // The lexeme holds line feeds: the line goes on to a "]\n".
    for (;;) {
        const auto *feed = static_cast<const char *>(std::memchr(line + mScan, '\n', std::size_t(size - mScan)));
        if (!feed) {
            mScan = size;
            return false;
        }
        const qsizetype at = feed - line;
        if (line[at - 1] == ']') {
            pEnd = at + 1;
            return true;
        }
        mScan = at + 1;
    }
}

bool DumpSource::fill()
{
    if (mAtEnd)
        return false;
    if (mNext > 0) {
        mPending.remove(0, mNext);
        mNext = 0;
    }
    const qsizetype before = mPending.size();
    while (mPending.size() == before && !mAtEnd) {
        if (mLexer)
            dumpBlock();
        else
            readBlock();
    }
    return mPending.size() > before;
}

void DumpSource::dumpBlock()
{
    // The writer hands its block over once it holds BLOCK_SIZE bytes.
    while (mDumped.isEmpty()) {
        const int code = mLexer->getNextToken();
        if (endsInput(code)) {
            mError = mLexer->getInputError();
            mWriter->end();
            mOut->flush();
            mAtEnd = true;
            break;
        }
        mWriter->token(lastToken(*mLexer, code));
    }
    mPending += mDumped;
    // The array keeps its room for the next block.
    mDumped.resize(0);
    mSink.seek(0);
}

void DumpSource::readBlock()
{
    const qsizetype before = mPending.size();
    mPending.resize(before + BLOCK_SIZE);
    const qint64 got = mDevice->read(mPending.data() + before, BLOCK_SIZE);
    mPending.resize(before + qsizetype(std::max<qint64>(got, 0)));
    if (got < 0) {
        mError = mDevice->errorString();
        mAtEnd = true;
    } else if (got == 0 && (!mDevice->isSequential() || !mDevice->waitForReadyRead(-1))) {
        mAtEnd = true;
    }
}

namespace {

// Lines of context around each change in the diff.
constexpr int CONTEXT = 3;
// Lines of the diff shown, its own two header lines included.
constexpr qsizetype DIFF_SHOWN = 40;
// Lines of each dump looked through, beyond a change, for where the two
// meet again. A longer run of changes shows as lines removed, then added.
constexpr std::size_t WINDOW = 100;
// Bytes of one token line shown; a longer one is cut, saying by how much.
constexpr qsizetype SHOWN_BYTES = 1000;

// Line is a token line as the diff keeps it: enough to tell it from
// another and to show it.
struct Line
{
    std::size_t hash = 0;                       // of all its bytes
    qsizetype size = 0;                         // all its bytes, line feed included
    QByteArray head;                            // its first bytes, at most SHOWN_BYTES, without the line feed
    qsizetype cut = 0;                          // bytes after head, line feed aside
    bool ended = false;                         // it ends in a line feed
};

void keep(QByteArrayView pLine, Line &pKept, bool pHash)
{
    pKept.ended = pLine.endsWith('\n');
    const QByteArrayView text = pKept.ended ? pLine.chopped(1) : pLine;
    const qsizetype shown = std::min(text.size(), SHOWN_BYTES);
    // resize keeps the array's room: lines kept one after another cost
    // one copy each.
    pKept.head.resize(shown);
    std::memcpy(pKept.head.data(), text.data(), std::size_t(shown));
    pKept.cut = text.size() - shown;
    pKept.size = pLine.size();
    pKept.hash = pHash ? qHash(pLine) : 0;
}

Line kept(QByteArrayView pLine)
{
    Line line;
    keep(pLine, line, true);
    return line;
}

bool same(const Line &pA, const Line &pB)
{
    return pA.hash == pB.hash && pA.size == pB.size && pA.head == pB.head;
}

QByteArray shown(const Line &pLine)
{
    QByteArray text = escapeForReport(pLine.head);
    if (pLine.cut > 0)
        text += " [" + QByteArray::number(pLine.cut) + " more bytes]";
    return text;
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

Position positionOf(QByteArrayView pLine)
{
    Position position;
    const qsizetype lexeme = pLine.indexOf("\t Lexeme[");
    if (!pLine.startsWith("TOKEN [") || lexeme < 0)
        return position;
    const QByteArrayView head = pLine.first(lexeme + 1);
    position.known = numberAfter(head, "]\tLINE NUMBER[", position.line)
        && numberAfter(head, "]\tCHAR NUMBER [", position.column);
    return position;
}

QByteArray where(const Position &pPosition)
{
    return "line " + QByteArray::number(pPosition.line) + ", column " + QByteArray::number(pPosition.column);
}

// UnifiedDiff puts together a unified diff of two dumps from their lines
// as they come, keeping only what it will show: its first DIFF_SHOWN lines.
// Lines are counted from 1 on each side.
class UnifiedDiff
{
public:
    UnifiedDiff(const QString &pExpectedLabel, const QString &pActualLabel, qint64 pFirstLine);

    void common(const Line &pLine);
    void removed(const Line &pLine);
    void added(const Line &pLine);
    // finish closes the last hunk and returns the diff's lines, indented,
    // with a note of how many more there are than are shown.
    QList<QByteArray> finish();

private:
    void change(char pMark, const Line &pLine);
    void bodyLine(char pMark, const Line &pLine);
    void closeHunk(std::size_t pTrailing);
    static QByteArray range(qint64 pStart, qint64 pCount);

    QList<QByteArray> mShown;                   // the diff's lines as shown
    qint64 mTotal;                              // every line of the diff, shown or not
    qint64 mNextA;                              // number of the next expected line
    qint64 mNextB;                              // number of the next actual line
    std::deque<Line> mBefore;                   // the last common lines outside a hunk
    std::deque<Line> mTrail;                    // common lines since the last change of the open hunk
    bool mOpen;                                 // a hunk is open
    qint64 mStartA;                             // the open hunk's first expected line
    qint64 mStartB;                             // its first actual line
    qint64 mCountA;                             // its expected lines so far
    qint64 mCountB;                             // its actual lines so far
    QList<QByteArray> mBody;                    // what of its body can still be shown
    qint64 mBodyLines;                          // its body's lines, shown or not
};

UnifiedDiff::UnifiedDiff(const QString &pExpectedLabel, const QString &pActualLabel, qint64 pFirstLine)
    : mShown({detail("--- " + escapeForReport(pExpectedLabel.toUtf8())),
              detail("+++ " + escapeForReport(pActualLabel.toUtf8()))})
    , mTotal(2)
    , mNextA(pFirstLine)
    , mNextB(pFirstLine)
    , mBefore()
    , mTrail()
    , mOpen(false)
    , mStartA(0)
    , mStartB(0)
    , mCountA(0)
    , mCountB(0)
    , mBody()
    , mBodyLines(0)
{
}

void UnifiedDiff::common(const Line &pLine)
{
    ++mNextA;
    ++mNextB;
    if (!mOpen) {
        mBefore.push_back(pLine);
        if (mBefore.size() > std::size_t(CONTEXT))
            mBefore.pop_front();
        return;
    }
    mTrail.push_back(pLine);
    // More common lines than two contexts: the hunk ends, and the last of
    // them may lead the next one.
    if (mTrail.size() > std::size_t(2 * CONTEXT)) {
        closeHunk(CONTEXT);
        mBefore.assign(mTrail.end() - CONTEXT, mTrail.end());
        mTrail.clear();
    }
}

void UnifiedDiff::removed(const Line &pLine)
{
    change('-', pLine);
    ++mCountA;
    ++mNextA;
}

void UnifiedDiff::added(const Line &pLine)
{
    change('+', pLine);
    ++mCountB;
    ++mNextB;
}

void UnifiedDiff::change(char pMark, const Line &pLine)
{
    if (!mOpen) {
        mOpen = true;
        mStartA = mNextA - qint64(mBefore.size());
        mStartB = mNextB - qint64(mBefore.size());
        mCountA = 0;
        mCountB = 0;
        mBody.clear();
        mBodyLines = 0;
        mTrail = std::move(mBefore);
        mBefore.clear();
    }
    for (const Line &line : mTrail) {
        bodyLine(' ', line);
        ++mCountA;
        ++mCountB;
    }
    mTrail.clear();
    bodyLine(pMark, pLine);
}

void UnifiedDiff::bodyLine(char pMark, const Line &pLine)
{
    // The hunk's header goes before its body once it is closed.
    const auto store = [&](const QByteArray &pText) {
        if (mShown.size() + 1 + mBody.size() < DIFF_SHOWN)
            mBody << pText;
        ++mBodyLines;
    };
    store(detail(pMark + shown(pLine)));
    if (!pLine.ended)
        store(detail("\\ No newline at end of file"));
}

void UnifiedDiff::closeHunk(std::size_t pTrailing)
{
    for (std::size_t i = 0; i < pTrailing && i < mTrail.size(); ++i) {
        bodyLine(' ', mTrail[i]);
        ++mCountA;
        ++mCountB;
    }
    if (mShown.size() < DIFF_SHOWN) {
        mShown << detail("@@ -" + range(mStartA, mCountA) + " +" + range(mStartB, mCountB) + " @@");
        for (const QByteArray &line : std::as_const(mBody)) {
            if (mShown.size() == DIFF_SHOWN)
                break;
            mShown << line;
        }
    }
    mTotal += 1 + mBodyLines;
    mOpen = false;
}

QByteArray UnifiedDiff::range(qint64 pStart, qint64 pCount)
{
    // An empty range names the line before it, as diff does.
    if (pCount == 0)
        return QByteArray::number(pStart - 1) + ",0";
    if (pCount == 1)
        return QByteArray::number(pStart);
    return QByteArray::number(pStart) + ',' + QByteArray::number(pCount);
}

QList<QByteArray> UnifiedDiff::finish()
{
    if (mOpen)
        closeHunk(CONTEXT);
    QList<QByteArray> lines = std::move(mShown);
    if (const qint64 more = mTotal - lines.size(); more > 0)
        lines << detail("... " + QByteArray::number(more) + (more == 1 ? " more line" : " more lines")
                        + " of the diff");
    return lines;
}

// meetAgain finds where two runs of lines, each starting with a change,
// meet again: the fewest lines of both to pass over, pSkipA of pA and pSkipB
// of pB, before a line they share. All of both when they share none.
void meetAgain(const std::deque<Line> &pA, const std::deque<Line> &pB, std::size_t &pSkipA, std::size_t &pSkipB)
{
    pSkipA = pA.size();
    pSkipB = pB.size();
    // Near matches first, which are the usual: a token more or less, one
    // that differs.
    constexpr std::size_t NEAR = 8;
    for (std::size_t skipped = 1; skipped <= NEAR; ++skipped) {
        for (std::size_t a = 0; a <= skipped; ++a) {
            const std::size_t b = skipped - a;
            if (a < pA.size() && b < pB.size() && same(pA[a], pB[b])) {
                pSkipA = a;
                pSkipB = b;
                return;
            }
        }
    }
    // Then the first of each line of pB, by its hash.
    QHash<std::size_t, std::size_t> firstInB;
    for (std::size_t b = pB.size(); b-- > 0;)
        firstInB.insert(pB[b].hash, b);
    for (std::size_t a = 0; a < pA.size() && a < pSkipA + pSkipB; ++a) {
        const auto found = firstInB.constFind(pA[a].hash);
        if (found != firstInB.cend() && same(pA[a], pB[*found]) && a + *found < pSkipA + pSkipB) {
            pSkipA = a;
            pSkipB = *found;
        }
    }
}

// firstDifference says which token differs first, where it starts, and
// what each side has there.
QList<QByteArray> firstDifference(qint64 pNumber, const QByteArrayView *pExpected, const QByteArrayView *pActual,
                                  const QString &pExpectedLabel, const QString &pActualLabel)
{
    const QByteArray expectedLabel = escapeForReport(pExpectedLabel.toUtf8());
    const QByteArray actualLabel = escapeForReport(pActualLabel.toUtf8());
    const Position expected = pExpected ? positionOf(*pExpected) : Position();
    const Position actual = pActual ? positionOf(*pActual) : Position();

    QByteArray first = "token " + QByteArray::number(pNumber) + " differs";
    if (expected.known && actual.known && (expected.line != actual.line || expected.column != actual.column))
        first += ": " + expectedLabel + " at " + where(expected) + ", " + actualLabel + " at " + where(actual);
    else if (expected.known || actual.known)
        first += ", at " + where(expected.known ? expected : actual);

    const qsizetype width = std::max(expectedLabel.size(), actualLabel.size()) + 1;
    const auto side = [&](const QByteArray &pLabel, const QByteArrayView *pLine) {
        QByteArray text = (pLabel + ':').leftJustified(width + 1);
        return text + (pLine ? shown(kept(*pLine)) : QByteArray("(none: the dump has ended)"));
    };
    return {detail(first), detail(side(expectedLabel, pExpected)), detail(side(actualLabel, pActual))};
}

} // namespace

DumpComparison compareDumps(DumpSource &pExpected, DumpSource &pActual, const QString &pExpectedLabel,
                            const QString &pActualLabel)
{
    DumpComparison result;
    QByteArrayView a;
    QByteArrayView b;
    bool hasA = pExpected.nextLine(a);
    bool hasB = pActual.nextLine(b);

    // The lines both share, up to the first difference: only the last few
    // are kept, as the diff's context.
    Line recent[CONTEXT];
    qint64 number = 1;
    while (hasA && hasB && a == b) {
        keep(a, recent[number % CONTEXT], false);
        ++number;
        hasA = pExpected.nextLine(a);
        hasB = pActual.nextLine(b);
    }
    if (!hasA && !hasB)
        return result;

    result.equal = false;
    result.details = firstDifference(number, hasA ? &a : nullptr, hasB ? &b : nullptr, pExpectedLabel,
                                     pActualLabel);

    const qint64 before = std::min<qint64>(number - 1, CONTEXT);
    UnifiedDiff diff(pExpectedLabel, pActualLabel, number - before);
    for (qint64 n = number - before; n < number; ++n)
        diff.common(recent[n % CONTEXT]);

    // From here both dumps go through a window of lines, to line up what
    // follows a change.
    std::deque<Line> windowA;
    std::deque<Line> windowB;
    for (;;) {
        for (; hasA && windowA.size() < WINDOW; hasA = pExpected.nextLine(a))
            windowA.push_back(kept(a));
        for (; hasB && windowB.size() < WINDOW; hasB = pActual.nextLine(b))
            windowB.push_back(kept(b));
        if (windowA.empty() && windowB.empty())
            break;
        if (!windowA.empty() && !windowB.empty() && same(windowA.front(), windowB.front())) {
            diff.common(windowA.front());
            windowA.pop_front();
            windowB.pop_front();
            continue;
        }
        std::size_t skipA = 0;
        std::size_t skipB = 0;
        meetAgain(windowA, windowB, skipA, skipB);
        for (; skipA > 0; --skipA) {
            diff.removed(windowA.front());
            windowA.pop_front();
        }
        for (; skipB > 0; --skipB) {
            diff.added(windowB.front());
            windowB.pop_front();
        }
    }
    result.details += diff.finish();
    return result;
}

QByteArray escapeForReport(QByteArrayView pText)
{
    static constexpr char HEX[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(pText.size() + 8);
    const auto *const bytes = reinterpret_cast<const unsigned char *>(pText.data());
    const qsizetype size = pText.size();
    const auto continues = [&](qsizetype pAt, unsigned char pLow, unsigned char pHigh) {
        return pAt < size && bytes[pAt] >= pLow && bytes[pAt] <= pHigh;
    };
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
                out += QByteArray("\\x") + HEX[c >> 4] + HEX[c & 0xF];
            else
                out += char(c);
            ++i;
            continue;
        }
        // How long a well-formed UTF-8 sequence led by c is, 0 for none.
        qsizetype length = 0;
        if (c >= 0xC2 && c <= 0xDF && continues(i + 1, 0x80, 0xBF))
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF
                 && continues(i + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF)
                 && continues(i + 2, 0x80, 0xBF))
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4
                 && continues(i + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF)
                 && continues(i + 2, 0x80, 0xBF) && continues(i + 3, 0x80, 0xBF))
            length = 4;
        if (length == 0) {
            out += QByteArray("\\x") + HEX[c >> 4] + HEX[c & 0xF];
            ++i;
        } else if (c == 0xC2 && bytes[i + 1] < 0xA0) {
            // U+0080..U+009F, the second block of control characters.
            out += QByteArray("\\u00") + HEX[bytes[i + 1] >> 4] + HEX[bytes[i + 1] & 0xF];
            i += 2;
        } else {
            out.append(pText.data() + i, length);
            i += length;
        }
    }
    return out;
}
