#include "htmlwriter.h"
#include "jsonwriter.h"
#include <tokendump/lexer.h>
#include "names.h"
#include "options.h"
#include "output.h"
#include "stdoutdevice.h"
#include "testrunner.h"
#include "textwriter.h"
#include "toolkitstartup.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The help and the version go through this stream, the dump through an
// Output over the same device; errors go to stderr.
QTextStream cout(standardOutput());

namespace {

const char PROGRAM[] = "tokendump";

// fail says what went wrong on one line of stderr and gives the exit status.
int fail(const QString &pWhat)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, pWhat.toLocal8Bit().constData());
    return 1;
}

int failUsage(const QString &pWhat)
{
    fail(pWhat);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
    return 2;
}

int failInput(const QString &pInputName, const Lexer &pLexer)
{
    return fail(QStringLiteral("%1: %2").arg(pInputName, pLexer.getInputError()));
}

int failOutput(const QString &pReason)
{
    return fail(QStringLiteral("cannot write to standard output: %1").arg(pReason));
}

bool isOpen(int pDescriptor)
{
    return fcntl(pDescriptor, F_GETFD) != -1;
}

// dump runs the Lexer to the end of its input and hands each token to
// pWriter, which owns the format from its first byte to its last. Nothing
// is written for an input that fails before its first character.
template <typename Writer>
int dump(Lexer &pLexer, const QString &pInputName, Output &pOut)
{
    Writer writer(pOut);
    // A token can come before an error: the read that ends it may be the
    // one that fails.
    int temp = pLexer.getNextToken();
    if (endsInput(temp) && !pLexer.getInputError().isEmpty())
        return failInput(pInputName, pLexer);
    writer.begin(pInputName);
    for (; !endsInput(temp); temp = pLexer.getNextToken()) {
        writer.token(lastToken(pLexer, temp));
        if (pOut.failed())
            return failOutput(pOut.errorString());
    }
    // A read error ends the input early: that is no success. What was
    // dumped before it goes out first.
    if (!pLexer.getInputError().isEmpty()) {
        writer.endUnread(pLexer.getInputError());
        pOut.flush();
        return failInput(pInputName, pLexer);
    }
    writer.end();
    if (!pOut.flush())
        return failOutput(pOut.errorString());
    return 0;
}

// startToolkit builds the application object and returns the program's own
// arguments, the program's name first.
QStringList startToolkit(int &pArgc, char **pArgv, std::optional<QApplication> &pApplication)
{
    // The application object never shows a window, so it needs no display
    // unless the user asks for a platform of their own.
    const bool ownPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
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
    ToolkitStartup startup(pArgc, pArgv, ownPlatform);
    pApplication.emplace(pArgc, pArgv);
    startup.finish();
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

// isStandardOutput is true when pDescriptor reads the regular file that
// stdout writes into: the dump would be read back as input, and grow
// without end.
bool isStandardOutput(int pDescriptor)
{
    struct stat out;
    struct stat in;
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && fstat(pDescriptor, &in) == 0
        && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// openInput starts pLexer on the input the options name, a FILE opened
// into pFile by its exact bytes, and says what to call it in messages; a
// failure is reported, giving the exit status.
int openInput(Lexer &pLexer, QFile &pFile, const Options &pOptions, bool pStdinOpen, QString &pInputName)
{
    pInputName = shownName(pOptions.file);
    int descriptor = STDIN_FILENO;
    if (pOptions.standardInput) {
        if (!pStdinOpen)
            return fail(QStringLiteral("standard input is closed"));
        pInputName = QStringLiteral("standard input");
    } else {
        QString error;
        if (!openNamed(pFile, pOptions.file, error))
            return fail(QStringLiteral("%1: %2").arg(pInputName, error));
        descriptor = pFile.handle();
    }
    if (isStandardOutput(descriptor))
        return fail(QStringLiteral("%1: input file is output file").arg(pInputName));
    if (pOptions.standardInput)
        pLexer.initStandardInput();
    else
        pLexer.init(&pFile);
    if (!pLexer.getInputError().isEmpty())
        return failInput(pInputName, pLexer);
    return 0;
}

// flushBeforeWait is the Lexer's wait hook: what has been dumped so far is
// written out before the program waits for more input, so that a slow pipe
// still shows each token's line as soon as the character after it has come.
void flushBeforeWait(void *pOutput)
{
    static_cast<Output *>(pOutput)->flush();
}

// dumpAs dumps in the format the options ask for. The dump is written in
// blocks, and out before every wait for input; each line at once on a
// terminal, where a person is watching, and with --line-buffered.
int dumpAs(const Options &pOptions, Lexer &pLexer, const QString &pInputName, Output &pOut)
{
    pOut.setFlushEachLine(pOptions.lineBuffered || isatty(STDOUT_FILENO));
    pLexer.setWaitHook(flushBeforeWait, &pOut);
    switch (pOptions.format) {
    case Options::Format::Json:
        return dump<JsonWriter>(pLexer, pInputName, pOut);
    case Options::Format::Html:
        return dump<HtmlWriter>(pLexer, pInputName, pOut);
    case Options::Format::Text:
        break;
    }
    return dump<TextWriter>(pLexer, pInputName, pOut);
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
    case Options::Action::UsageError:
        return failUsage(options.text);
    case Options::Action::Help:
    case Options::Action::Version:
        cout << options.text;
        cout.flush();
        return cout.status() == QTextStream::Ok ? 0 : failOutput(cout.device()->errorString());
    case Options::Action::Test: {
        Output out(standardOutput());
        return runTests(options, out);
    }
    case Options::Action::Dump:
        break;
    }

    QFile inputFile;
    Lexer l;
    QString inputName;
    if (const int status = openInput(l, inputFile, options, stdinOpen, inputName))
        return status;
    Output out(standardOutput());
    return dumpAs(options, l, inputName, out);
}
