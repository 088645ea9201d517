// Shrinking a failing input to a smaller one that fails the same way.

#ifndef SHRINK_H
#define SHRINK_H

#include <QByteArray>
#include <QDeadlineTimer>

#include <functional>

// Candidate makes candidate pIndex of a round, on demand: a round of
// single-byte deletions of a large input would not fit in memory whole.
using Candidate = std::function<QByteArray(qsizetype pIndex)>;

// FirstFailing returns the index of the first of the pCount candidates on
// which the difference still shows, -1 when it shows on none, or
// SHRINK_GIVE_UP to end the shrink where it is. It may try them side by
// side, but must answer as if it had tried them in order.
using FirstFailing = std::function<qsizetype(qsizetype pCount, const Candidate &pCandidate)>;

inline constexpr qsizetype SHRINK_GIVE_UP = -2;

// ShrinkResult is the smallest input found, whether the shrink ended
// before its work was done (its deadline, or a give-up), and what each
// phase took: candidates answered (as if tried in order) and time.
struct ShrinkResult
{
    QByteArray input;
    bool stopped = false;
    qint64 deletionRuns = 0;
    qint64 simplificationRuns = 0;
    qint64 deletionMs = 0;
    qint64 simplificationMs = 0;
};

// shrink reduces pInput, on which the difference shows, by delta
// debugging: it deletes whole lines, then whole tokens, then bytes, each
// from runs of half the input down to one, keeping each deletion after
// which the difference still shows and trying the same place again, until
// no single byte can be deleted. Then it simplifies what is left,
// keeping each change after which the difference still shows: the whole
// re-encoded as UTF-8 without a byte-order mark, each character replaced
// by the simplest of its class, each byte lowered; every change kept makes
// the input shortlex-smaller, and one that makes it shorter lets the
// deletions go on. Simplifying takes at most as many candidates as the
// deletions did (a few dozen at least). All ends early once pDeadline has
// passed. Deletions are offered pWindow at a time (the candidates one
// FirstFailing may try side by side). The same input and answers give the
// same result, whatever pWindow is. A deletion found not to fail is not
// tried again; only a digest of it is kept.
ShrinkResult shrink(QByteArray pInput, const FirstFailing &pFirstFailing,
                    QDeadlineTimer pDeadline = QDeadlineTimer(QDeadlineTimer::Forever), qsizetype pWindow = 8);

#endif // SHRINK_H
