// The program's entry: starts the toolkit, reads the options and hands over
// to the dump, the test mode or the differential run.

#include "against.h"
#include "differential.h"
#include "lexers.h"
#include "dump.h"
#include "messages.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "stdoutdevice.h"
#include "testrunner.h"
#include "toolkitstartup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <optional>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// The help and the version go through this stream, the dump through an
// Output over the same device; errors go to stderr.
QTextStream cout(standardOutput());

namespace {

bool isOpen(int pDescriptor)
{
    return fcntl(pDescriptor, F_GETFD) != -1;
}

// startToolkit builds the application object and returns the program's own
// arguments, the program's name first.
QStringList startToolkit(int &pArgc, char **pArgv, std::optional<QApplication> &pApplication)
{
    // The application object never shows a window, so it needs no display
    // unless the user asks for a platform of their own, in either way the
    // toolkit takes one.
    bool ownPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (int i = 1; i < pArgc && qstrcmp(pArgv[i], "--") != 0; ++i) {
        if (qstrcmp(pArgv[i], "-platform") == 0 || qstrcmp(pArgv[i], "--platform") == 0)
            ownPlatform = false;
    }
    if (ownPlatform)
        qputenv("QT_QPA_PLATFORM", "minimal");

    // The toolkit takes its own options, such as -platform or -reverse, out
    // of the arguments it is given, even after "--": it gets only those
    // before, so that "tokendump -- -reverse" dumps the file "-reverse".
    QStringList ours;
    for (int i = 1; i < pArgc; ++i) {
        if (qstrcmp(pArgv[i], "--") == 0) {
            for (int j = i; j < pArgc; ++j)
                ours << decodeName(pArgv[j]);
            pArgc = i;
            break;
        }
    }
    // On its own platform the toolkit's notes about a desktop session, such
    // as a missing runtime folder, are of no use; a platform that cannot
    // start is one line and status 1.
    ToolkitStartup startup(pArgc, pArgv, ownPlatform, QFile::encodeName(temporaryFolder()));
    pApplication.emplace(pArgc, pArgv);
    startup.finish();
    // What the program runs (the lexer of --against) gets the environment
    // the program was started with.
    if (ownPlatform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QString::fromLatin1(PROGRAM));
    QApplication::setApplicationVersion(QStringLiteral(TOKENDUMP_VERSION));
    // What the toolkit has left of the arguments, decoded so that a FILE
    // keeps its exact bytes: its own list of them has lost every byte that
    // is not UTF-8.
    QStringList arguments;
    for (int i = 0; i < pArgc; ++i)
        arguments << decodeName(pArgv[i]);
    return arguments + ours;
}

} // namespace

int main(int argc, char *argv[])
{
    // With stdout closed, the next file opened would take its descriptor;
    // with stdin closed, "-" would read whatever file took descriptor 0.
    if (!isOpen(STDOUT_FILENO))
        return fail(QStringLiteral("standard output is closed"));
    const bool stdinOpen = isOpen(STDIN_FILENO);

    std::optional<QApplication> application;
    const Options options = parseOptions(startToolkit(argc, argv, application));
    switch (options.action) {
    case Options::Action::UsageError: return failUsage(options.text);
    case Options::Action::Help:
    case Options::Action::Version:
        cout << options.text;
        cout.flush();
        return cout.status() == QTextStream::Ok ? 0 : failOutput(cout.device()->errorString());
    case Options::Action::Test: {
        // A report that can no longer be written ends the run with its
        // reason and status 1, as a dump does, not with a signal.
        std::signal(SIGPIPE, SIG_IGN);
        Output out(standardOutput());
        if (options.against)
            return runLexers(options.againstSettings, options.test.paths, out);
        return runTests(options.test, out);
    }
    case Options::Action::Dump: break;
    }

    Output out(standardOutput());
    return dumpAs(options.dump, stdinOpen, out);
}
