// The unified diff of two dumps' token lines, taken as they come.
#ifndef LINEDIFF_H
#define LINEDIFF_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <deque>

// Line is a token line as the diff keeps it, however long: enough to tell
// it from another and to show it.
struct Line
{
    // Bytes of a line kept to show it; a longer one is cut, saying by how
    // much.
    static constexpr qsizetype HEAD_MOST = 1000;

    std::uint64_t hash = 0; // of all its bytes
    qsizetype size = 0;     // all its bytes, line feed included
    QByteArray head;        // its first bytes, at most HEAD_MOST, without the line feed
    qsizetype cut = 0;      // bytes after head, line feed aside
    bool ended = false;     // it ends in a line feed
    // Of a line that differs from the other side's past its head, the
    // bytes around the first difference, shown instead of the head: at
    // most HEAD_MOST of them, from byte windowFrom (from 0) on.
    QByteArray window;
    qsizetype windowFrom = 0; // 0 for a line shown by its head
};

bool operator==(const Line &pA, const Line &pB);

// LineDigest makes a Line of the pieces it comes in, holding at most its
// head.
class LineDigest
{
public:
    LineDigest();

    void add(QByteArrayView pPiece);
    // line is the line so far; it has ended when its last byte is a line
    // feed.
    Line line() const;
    // bytes is how many have been added.
    qsizetype bytes() const;
    void clear();

private:
    static constexpr qsizetype HEAD_ROOM = Line::HEAD_MOST + 1;

    void hash(QByteArrayView pPiece);
    void mix(std::uint64_t pWord);

    QByteArray mHead;     // the first bytes, at most HEAD_ROOM
    qsizetype mSize;      // bytes added
    std::uint64_t mState; // the hash of the whole words so far
    std::uint64_t mWord;  // the bytes of the word being gathered
    int mFill;            // how many of them
    char mLast;           // the last byte added
};

// LineDiff puts together a unified diff of two dumps from their lines as
// they come, keeping only what it will show: its first SHOWN lines. After
// the lines both share before the first change (common), run lines up the
// rest through a window of WINDOW lines a side.
class LineDiff
{
public:
    // Lines of context around each change.
    static constexpr int CONTEXT = 3;
    // Lines of the diff shown, its own two header lines included.
    static constexpr qsizetype SHOWN = 40;
    // Lines of each dump looked through, beyond a change, for where the two
    // meet again. A longer run of changes shows as lines removed, then
    // added.
    static constexpr std::size_t WINDOW = 100;

    // Render shows a line's text, without its mark.
    using Render = QByteArray (*)(const Line &);

    // Lines are counted from pFirstLine on each side; the labels are shown
    // as they are.
    LineDiff(const QByteArray &pExpectedLabel, const QByteArray &pActualLabel, qint64 pFirstLine, Render pRender);

    void common(const Line &pLine);
    // run takes every line left of both dumps: pNextA and pNextB each set
    // their Line to the next of their dump and are false once it has ended.
    template <typename NextA, typename NextB>
    void run(NextA pNextA, NextB pNextB);
    // finish closes the last hunk and returns the diff's lines, with a note
    // of how many more there are than are shown.
    QList<QByteArray> finish();

private:
    // align takes one step over the windows' fronts: a common line, or the
    // run of changes before the two meet again.
    void align(std::deque<Line> &pA, std::deque<Line> &pB);
    void removed(const Line &pLine);
    void added(const Line &pLine);
    void change(char pMark, const Line &pLine);
    void bodyLine(char pMark, const Line &pLine);
    void closeHunk(std::size_t pTrailing);
    static QByteArray range(qint64 pStart, qint64 pCount);

    Render mRender;           // how a line is shown
    QList<QByteArray> mShown; // the diff's lines as shown
    qint64 mTotal;            // every line of the diff, shown or not
    qint64 mNextA;            // number of the next expected line
    qint64 mNextB;            // number of the next actual line
    std::deque<Line> mBefore; // the last common lines outside a hunk
    std::deque<Line> mTrail;  // common lines since the last change of the open hunk
    bool mOpen;               // a hunk is open
    qint64 mStartA;           // the open hunk's first expected line
    qint64 mStartB;           // its first actual line
    qint64 mCountA;           // its expected lines so far
    qint64 mCountB;           // its actual lines so far
    QList<QByteArray> mBody;  // what of its body can still be shown
    qint64 mBodyLines;        // its body's lines, shown or not
};

template <typename NextA, typename NextB>
void LineDiff::run(NextA pNextA, NextB pNextB)
{
    std::deque<Line> windowA;
    std::deque<Line> windowB;
    bool hasA = true;
    bool hasB = true;
    for (;;) {
        Line line;
        while (hasA && windowA.size() < WINDOW && (hasA = pNextA(line)))
            windowA.push_back(std::move(line));
        while (hasB && windowB.size() < WINDOW && (hasB = pNextB(line)))
            windowB.push_back(std::move(line));
        if (windowA.empty() && windowB.empty())
            return;
        align(windowA, windowB);
    }
}

#endif // LINEDIFF_H
