// Starting the toolkit so that a platform that fails is one line of stderr.

#ifndef TOKENDUMP_TOOLKITSTARTUP_H
#define TOKENDUMP_TOOLKITSTARTUP_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// ToolkitStartup holds the toolkit's messages while the application object
// starts. A platform that cannot start makes the toolkit abort with advice
// to reinstall; instead the program says which platform and why on one
// line of stderr and exits with status 1. Once the application object is
// up, finish lets the held messages through as before: all of them for a
// platform the user chose, only critical ones for the program's own.
class ToolkitStartup
{
public:
    // pArgc and pArgv are what the application object is about to get;
    // pQuiet drops the notes of the program's own headless platform.
    // Without XDG_RUNTIME_DIR the toolkit would make a runtime folder in
    // the temporary folder, leave it there and say so, whatever the
    // platform: it gets a private one in pTemporaryFolder for its start,
    // removed (and the variable unset) by finish or a failed start.
    ToolkitStartup(int pArgc, char **pArgv, bool pQuiet, const QByteArray &pTemporaryFolder);
    ToolkitStartup(const ToolkitStartup &) = delete;
    ToolkitStartup &operator=(const ToolkitStartup &) = delete;
    ~ToolkitStartup();

    // finish puts the handler before it back and hands it the held messages.
    void finish();

private:
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void handle(QtMsgType pType, const QMessageLogContext &pContext, const QString &pMessage);
    [[noreturn]] void failToStart(const QString &pFatal);

    QString mPlatform;          // the platform the toolkit is asked for
    bool mQuiet;                // whether notes below critical are dropped
    QtMessageHandler mPrevious; // the handler to put back
    std::vector<Held> mHeld;    // messages since the start, in order
    bool mFinished;             // whether finish has run
    QByteArray mRuntimeFolder;  // the private runtime folder, when one was made

    void removeRuntimeFolder();
};

#endif
