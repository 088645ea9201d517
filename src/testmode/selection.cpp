// Shards, stopping early and the status line.

#include "selection.h"

#include "messages.h"
#include "names.h"
#include "safefile.h"

#include <QLocale>

#include <cerrno>
#include <unistd.h>

namespace {

// The status line is drawn at most this often, in milliseconds, so that a
// run of fast cases spends its time on them.
constexpr qint64 DRAW_EVERY = 250;

// clock is pMs as m:ss, or h:mm:ss past an hour.
QString clock(qint64 pMs)
{
    const qint64 seconds = (pMs + 999) / 1000;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(rest);
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(rest);
}

// writeAll writes pBytes on stderr; false when it cannot.
bool writeAll(QByteArrayView pBytes)
{
    qsizetype done = 0;
    while (done < pBytes.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, pBytes.data() + done, size_t(pBytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

bool inShard(const Selection &pSelection, quint64 pNumber)
{
    return pNumber % pSelection.shards == pSelection.shard;
}

quint64 shardCount(const Selection &pSelection, quint64 pTotal)
{
    if (pTotal <= pSelection.shard)
        return 0;
    return (pTotal - pSelection.shard - 1) / pSelection.shards + 1;
}

QString touchShardStatus(const Selection &pSelection)
{
    if (pSelection.shardStatusFile.isEmpty())
        return QString();
    SafeFile file(pSelection.shardStatusFile);
    if (!file.open() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(shownName(pSelection.shardStatusFile), file.errorString());
    return QString();
}

QByteArray stoppedLine(int pFailures, quint64 pNotRun)
{
    return "stopped after " + QByteArray::number(pFailures) + (pFailures == 1 ? " failure: " : " failures: ")
           + QByteArray::number(pNotRun) + (pNotRun == 1 ? " case not run" : " cases not run");
}

int failBench(const QString &pWhat)
{
    fail(pWhat);
    fail(QStringLiteral("the run could not be completed: status %1").arg(BENCH_FAILED));
    return BENCH_FAILED;
}

Progress::Progress(const Selection &pSelection, quint64 pTotal)
    : mOn(pSelection.progress && ::isatty(STDERR_FILENO)), mShown(false), mTotal(pTotal), mDrawnAt(0)
{
    mClock.start();
}

Progress::~Progress()
{
    clear();
}

QByteArray Progress::line(quint64 pDone, quint64 pTotal, const QString &pFailures, qint64 pElapsedMs)
{
    const QLocale english(QLocale::English);
    QString text = QStringLiteral("[%1/%2] %3").arg(english.toString(pDone), english.toString(pTotal), pFailures);
    // Only a rate seen over some cases says anything of the rest.
    if (pDone > 0 && pDone < pTotal && pElapsedMs >= 1000)
        text +=
            QStringLiteral(", %1 left").arg(clock(qint64(double(pElapsedMs) / double(pDone) * double(pTotal - pDone))));
    return text.toUtf8();
}

void Progress::update(quint64 pDone, const QString &pFailures)
{
    if (!mOn)
        return;
    const qint64 now = mClock.elapsed();
    if (mShown && now - mDrawnAt < DRAW_EVERY)
        return;
    if (!mShown && now < DRAW_EVERY)
        return;
    mDrawnAt = now;
    // Back to the line's start, the line, the rest of the old one erased.
    mShown = true;
    if (!writeAll("\r" + line(pDone, mTotal, pFailures, now) + "\x1b[K"))
        mOn = false;
}

void Progress::clear()
{
    if (!mShown)
        return;
    mShown = false;
    if (!writeAll("\r\x1b[K"))
        mOn = false;
}
