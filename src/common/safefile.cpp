// Writing a file whole or not at all, through a new file beside the target.

#include "safefile.h"

#include "names.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries at a free name for the new file before giving up.
constexpr int NAME_TRIES = 100;

// folderOf is the folder part of pPath's bytes, "." for none.
QByteArray folderOf(const QByteArray &pPath)
{
    const qsizetype slash = pPath.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return pPath.left(slash);
}

// temporaryName is a fresh name in pFolder. It is short whatever the
// target's length, so that it fits where the target does, and ends in no
// extension a corpus knows.
QByteArray temporaryName(const QByteArray &pFolder)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = pFolder + "/.tokendump-";
    for (int i = 0; i < 8; ++i)
        name += LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS - 1))];
    return name;
}

} // namespace

SafeFile::SafeFile(const QString &pPath)
    : mPath(encodeName(pPath))
    , mTemporary()
    , mDescriptor(-1)
    , mReplacesFile(false)
    , mReplacesLink(false)
    , mOwner(0)
    , mGroup(0)
    , mMode(0)
    , mOldFileSizeAction()
    , mFileSizeActionSaved(false)
    , mError()
{}

SafeFile::~SafeFile()
{
    cancel();
    if (mFileSizeActionSaved)
        sigaction(SIGXFSZ, &mOldFileSizeAction, nullptr);
}

bool SafeFile::open()
{
    struct stat status;
    if (lstat(mPath.constData(), &status) == 0) {
        mReplacesLink = S_ISLNK(status.st_mode);
        mReplacesFile = S_ISREG(status.st_mode);
        if (!mReplacesLink && !mReplacesFile)
            return failWith(QStringLiteral("not a regular file"));
        mOwner = status.st_uid;
        mGroup = status.st_gid;
        mMode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    // Past a file-size limit a write would end the program; ignored, it
    // fails as on a full disk and is told.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (!mFileSizeActionSaved && sigaction(SIGXFSZ, &ignore, &mOldFileSizeAction) == 0)
        mFileSizeActionSaved = true;

    const QByteArray folder = folderOf(mPath);
    for (int tries = 0; tries < NAME_TRIES; ++tries) {
        const QByteArray name = temporaryName(folder);
        // A new name only (never a file or link already there); the mode
        // of a new file, as the user's umask makes it.
        mDescriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (mDescriptor >= 0) {
            mTemporary = name;
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool SafeFile::write(QByteArrayView pBytes)
{
    if (mDescriptor < 0)
        return failWith(QStringLiteral("not open"));
    const char *data = pBytes.data();
    qsizetype left = pBytes.size();
    while (left > 0) {
        const ssize_t written = ::write(mDescriptor, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A write that takes nothing will take nothing again.
        if (written == 0)
            return fail(ENOSPC);
        data += written;
        left -= written;
    }
    return true;
}

bool SafeFile::commit()
{
    if (mDescriptor < 0)
        return failWith(QStringLiteral("not open"));
    if (mReplacesFile) {
        // The owner as before where the system lets it (only root may give
        // a file away), else at least the group; then the mode, which a
        // change of owner may have cut.
        if (fchown(mDescriptor, mOwner, mGroup) != 0 && fchown(mDescriptor, uid_t(-1), mGroup) != 0) {
            // Neither: the file is the user's own, as any new file is.
        }
        if (fchmod(mDescriptor, mMode) != 0)
            return fail(errno);
    }
    if (fsync(mDescriptor) != 0)
        return fail(errno);
    const int descriptor = mDescriptor;
    mDescriptor = -1;
    if (::close(descriptor) != 0)
        return fail(errno);
    if (rename(mTemporary.constData(), mPath.constData()) != 0)
        return fail(errno);
    mTemporary.clear();
    // The new name itself on the disk too; a folder that cannot say so has
    // lost nothing of the file.
    const int folder = ::open(folderOf(mPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        ::close(folder);
    }
    return true;
}

void SafeFile::cancel()
{
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        mDescriptor = -1;
    }
    if (!mTemporary.isEmpty()) {
        unlink(mTemporary.constData());
        mTemporary.clear();
    }
}

int SafeFile::handle() const
{
    return mDescriptor;
}

bool SafeFile::replacedLink() const
{
    return mReplacesLink;
}

QString SafeFile::errorString() const
{
    return mError;
}

bool SafeFile::fail(int pError)
{
    return failWith(qt_error_string(pError));
}

bool SafeFile::failWith(const QString &pReason)
{
    mError = pReason;
    cancel();
    return false;
}

bool makeFolders(const QString &pPath, QString &pError)
{
    const QByteArray path = encodeName(pPath);
    for (qsizetype end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray folder = end < 0 ? path : path.left(end);
        struct stat status;
        if (!folder.isEmpty() && mkdir(folder.constData(), 0777) != 0
            && !(errno == EEXIST && ::stat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode))) {
            pError = errno == EEXIST ? QStringLiteral("not a folder") : qt_error_string(errno);
            return false;
        }
        if (end < 0)
            return true;
    }
}
