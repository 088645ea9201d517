#include "countwriter.h"
#include "dumpstyle.h"
#include "htmlwriter.h"
#include "jsonwriter.h"
#include <tokendump/lexer.h>
#include "names.h"
#include "options.h"
#include "output.h"
#include "stdoutdevice.h"
#include "tablewriter.h"
#include "terminal.h"
#include "testrunner.h"
#include "textwriter.h"
#include "toolkitstartup.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <type_traits>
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


// openInput starts pLexer on pFile, opened into pOpened by its exact bytes
// unless it is standard input, and says what to call it in messages; a
// failure is reported, giving the exit status.
int openInput(Lexer &pLexer, QFile &pOpened, const QString &pFile, bool pStdinOpen, QString &pInputName)
{
    pInputName = shownName(pFile);
    const bool standardInput = pFile == QLatin1String(STANDARD_INPUT);
    int descriptor = STDIN_FILENO;
    if (standardInput) {
        if (!pStdinOpen)
            return fail(QStringLiteral("standard input is closed"));
        pInputName = QStringLiteral("standard input");
    } else {
        QString error;
        if (!openNamed(pOpened, pFile, error))
            return fail(QStringLiteral("%1: %2").arg(pInputName, error));
        descriptor = pOpened.handle();
    }
    if (isStandardOutput(descriptor))
        return fail(QStringLiteral("%1: input file is output file").arg(pInputName));
    if (standardInput)
        pLexer.initStandardInput();
    else
        pLexer.init(&pOpened);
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

// The error tokens of one file, for --strict.
struct ErrorTally
{
    QString name;                               // the file, as messages call it
    long long count = 0;                        // its error tokens
    int line = 0;                               // line where the first starts
    int column = 0;                             // its column
};

// How one file's dump ended.
enum class Dumped { Whole, InputFailed, OutputFailed };

// dumpFile runs pLexer to the end of its input and hands each token of the
// kinds asked for to pWriter. Nothing is written for an input that fails
// before its first character. The error tokens are tallied whether they
// are dumped or not.
template <typename Writer>
Dumped dumpFile(Writer &pWriter, Lexer &pLexer, const QString &pInputName, const QString &pGiven,
                const DumpStyle &pStyle, Output &pOut, ErrorTally &pErrors)
{
    // A token can come before an error: the read that ends it may be the
    // one that fails.
    int temp = pLexer.getNextToken();
    if (endsInput(temp) && !pLexer.getInputError().isEmpty()) {
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.beginFile(pInputName, pGiven);
    const bool filtered = !pStyle.kinds.all();
    for (; !endsInput(temp); temp = pLexer.getNextToken()) {
        if (temp == LEX_ERROR && pErrors.count++ == 0) {
            pErrors.line = pLexer.getLastTokenFirtsLine();
            pErrors.column = pLexer.getLastTokenFirstChar();
        }
        if (filtered && !isShown(pStyle.kinds, temp))
            continue;
        // Counting needs the code alone: no lexeme is looked at.
        if constexpr (std::is_same_v<Writer, CountWriter>)
            pWriter.count(temp);
        else
            pWriter.token(lastToken(pLexer, temp));
        if (pOut.failed())
            return Dumped::OutputFailed;
    }
    // A read error ends the input early: that is no success. What was
    // dumped before it goes out first, its part closed as the format says.
    if (!pLexer.getInputError().isEmpty()) {
        pWriter.endUnread(pLexer.getInputError());
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.endFile();
    return pOut.failed() ? Dumped::OutputFailed : Dumped::Whole;
}

// dumpFiles dumps each FILE in turn through pWriter, which owns the format
// from its first byte to its last. A FILE that fails is reported and the
// others still dumped; the status says whether any failed.
template <typename Writer>
int dumpFiles(Writer &pWriter, const Options &pOptions, const DumpStyle &pStyle, bool pStdinOpen, Output &pOut)
{
    int status = 0;
    QList<ErrorTally> errors;
    pWriter.begin();
    for (const QString &file : pOptions.files) {
        QFile opened;
        Lexer l;
        l.setWaitHook(flushBeforeWait, &pOut);
        QString inputName;
        // What the files before wrote goes out before any message about this one.
        pOut.flush();
        if (openInput(l, opened, file, pStdinOpen, inputName)) {
            status = 1;
            continue;
        }
        ErrorTally tally;
        tally.name = inputName;
        switch (dumpFile(pWriter, l, inputName, file, pStyle, pOut, tally)) {
        case Dumped::OutputFailed:
            return failOutput(pOut.errorString());
        case Dumped::InputFailed:
            status = 1;
            break;
        case Dumped::Whole:
            break;
        }
        if (tally.count > 0)
            errors << tally;
    }
    pWriter.end();
    if (!pOut.flush())
        return failOutput(pOut.errorString());
    if (pOptions.strict) {
        for (const ErrorTally &tally : errors) {
            fail(QStringLiteral("%1: %2 error %3, the first at line %4, column %5")
                     .arg(tally.name)
                     .arg(tally.count)
                     .arg(tally.count == 1 ? QStringLiteral("token") : QStringLiteral("tokens"))
                     .arg(tally.line)
                     .arg(tally.column));
        }
        if (!errors.isEmpty())
            status = 1;
    }
    return status;
}

// dumpStyle is how the dump is written: whether it is coloured follows
// --color and, for auto, the terminal and NO_COLOR.
DumpStyle dumpStyle(const Options &pOptions)
{
    DumpStyle style;
    style.files = int(pOptions.files.size());
    style.many = style.files > 1;
    style.terminal = isTerminal(STDOUT_FILENO);
    style.kinds = pOptions.kinds;
    switch (pOptions.colour) {
    case Options::Colour::Never:
        break;
    case Options::Colour::Always:
        style.colour = true;
        break;
    case Options::Colour::Auto:
        style.colour = style.terminal && qEnvironmentVariableIsEmpty("NO_COLOR");
        break;
    }
    return style;
}

// dumpAs dumps in the format the options ask for. The dump is written in
// blocks, and out before every wait for input; each line at once on a
// terminal, where a person is watching, and with --line-buffered.
int dumpAs(const Options &pOptions, bool pStdinOpen, Output &pOut)
{
    const DumpStyle style = dumpStyle(pOptions);
    pOut.setFlushEachLine(pOptions.lineBuffered || style.terminal);
    if (pOptions.count) {
        CountWriter writer(pOut, style, pOptions.format == Options::Format::Json);
        return dumpFiles(writer, pOptions, style, pStdinOpen, pOut);
    }
    switch (pOptions.format) {
    case Options::Format::Json: {
        JsonWriter writer(pOut, style);
        return dumpFiles(writer, pOptions, style, pStdinOpen, pOut);
    }
    case Options::Format::Html: {
        HtmlWriter writer(pOut, style);
        return dumpFiles(writer, pOptions, style, pStdinOpen, pOut);
    }
    case Options::Format::Table: {
        TableWriter writer(pOut, style);
        return dumpFiles(writer, pOptions, style, pStdinOpen, pOut);
    }
    case Options::Format::Text:
        break;
    }
    TextWriter writer(pOut, style);
    return dumpFiles(writer, pOptions, style, pStdinOpen, pOut);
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

    Output out(standardOutput());
    return dumpAs(options, stdinOpen, out);
}
