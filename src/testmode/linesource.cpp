// A text dump in bounded pieces: tokendump's own, made as it is read, or one
// that a file or another program holds.
#include "linesource.h"

#include "names.h"
#include "token.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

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

// A long expected dump is compared where the system's cache holds it, a
// window of the file mapped at a time. A read() copied every byte once
// more, and where a second thread read them, or compared them with the
// dump's blocks, each byte went from one processor's cache to the other's:
// either cost the dump's thread about a third more time.
//
// A file that shrinks while it is mapped makes the bytes past its new end a
// bus error where they are read: sameMapped then ends the comparison as a
// difference rather than the run. Volatile, for the compiler would drop the
// stores around a memcmp that it knows does not read them.
thread_local sigjmp_buf *volatile tMappedFault = nullptr;
struct sigaction gBusAction = {}; // SIGBUS's action before ours, for every other fault

void onBusError(int pSignal, siginfo_t *pInfo, void *pContext)
{
    if (tMappedFault)
        siglongjmp(*tMappedFault, 1);
    // Not ours: the fault happens again under the action there was before.
    if (gBusAction.sa_flags & SA_SIGINFO) {
        gBusAction.sa_sigaction(pSignal, pInfo, pContext);
        return;
    }
    ::sigaction(SIGBUS, &gBusAction, nullptr);
}

bool catchMappedFaults()
{
    static const bool caught = []() {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &gBusAction) == 0;
    }();
    return caught;
}

// sameMapped is true when pSize bytes at pOurs and at pTheirs, in a mapped
// file, are the same; false too when the file no longer holds them.
bool sameMapped(const char *pOurs, const char *pTheirs, std::size_t pSize)
{
    sigjmp_buf fault;
    // The signal mask is not saved: that is a system call a block. Only a
    // fault, which leaves the handler's SIGBUS blocked, sets it back.
    if (sigsetjmp(fault, 0) != 0) {
        tMappedFault = nullptr;
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    tMappedFault = &fault;
    const bool same = std::memcmp(pOurs, pTheirs, pSize) == 0;
    tMappedFault = nullptr;
    return same;
}

// WindowMapper maps a file's windows in a second thread, from an offset
// on, a few ahead of the comparison and their pages with them, over those
// compared: the comparing thread takes no page fault and no system call
// for them. A window is small, for what is mapped counts as the process's
// memory, and a thread sanitizer's shadow of it four times over.
class WindowMapper
{
public:
    static constexpr qint64 WINDOW = 256 * 1024;
    static constexpr std::size_t AHEAD = 4;

    WindowMapper(int pHandle, qint64 pSize, qint64 pFrom)
        : mHandle(pHandle)
        , mSize(pSize)
        , mFrom(pFrom)
        , mMutex()
        , mReady()
        , mRoom()
        , mMapped()
        , mDone()
        , mSpare()
        , mCurrent()
        , mStopped(false)
        , mThread([this]() { run(); })
    {}
    WindowMapper(const WindowMapper &) = delete;
    WindowMapper &operator=(const WindowMapper &) = delete;
    // The thread stops at its next window, and nothing stays mapped.
    ~WindowMapper()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopped = true;
        }
        mRoom.notify_one();
        mThread.join();
        unmap(mCurrent);
        for (const Window &each : mMapped)
            unmap(each);
        for (const Window &each : mDone)
            unmap(each);
        for (const Window &each : mSpare)
            unmap(each);
    }

    // next is the file's next bytes, waited for, valid until the next call:
    // empty at the end of what the file held when the mapper began, or
    // when a window cannot be mapped.
    QByteArrayView next()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mCurrent.base)
            mDone.push_back(std::exchange(mCurrent, Window()));
        if (mMapped.size() <= AHEAD / 2)
            mRoom.notify_one();
        mReady.wait(lock, [&]() { return !mMapped.empty(); });
        if (!mMapped.front().base)
            return QByteArrayView();
        mCurrent = mMapped.front();
        mMapped.pop_front();
        return QByteArrayView(mCurrent.base + mCurrent.skip, qsizetype(mCurrent.length - mCurrent.skip));
    }

private:
    struct Window
    {
        char *base = nullptr;   // the mapping, none for the end
        std::size_t length = 0; // its bytes
        std::size_t skip = 0;   // those before the first byte asked for
    };

    static void unmap(const Window &pWindow)
    {
        if (pWindow.base)
            ::munmap(pWindow.base, pWindow.length);
    }

    void run()
    {
        // A mapping starts at a page.
        const qint64 page = qint64(::sysconf(_SC_PAGESIZE));
        qint64 at = mFrom - mFrom % page;
        std::size_t skip = std::size_t(mFrom - at);
        for (;;) {
            std::vector<Window> done;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                // Once AHEAD are mapped it rests until half are compared.
                if (mMapped.size() >= AHEAD)
                    mRoom.wait(lock, [&]() { return mMapped.size() <= AHEAD / 2 || mStopped; });
                if (mStopped)
                    return;
                done.swap(mDone);
            }
            mSpare.insert(mSpare.end(), done.begin(), done.end());
            Window window;
            if (at < mSize) {
                const std::size_t length = std::size_t(std::min(WINDOW, mSize - at));
                // Over a compared window where one fits: one system call
                // a window rather than two.
                void *where = nullptr;
                int fixed = 0;
                if (!mSpare.empty()) {
                    const Window spare = mSpare.back();
                    mSpare.pop_back();
                    if (spare.length == length) {
                        where = spare.base;
                        fixed = MAP_FIXED;
                    } else {
                        unmap(spare);
                    }
                }
                void *const base = ::mmap(where, length, PROT_READ, MAP_SHARED | fixed, mHandle, off_t(at));
                if (base == MAP_FAILED && where)
                    ::munmap(where, length);
                if (base != MAP_FAILED) {
                    // Only advice: a page it leaves out faults when it is read.
                    ::madvise(base, length, MADV_POPULATE_READ);
                    window = Window{static_cast<char *>(base), length, skip};
                }
                at += qint64(length);
                skip = 0;
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mMapped.push_back(window);
            }
            mReady.notify_one();
            if (!window.base)
                return;
        }
    }

    int mHandle;                    // the file's descriptor
    qint64 mSize;                   // its size when the mapper began
    qint64 mFrom;                   // the first byte asked for
    std::mutex mMutex;              // over the windows and mStopped
    std::condition_variable mReady; // a window has been mapped
    std::condition_variable mRoom;  // windows have been compared, or the mapper stops
    std::deque<Window> mMapped;     // mapped, in order, not yet compared; the last none at the end
    std::vector<Window> mDone;      // compared, for the thread to map over or unmap
    std::vector<Window> mSpare;     // compared windows' addresses, the thread's own until it ends
    Window mCurrent;                // the one being compared
    bool mStopped;                  // the thread is to stop
    std::thread mThread;            // last: it starts once the rest is made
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
    // A dump of a megabyte or so is read: mapping it would cost more than
    // the copy.
    constexpr qsizetype READ_MOST = 1024 * 1024;
    qsizetype compared = 0;
    bool same = true;
    bool more = true;
    QByteArray block;
    while (same && compared < READ_MOST && (more = nextOwnBlock(block))) {
        same = sameAsTheirs(block);
        compared += block.size();
    }
    // A window that cannot be mapped counts as a difference: the line-level
    // comparison then reads the file and tells.
    if (same && more && catchMappedFaults()) {
        const qint64 from = pExpected.pos();
        qint64 mapped = 0;
        {
            WindowMapper mapper(pExpected.handle(), pExpected.size(), from);
            QByteArrayView window;
            while (same && (more = nextOwnBlock(block))) {
                for (QByteArrayView ours(block); same && !ours.isEmpty();) {
                    if (window.isEmpty() && (window = mapper.next()).isEmpty()) {
                        same = false;
                        break;
                    }
                    const qsizetype both = std::min(ours.size(), window.size());
                    same = sameMapped(ours.data(), window.data(), std::size_t(both));
                    ours = ours.sliced(both);
                    window = window.sliced(both);
                    mapped += both;
                }
            }
        }
        // Nothing more, though the file may have grown since.
        same = same && pExpected.seek(from + mapped);
    }
    while (same && more && (more = nextOwnBlock(block)))
        same = sameAsTheirs(block);
    bool agreed = same && readFull(pExpected, theirs.data(), 1) == 0 && mLexer->getInputError().isEmpty();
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
