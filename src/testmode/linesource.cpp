// A text dump in bounded pieces: tokendump's own, made as it is read, or one
// that a file or another program holds.
#include "linesource.h"

#include "names.h"
#include "token.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>

struct DumpSource::OwnDump
{
    OwnDump() : lexer(), sink(), out(&sink), writer(out), pending() {}

    Lexer lexer;        // the input's tokens
    QBuffer sink;       // over the source's held bytes while it is in use
    Output out;         // over sink
    TextWriter writer;  // the one definition of a token line
    QByteArray pending; // the held bytes' room, kept while spare
};

DumpSource::DumpSource()
    : mInputFile()
    , mInput(nullptr)
    , mName()
    , mOwn()
    , mLexer(nullptr)
    , mPending()
    , mSink(nullptr)
    , mOut(nullptr)
    , mWriter(nullptr)
    , mDevice(nullptr)
    , mStream()
    , mNext(0)
    , mOwnEnds()
    , mOwnEndAt(0)
    , mHeldEnd(0)
    , mRule()
    , mScanned(0)
    , mLineEnd(-1)
    , mAtEnd(true)
    , mError()
{}

DumpSource::~DumpSource()
{
    if (!mOwn)
        return;
    // Whatever the writer still holds goes, and the parts are kept for the
    // thread's next dump, the held bytes' room with them.
    mOut->flush();
    mSink->close();
    mSink->setBuffer(nullptr);
    if (mOut->failed() || spare())
        return;
    mPending.resize(0);
    mOwn->pending.swap(mPending);
    spare() = std::move(mOwn);
}

std::unique_ptr<DumpSource::OwnDump> &DumpSource::spare()
{
    thread_local std::unique_ptr<OwnDump> kept;
    return kept;
}

void DumpSource::makeOwn()
{
    mOwn = spare() ? std::move(spare()) : std::make_unique<OwnDump>();
    mPending.swap(mOwn->pending);
    mLexer = &mOwn->lexer;
    mSink = &mOwn->sink;
    mOut = &mOwn->out;
    mWriter = &mOwn->writer;
}

void DumpSource::openInput(const QString &pPath, struct stat *pStatus)
{
    makeOwn();
    // By the name's exact bytes, as the dump mode opens its FILE.
    QString error;
    if (!(pStatus ? openRegularNamed(mInputFile, pPath, error, pStatus) : openNamed(mInputFile, pPath, error))) {
        mError = error;
        mAtEnd = true;
        return;
    }
    startDump(&mInputFile, pPath);
}

void DumpSource::openInput(QIODevice *pDevice, const QString &pName)
{
    makeOwn();
    startDump(pDevice, pName);
}

void DumpSource::startDump(QIODevice *pDevice, const QString &pName)
{
    mInput = pDevice;
    mName = pName;
    mLexer->init(pDevice);
    // The writer's blocks land in mPending itself, after what is there.
    mSink->setBuffer(&mPending);
    mSink->open(QIODevice::WriteOnly);
    mWriter->begin();
    mWriter->beginFile(pName, pName);
    mError = mLexer->getInputError();
    mAtEnd = !mError.isEmpty();
}

bool DumpSource::restart()
{
    mOut->flush();
    mPending.resize(0);
    mNext = 0;
    mOwnEnds.clear();
    mOwnEndAt = 0;
    mHeldEnd = 0;
    mSink->seek(0);
    if (!mInput->seek(0))
        return false;
    mLexer->init(mInput);
    mWriter->begin();
    mWriter->beginFile(mName, mName);
    mError = mLexer->getInputError();
    mAtEnd = !mError.isEmpty();
    return true;
}

bool DumpSource::nextOwnBlock(QByteArray &pBlock)
{
    // The writer's block is taken whole before it would be written out;
    // only a long token's pieces can spill past it into mPending first.
    mSink->seek(mPending.size());
    constexpr std::size_t TAKEN_AT = Output::BLOCK_SIZE - 2 * Output::ROOM_MOST;
    constexpr int BATCH = 16;
    Token tokens[BATCH];
    for (;;) {
        const int got = mLexer->nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces);
        if (got == 0) {
            mWriter->endFile();
            mWriter->end();
        }
        for (const Token *each = tokens; each != tokens + got; ++each)
            mWriter->token(*each);
        if (!mPending.isEmpty()) {
            // Spilled: those bytes come first, the rest next time.
            pBlock.swap(mPending);
            mPending.resize(0);
            mSink->seek(0);
            return true;
        }
        if (got == 0 || mOut->gathered() >= TAKEN_AT) {
            mOut->takeGathered(pBlock);
            return got > 0 || !pBlock.isEmpty();
        }
    }
}

namespace {

// readFull reads pSize bytes of pDevice into pInto, fewer only at its end;
// -1 when it fails.
qint64 readFull(QIODevice &pDevice, char *pInto, qint64 pSize)
{
    qint64 done = 0;
    while (done < pSize) {
        const qint64 got = pDevice.read(pInto + done, pSize - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Blocks handed over at once: one wake-up of the other thread for a few,
// not for each writer's block.
using Batch = std::vector<QByteArray>;

// BlockQueue hands the dump's blocks from the thread that makes them to
// the one that compares them, a batch at a time, and the emptied rooms
// back.
class BlockQueue
{
public:
    // Batches made and not yet compared, at most: enough that neither
    // thread waits for the other while both go at their pace.
    static constexpr std::size_t DEPTH = 4;

    // put hands over pBatch, an empty one for the end, waiting while DEPTH
    // are queued, and gives an emptied one back in its place; false once
    // the comparison has stopped.
    bool put(Batch &pBatch)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mRoom.wait(lock, [&]() { return mFull.size() < DEPTH || mStopped; });
        if (mStopped)
            return false;
        mFull.push_back(std::move(pBatch));
        pBatch.clear();
        if (!mEmpty.empty()) {
            pBatch = std::move(mEmpty.back());
            mEmpty.pop_back();
        }
        mReady.notify_one();
        return true;
    }
    // take waits for the next batch.
    Batch take()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mReady.wait(lock, [&]() { return !mFull.empty(); });
        Batch batch = std::move(mFull.front());
        mFull.pop_front();
        mRoom.notify_one();
        return batch;
    }
    // giveBack returns a compared batch's rooms.
    void giveBack(Batch pBatch)
    {
        for (QByteArray &block : pBatch)
            block.resize(0);
        std::lock_guard<std::mutex> lock(mMutex);
        mEmpty.push_back(std::move(pBatch));
    }
    // stop ends the comparison: nothing more is put.
    void stop()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopped = true;
        mRoom.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mReady; // a batch has come
    std::condition_variable mRoom;  // a batch has gone, or the comparison stopped
    std::deque<Batch> mFull;        // made, in order
    std::vector<Batch> mEmpty;      // compared, their rooms kept
    bool mStopped = false;          // the comparison has ended
};

} // namespace

bool DumpSource::agreesWith(QFileDevice &pExpected)
{
    if (!mLexer || mAtEnd || mNext != 0 || !mPending.isEmpty() || mInput->isSequential() || pExpected.isSequential())
        return false;
    // Room for a writer's block of the expected dump, grown for a longer one.
    QByteArray theirs(qsizetype(Output::BLOCK_SIZE + Output::ROOM_MOST), Qt::Uninitialized);
    const auto sameAsTheirs = [&](const QByteArray &pBlock) {
        if (theirs.size() < pBlock.size())
            theirs.resize(pBlock.size());
        return readFull(pExpected, theirs.data(), pBlock.size()) == pBlock.size()
               && std::memcmp(theirs.constData(), pBlock.constData(), std::size_t(pBlock.size())) == 0;
    };
    const auto atTheirEnd = [&]() { return readFull(pExpected, theirs.data(), 1) == 0; };
    // A dump of a megabyte or so is compared as it is made: a thread
    // would cost more than it saves.
    constexpr qsizetype ALONE_MOST = 1024 * 1024;
    qsizetype compared = 0;
    bool same = true;
    bool more = true;
    QByteArray block;
    while (same && compared < ALONE_MOST && (more = nextOwnBlock(block))) {
        same = sameAsTheirs(block);
        compared += block.size();
    }
    bool agreed = same && !more && atTheirEnd();
    if (same && more) {
        // The second thread reads the expected dump and compares each
        // block as it comes; this one only dumps.
        BlockQueue queue;
        std::thread comparer([&]() {
            for (;;) {
                Batch batch = queue.take();
                if (batch.empty()) {
                    agreed = atTheirEnd();
                    return;
                }
                for (const QByteArray &each : batch) {
                    if (!sameAsTheirs(each)) {
                        // The dump thread stops at its next batch.
                        queue.stop();
                        return;
                    }
                }
                queue.giveBack(std::move(batch));
            }
        });
        constexpr std::size_t BATCH_BLOCKS = 8;
        Batch batch;
        Batch rooms;
        for (bool going = true; going;) {
            QByteArray next;
            if (!rooms.empty()) {
                next = std::move(rooms.back());
                rooms.pop_back();
            }
            more = nextOwnBlock(next);
            if (more)
                batch.push_back(std::move(next));
            if (batch.size() >= BATCH_BLOCKS || (!more && !batch.empty())) {
                going = queue.put(batch);
                for (QByteArray &room : batch)
                    rooms.push_back(std::move(room));
                batch.clear();
            }
            going = going && more;
        }
        Batch end;
        queue.put(end);
        comparer.join();
    }
    agreed = agreed && mLexer->getInputError().isEmpty();
    if (agreed)
        return true;
    if (!restart() || !pExpected.seek(0))
        mAtEnd = true;
    return false;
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

void DumpSource::openStream(std::function<qint64(char *, qint64)> pRead)
{
    mStream = std::move(pRead);
    mAtEnd = false;
}

QString DumpSource::errorString() const
{
    return mError;
}

bool DumpSource::nextPiece(QByteArrayView &pPiece, bool &pEnds)
{
    if (mNext == mPending.size() && !fill())
        return false;
    qsizetype end = mPending.size();
    if (mLexer) {
        // The writer's lines are known from how far it had written after
        // each token: no byte of them needs looking at.
        if (mOwnEndAt < mOwnEnds.size() && mOwnEnds[mOwnEndAt] <= end)
            end = mOwnEnds[mOwnEndAt];
    } else if (mLineEnd < 0) {
        const qsizetype found = mRule.find(QByteArrayView(mPending).sliced(mScanned));
        mLineEnd = found < 0 ? -1 : mScanned + found;
        mScanned = found < 0 ? mPending.size() : mLineEnd;
    }
    if (!mLexer && mLineEnd >= 0)
        end = mLineEnd;
    pEnds = mLexer ? mOwnEndAt < mOwnEnds.size() && end == mOwnEnds[mOwnEndAt] : mLineEnd >= 0;
    pPiece = QByteArrayView(mPending.constData() + mNext, end - mNext);
    return true;
}

void DumpSource::take(qsizetype pCount)
{
    mNext += pCount;
    if (mLexer) {
        if (mOwnEndAt < mOwnEnds.size() && mNext == mOwnEnds[mOwnEndAt])
            ++mOwnEndAt;
    } else if (mNext == mLineEnd) {
        mLineEnd = -1;
    }
}

QByteArrayView DumpSource::heldLines()
{
    mHeldEnd = mOwnEndAt;
    if (!mLexer)
        return QByteArrayView();
    while (mOwnEndAt == mOwnEnds.size() || mOwnEnds[mOwnEndAt] > mPending.size()) {
        if (mPending.size() - mNext >= HELD_MOST || !fill())
            return QByteArrayView();
    }
    // Only the last line or two can still be in the writer's block.
    mHeldEnd = mOwnEnds.size();
    while (mOwnEnds[mHeldEnd - 1] > mPending.size())
        --mHeldEnd;
    return QByteArrayView(mPending.constData() + mNext, mOwnEnds[mHeldEnd - 1] - mNext);
}

QByteArrayView DumpSource::heldLine(int pBack) const
{
    if (pBack < 0 || std::size_t(pBack) >= mHeldEnd - mOwnEndAt)
        return QByteArrayView();
    const std::size_t at = mHeldEnd - 1 - std::size_t(pBack);
    const qsizetype start = at == mOwnEndAt ? mNext : mOwnEnds[at - 1];
    return QByteArrayView(mPending.constData() + start, mOwnEnds[at] - start);
}

qsizetype DumpSource::takeHeld()
{
    const std::size_t count = mHeldEnd - mOwnEndAt;
    if (count > 0)
        mNext = mOwnEnds[mHeldEnd - 1];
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
    if (mLexer) {
        while (mOwnEndAt < mOwnEnds.size() && mOwnEnds[mOwnEndAt] <= mNext)
            ++mOwnEndAt;
        return;
    }
    mRule.restart();
    mScanned = mNext;
    mLineEnd = -1;
}

bool DumpSource::fill()
{
    if (mAtEnd)
        return false;
    // The bytes after mNext move to the front, so that is done only when
    // they are few beside those dropped (or those are many): a block read
    // while most of the last one is still to come would otherwise be
    // copied twice.
    const qsizetype keep = mNext;
    const qsizetype moved = mPending.size() - keep;
    if (keep > 0 && (moved <= keep / 8 || keep >= COMPACT_LEAST)) {
        mPending.remove(0, keep);
        mNext = 0;
        if (!mLexer) {
            mScanned -= keep;
            if (mLineEnd >= 0)
                mLineEnd -= keep;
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
    mSink->seek(mPending.size());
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
    // Read straight into the held bytes: no copy on the way in.
    const qint64 got =
        mStream ? mStream(mPending.data() + before, BLOCK_SIZE) : mDevice->read(mPending.data() + before, BLOCK_SIZE);
    mPending.resize(before + qsizetype(std::max<qint64>(got, 0)));
    if (got < 0) {
        mError = mDevice ? mDevice->errorString() : QStringLiteral("cannot be read");
        mAtEnd = true;
    } else if (got == 0 && (mStream || !mDevice->isSequential() || !mDevice->waitForReadyRead(-1))) {
        mAtEnd = true;
    }
}
