// Writing into someone else's folder whole or not at all.

#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <csignal>
#include <sys/types.h>

// SafeFile writes a file of someone else's folder whole or not at all. The
// bytes go to a new file beside the target; only once every write, the
// flush to the disk and the close have succeeded does it take the
// target's name. Until then, and whenever anything fails, the old file
// stays as it was and the new one is removed.
//
// The target is never written through: a symbolic link at its name is
// replaced by a regular file (the link, not what it points to, as sed -i
// does), and anything else that is not a regular file is refused. A
// regular file that is replaced keeps its mode, and its owner and group
// where the system lets it. Names are by their exact bytes (names.h).
class SafeFile
{
public:
    explicit SafeFile(const QString &pPath);
    ~SafeFile();
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // open makes the new file; false, with the reason in errorString, when
    // the target is not a regular file or the new one cannot be made.
    bool open();
    // write appends pBytes, all of them or false.
    bool write(QByteArrayView pBytes);
    // commit puts the new file in the target's place; false when any step
    // failed, the new file then removed.
    bool commit();
    // cancel removes the new file and leaves the target alone.
    void cancel();

    // handle is the new file's descriptor, for writing through another
    // device (which must not close it); -1 when it is not open.
    int handle() const;
    // replacedLink is true when the target was a symbolic link.
    bool replacedLink() const;
    // errorString is why the last step failed.
    QString errorString() const;

private:
    bool fail(int pError);
    bool failWith(const QString &pReason);

    QByteArray mPath;                    // the target's bytes
    QByteArray mTemporary;               // the new file's bytes, empty when there is none
    int mDescriptor;                     // the new file, open; -1 for none
    bool mReplacesFile;                  // a regular file is at the target
    bool mReplacesLink;                  // a symbolic link is at the target
    uid_t mOwner;                        // the replaced file's owner
    gid_t mGroup;                        // and group
    mode_t mMode;                        // and permission bits
    struct sigaction mOldFileSizeAction; // SIGXFSZ's action before open
    bool mFileSizeActionSaved;           // mOldFileSizeAction is to be put back
    QString mError;                      // why the last step failed
};

// makeFolders makes the folder pPath names by its exact bytes, and each
// folder above it that is missing, as mkdir -p does; false with the reason
// in pError when it cannot.
bool makeFolders(const QString &pPath, QString &pError);

#endif // SAFEFILE_H
