// Which cases a run checks, when it stops, and the line that shows how far
// it has come: what both test modes share.

#ifndef SELECTION_H
#define SELECTION_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// Selection is what the command line asks of a run's cases beyond the
// cases themselves.
struct Selection
{
    int maxFailures = 0;     // -x, --max-failures: stop after this many failing cases; 0 for never
    bool list = false;       // --list: name the cases, run none
    quint64 shard = 0;       // --shard K/N: this run's share, K-1
    quint64 shards = 1;      // and N
    QString shardStatusFile; // TEST_SHARD_STATUS_FILE, touched when sharding by the environment
    bool progress = true;    // the status line, where stderr is a terminal
};

// inShard is whether case pNumber (counting from 0) is this shard's.
bool inShard(const Selection &pSelection, quint64 pNumber);

// shardCount is how many of the first pTotal cases are this shard's.
quint64 shardCount(const Selection &pSelection, quint64 pTotal);

// touchShardStatus tells a runner that asked for it that the shards were
// honoured: the file named is made, or left as it is, never through a link.
// It returns what went wrong, empty when nothing did.
QString touchShardStatus(const Selection &pSelection);

// stoppedLine is the report's line for a run stopped by --max-failures.
QByteArray stoppedLine(int pFailures, quint64 pNotRun);

// BENCH_FAILED is the status of a run that tokendump itself could not
// complete.
inline constexpr int BENCH_FAILED = 3;

// failBench says on stderr what tokendump could not do, and that the run
// is incomplete for it; it returns BENCH_FAILED.
int failBench(const QString &pWhat);

// Progress is one status line on stderr, rewritten in place while a run
// works, where stderr is a terminal: how many cases are done, how many
// failures, and an estimate of the time left. Anywhere else it writes
// nothing.
class Progress
{
public:
    Progress(const Selection &pSelection, quint64 pTotal);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // update shows pDone cases done and pFailures, as words, when the line
    // was last drawn long enough ago.
    void update(quint64 pDone, const QString &pFailures);
    // clear takes the line off the terminal, before anything else is
    // written there.
    void clear();

    // line is the status line itself.
    static QByteArray line(quint64 pDone, quint64 pTotal, const QString &pFailures, qint64 pElapsedMs);

private:
    bool mOn;             // stderr is a terminal, and the line is wanted
    bool mShown;          // the line is on the terminal now
    quint64 mTotal;       // cases in the run
    QElapsedTimer mClock; // since the run started
    qint64 mDrawnAt;      // when the line was last drawn, in ms of mClock
};

#endif // SELECTION_H
