#include "dumpcompare.h"

#include "hexescape.h"
#include "names.h"
#include "token.h"

#include <tokendump/utf8.h>

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

DumpSource::DumpSource()
    : mInputFile()
    , mLexer()
    , mPending()
    , mSink(&mPending)
    , mOut()
    , mWriter()
    , mDevice(nullptr)
    , mNext(0)
    , mOwnEnds()
    , mOwnEndAt(0)
    , mHeldEnd(0)
    , mRecent{-1, -1, -1, -1}
    , mRecentAt(0)
    , mPastFirstLine(false)
    , mScan(0)
    , mAtEnd(true)
    , mError()
{
    static_assert(HISTORY == 4, "mRecent starts with HISTORY entries");
}

DumpSource::~DumpSource() = default;

void DumpSource::openInput(const QString &pPath, struct stat *pStatus)
{
    mLexer = std::make_unique<Lexer>();
    // By the name's exact bytes, as the dump mode opens its FILE.
    QString error;
    if (!(pStatus ? openRegularNamed(mInputFile, pPath, error, pStatus) : openNamed(mInputFile, pPath, error))) {
        mError = error;
        mAtEnd = true;
        return;
    }
    mLexer->init(&mInputFile);
    // The writer's blocks land in mPending itself, after what is there.
    mSink.open(QIODevice::WriteOnly);
    mOut = std::make_unique<Output>(&mSink);
    mWriter = std::make_unique<TextWriter>(*mOut);
    mWriter->begin();
    mWriter->beginFile(pPath, pPath);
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
    while (!(mLexer ? findOwnLineEnd(length) : findLineEnd(length))) {
        if (!fill()) {
            // The last line lacks its end; what there is of it is a line.
            length = mPending.size() - mNext;
            if (length == 0)
                return false;
            break;
        }
    }
    pLine = QByteArrayView(mPending.constData() + mNext, length);
    take(length);
    return true;
}

bool DumpSource::skipLine(QByteArrayView pLine)
{
    while (mPending.size() - mNext < pLine.size()) {
        if (!fill())
            return false;
    }
    if (std::memcmp(mPending.constData() + mNext, pLine.data(), std::size_t(pLine.size())) != 0)
        return false;
    take(pLine.size());
    return true;
}

void DumpSource::take(qsizetype pLength)
{
    mRecent[mRecentAt] = mNext;
    mRecentAt = (mRecentAt + 1) % HISTORY;
    mNext += pLength;
    mPastFirstLine = false;
    mScan = 0;
}

QByteArrayView DumpSource::heldLines()
{
    if (!mLexer)
        return QByteArrayView();
    while (mOwnEndAt == mOwnEnds.size() || mOwnEnds[mOwnEndAt] > mPending.size()) {
        if (!fill())
            return QByteArrayView();
    }
    // Only the last line or two can still be in the writer's block.
    mHeldEnd = mOwnEnds.size();
    while (mOwnEnds[mHeldEnd - 1] > mPending.size())
        --mHeldEnd;
    return QByteArrayView(mPending.constData() + mNext, mOwnEnds[mHeldEnd - 1] - mNext);
}

qsizetype DumpSource::takeHeld()
{
    const std::size_t count = mHeldEnd - mOwnEndAt;
    const std::size_t first = std::max(mOwnEndAt, mHeldEnd > std::size_t(HISTORY) ? mHeldEnd - HISTORY : 0);
    if (first > mOwnEndAt)
        mNext = mOwnEnds[first - 1];
    for (std::size_t i = first; i < mHeldEnd; ++i)
        take(mOwnEnds[i] - mNext);
    mOwnEndAt = mHeldEnd;
    return qsizetype(count);
}

bool DumpSource::startsWith(QByteArrayView pBytes)
{
    qsizetype agreed = 0;
    while (agreed < pBytes.size()) {
        const qsizetype held = mPending.size() - mNext - agreed;
        if (held == 0) {
            if (!fill())
                return false;
            continue;
        }
        const qsizetype piece = std::min(held, pBytes.size() - agreed);
        if (std::memcmp(mPending.constData() + mNext + agreed, pBytes.data() + agreed, std::size_t(piece)) != 0)
            return false;
        agreed += piece;
    }
    return true;
}

void DumpSource::skipBytes(qsizetype pCount)
{
    mNext += pCount;
    std::fill(std::begin(mRecent), std::end(mRecent), -1);
    mPastFirstLine = false;
    mScan = 0;
}

QByteArrayView DumpSource::recentLine(int pBack) const
{
    const int at = (mRecentAt + HISTORY - 1 - pBack) % HISTORY;
    if (pBack < 0 || pBack >= HISTORY || mRecent[at] < 0)
        return QByteArrayView();
    // Lines follow each other: each ends where the next starts.
    const qsizetype end = pBack == 0 ? mNext : mRecent[(at + 1) % HISTORY];
    return QByteArrayView(mPending.constData() + mRecent[at], end - mRecent[at]);
}

bool DumpSource::findOwnLineEnd(qsizetype &pEnd)
{
    // The writer's lines are known from how far it had written after each
    // token: no byte of them needs looking at.
    if (mOwnEndAt == mOwnEnds.size() || mOwnEnds[mOwnEndAt] > mPending.size())
        return false;
    pEnd = mOwnEnds[mOwnEndAt++] - mNext;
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
    // Drop what has been handed out, the recent lines aside.
    qsizetype keep = mNext;
    for (const qsizetype start : mRecent) {
        if (start >= 0)
            keep = std::min(keep, start);
    }
    // The bytes after keep move to the front, so that is done only when
    // they are few beside those dropped (or those are many): a block read
    // while most of the last one is still to come would otherwise be
    // copied twice.
    const qsizetype moved = mPending.size() - keep;
    if (keep > 0 && (moved <= keep / 8 || keep >= COMPACT_LEAST)) {
        mPending.remove(0, keep);
        mNext -= keep;
        for (qsizetype &start : mRecent) {
            if (start >= 0)
                start -= keep;
        }
        mOwnEnds.erase(mOwnEnds.begin(), mOwnEnds.begin() + std::ptrdiff_t(mOwnEndAt));
        mOwnEndAt = 0;
        for (qsizetype &end : mOwnEnds)
            end -= keep;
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
    // The writer appends a block to mPending once it holds BLOCK_SIZE
    // bytes: one copy of the dump on its way to the comparison.
    mSink.seek(mPending.size());
    const qsizetype before = mPending.size();
    constexpr int BATCH = 256;
    Token tokens[BATCH];
    while (mPending.size() == before) {
        const int got = mLexer->nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces);
        if (got == 0) {
            mError = mLexer->getInputError();
            mWriter->endFile();
            mWriter->end();
            mOut->flush();
            mAtEnd = true;
            break;
        }
        for (const Token *each = tokens; each != tokens + got; ++each) {
            mWriter->token(*each);
            // A line ends with a token's last piece.
            if (!each->more)
                mOwnEnds.push_back(mPending.size() + qsizetype(mOut->gathered()));
        }
    }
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

// Bytes of each first differing line kept for the caller.
constexpr qsizetype KEPT_BYTES = 4096;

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

// kept is pLine as the diff keeps it.
Line kept(QByteArrayView pLine)
{
    Line line;
    line.ended = pLine.endsWith('\n');
    const QByteArrayView text = line.ended ? pLine.chopped(1) : pLine;
    line.head = text.first(std::min(text.size(), SHOWN_BYTES)).toByteArray();
    line.cut = text.size() - line.head.size();
    line.size = pLine.size();
    line.hash = qHash(pLine);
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

    // Up to the first difference, each line of the actual dump is looked
    // for, whole, at the start of the rest of the expected one.
    qint64 number = 1;
    // Where both agree, a block at a time: the whole lines the actual dump
    // holds. The first that differs is then found a line at a time.
    for (QByteArrayView held = pActual.heldLines(); !held.isEmpty() && pExpected.startsWith(held);
         held = pActual.heldLines()) {
        pExpected.skipBytes(held.size());
        number += pActual.takeHeld();
    }
    bool hasB = pActual.nextLine(b);
    while (hasB && pExpected.skipLine(b)) {
        ++number;
        hasB = pActual.nextLine(b);
    }
    bool hasA = pExpected.nextLine(a);
    if (!hasA && !hasB)
        return result;

    result.equal = false;
    result.details = firstDifference(number, hasA ? &a : nullptr, hasB ? &b : nullptr, pExpectedLabel,
                                     pActualLabel);
    result.hasExpected = hasA;
    result.hasActual = hasB;
    if (hasA)
        result.expectedLine = a.first(std::min(a.size(), KEPT_BYTES)).toByteArray();
    if (hasB)
        result.actualLine = b.first(std::min(b.size(), KEPT_BYTES)).toByteArray();
    if (number > 1) {
        const QByteArrayView before = pActual.recentLine(hasB ? 1 : 0);
        result.lineBefore = before.first(std::min(before.size(), KEPT_BYTES)).toByteArray();
    }

    // The diff's context: the last lines both share, which the actual
    // dump still holds.
    const int before = int(std::min<qint64>(number - 1, CONTEXT));
    UnifiedDiff diff(pExpectedLabel, pActualLabel, number - before);
    for (int back = before - 1 + (hasB ? 1 : 0); back >= (hasB ? 1 : 0); --back)
        diff.common(kept(pActual.recentLine(back)));

    // From here both dumps go through a window of lines, to line up what
    // follows a change.
    std::deque<Line> windowA;
    std::deque<Line> windowB;
    for (bool first = true;; first = false) {
        for (; hasA && windowA.size() < WINDOW; hasA = pExpected.nextLine(a))
            windowA.push_back(kept(a));
        for (; hasB && windowB.size() < WINDOW; hasB = pActual.nextLine(b))
            windowB.push_back(kept(b));
        if (first)
            result.actualLast = windowB.size() == 1 && !hasB;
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
        } else {
            out.append(pText.data() + i, length);
            i += length;
        }
    }
    return out;
}
