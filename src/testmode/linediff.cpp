// The unified diff of two runs of lines, and the digest it keeps of each.
#include "linediff.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <utility>

bool operator==(const Line &pA, const Line &pB)
{
    return pA.hash == pB.hash && pA.size == pB.size && pA.head == pB.head;
}

LineDigest::LineDigest() : mHead(), mSize(0), mState(0), mWord(0), mFill(0), mLast(0)
{}

void LineDigest::clear()
{
    // Its room is kept for the next line.
    mHead.resize(0);
    mSize = 0;
    mState = 0;
    mWord = 0;
    mFill = 0;
    mLast = 0;
}

qsizetype LineDigest::bytes() const
{
    return mSize;
}

void LineDigest::mix(std::uint64_t pWord)
{
    // A word at a time, the same whatever the pieces: one multiply and a
    // rotation spread each bit.
    mState = (mState ^ pWord) * 0x9E3779B97F4A7C15ULL;
    mState = (mState << 31) | (mState >> 33);
}

void LineDigest::add(QByteArrayView pPiece)
{
    if (pPiece.isEmpty())
        return;
    mLast = pPiece.back();
    // The head has room for a line feed after HEAD_MOST bytes, which line
    // then drops. Its bytes are hashed only once it is full: most lines
    // are shorter, and of most only the head is ever asked for.
    if (mSize < HEAD_ROOM) {
        const qsizetype room = std::min(pPiece.size(), HEAD_ROOM - mSize);
        mHead.append(pPiece.first(room));
        mSize += room;
        pPiece = pPiece.sliced(room);
        if (mSize < HEAD_ROOM)
            return;
        hash(mHead);
    }
    mSize += pPiece.size();
    hash(pPiece);
}

void LineDigest::hash(QByteArrayView pPiece)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(pPiece.data());
    const unsigned char *const end = bytes + pPiece.size();
    for (; mFill > 0 && bytes != end; ++bytes) {
        mWord |= std::uint64_t(*bytes) << (8 * mFill);
        if (++mFill == 8) {
            mix(mWord);
            mWord = 0;
            mFill = 0;
        }
    }
    for (; end - bytes >= 8; bytes += 8)
        mix(qFromLittleEndian<quint64>(bytes));
    for (; bytes != end; ++bytes)
        mWord |= std::uint64_t(*bytes) << (8 * mFill++);
}

Line LineDigest::line() const
{
    Line line;
    line.ended = mSize > 0 && mLast == '\n';
    line.size = mSize;
    const qsizetype text = mSize - (line.ended ? 1 : 0);
    line.head = mHead.first(std::min(text, Line::HEAD_MOST));
    line.cut = text - line.head.size();
    // A line still within its head is hashed now.
    LineDigest whole = *this;
    if (mSize < HEAD_ROOM)
        whole.hash(mHead);
    std::uint64_t state = (whole.mState ^ whole.mWord ^ (std::uint64_t(whole.mFill) << 59)) * 0x9E3779B97F4A7C15ULL;
    line.hash = state ^ (state >> 29);
    return line;
}

LineDiff::LineDiff(const QByteArray &pExpectedLabel, const QByteArray &pActualLabel, qint64 pFirstLine, Render pRender)
    : mRender(pRender)
    , mShown({"--- " + pExpectedLabel, "+++ " + pActualLabel})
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
{}

void LineDiff::common(const Line &pLine)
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

void LineDiff::removed(const Line &pLine)
{
    change('-', pLine);
    ++mCountA;
    ++mNextA;
}

void LineDiff::added(const Line &pLine)
{
    change('+', pLine);
    ++mCountB;
    ++mNextB;
}

void LineDiff::change(char pMark, const Line &pLine)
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

void LineDiff::bodyLine(char pMark, const Line &pLine)
{
    // The hunk's header goes before its body once it is closed.
    const auto store = [&](const QByteArray &pText) {
        if (mShown.size() + 1 + mBody.size() < SHOWN)
            mBody << pText;
        ++mBodyLines;
    };
    store(pMark + mRender(pLine));
    if (!pLine.ended)
        store("\\ No newline at end of file");
}

void LineDiff::closeHunk(std::size_t pTrailing)
{
    for (std::size_t i = 0; i < pTrailing && i < mTrail.size(); ++i) {
        bodyLine(' ', mTrail[i]);
        ++mCountA;
        ++mCountB;
    }
    if (mShown.size() < SHOWN) {
        mShown << "@@ -" + range(mStartA, mCountA) + " +" + range(mStartB, mCountB) + " @@";
        for (const QByteArray &line : std::as_const(mBody)) {
            if (mShown.size() == SHOWN)
                break;
            mShown << line;
        }
    }
    mTotal += 1 + mBodyLines;
    mOpen = false;
}

QByteArray LineDiff::range(qint64 pStart, qint64 pCount)
{
    // An empty range names the line before it, as diff does.
    if (pCount == 0)
        return QByteArray::number(pStart - 1) + ",0";
    if (pCount == 1)
        return QByteArray::number(pStart);
    return QByteArray::number(pStart) + ',' + QByteArray::number(pCount);
}

QList<QByteArray> LineDiff::finish()
{
    if (mOpen)
        closeHunk(CONTEXT);
    QList<QByteArray> lines = std::move(mShown);
    if (const qint64 more = mTotal - lines.size(); more > 0)
        lines << "... " + QByteArray::number(more) + (more == 1 ? " more line" : " more lines") + " of the diff";
    return lines;
}

namespace {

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
            if (a < pA.size() && b < pB.size() && pA[a] == pB[b]) {
                pSkipA = a;
                pSkipB = b;
                return;
            }
        }
    }
    // Then the first of each line of pB, by its hash.
    QHash<std::uint64_t, std::size_t> firstInB;
    for (std::size_t b = pB.size(); b-- > 0;)
        firstInB.insert(pB[b].hash, b);
    for (std::size_t a = 0; a < pA.size() && a < pSkipA + pSkipB; ++a) {
        const auto found = firstInB.constFind(pA[a].hash);
        if (found != firstInB.cend() && pA[a] == pB[*found] && a + *found < pSkipA + pSkipB) {
            pSkipA = a;
            pSkipB = *found;
        }
    }
}

} // namespace

void LineDiff::align(std::deque<Line> &pA, std::deque<Line> &pB)
{
    if (!pA.empty() && !pB.empty() && pA.front() == pB.front()) {
        common(pA.front());
        pA.pop_front();
        pB.pop_front();
        return;
    }
    std::size_t skipA = 0;
    std::size_t skipB = 0;
    meetAgain(pA, pB, skipA, skipB);
    for (; skipA > 0; --skipA) {
        removed(pA.front());
        pA.pop_front();
    }
    for (; skipB > 0; --skipB) {
        added(pB.front());
        pB.pop_front();
    }
}
