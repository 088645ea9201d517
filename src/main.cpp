#include "htmlwriter.h"
#include "jsonwriter.h"
#include <tokendump/lexer.h>
#include "differential.h"
#include "options.h"
#include "stdoutdevice.h"
#include "textwriter.h"

#include <QApplication>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// All of the dump goes through this stream; errors go to stderr.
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

int failOutput()
{
    // The stream only flags the failure; its device keeps the reason.
    return fail(QStringLiteral("cannot write to standard output: %1").arg(cout.device()->errorString()));
}

// quietStartup drops the toolkit's notes about a desktop session, such as
// a missing runtime folder, that the program has no use for; critical and
// fatal messages still pass.
QtMessageHandler gToolkitHandler = nullptr;
void quietStartup(QtMsgType pType, const QMessageLogContext &pContext, const QString &pMessage)
{
    if (pType == QtCriticalMsg || pType == QtFatalMsg)
        gToolkitHandler(pType, pContext, pMessage);
}

bool isOpen(int pDescriptor)
{
    return fcntl(pDescriptor, F_GETFD) != -1;
}

// dump runs the Lexer to the end of its input and hands each token to
// pWriter, which owns the format from its first byte to its last.
template <typename Writer>
int dump(Lexer &pLexer, const QString &pInputName, Writer &pWriter)
{
    pWriter.begin(pInputName);
    for (int temp = pLexer.getNextToken(); !endsInput(temp); temp = pLexer.getNextToken()) {
        pWriter.token(lastToken(pLexer, temp));
        if (cout.status() != QTextStream::Ok)
            return failOutput();
    }
    // A read error ends the input early: that is no success.
    if (!pLexer.getInputError().isEmpty())
        return failInput(pInputName, pLexer);
    pWriter.end();
    if (cout.status() != QTextStream::Ok)
        return failOutput();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // With stdout closed, the next file opened would take its descriptor;
    // with stdin closed, "-" would read whatever file took descriptor 0.
    if (!isOpen(STDOUT_FILENO))
        return fail(QStringLiteral("standard output is closed"));
    const bool stdinOpen = isOpen(STDIN_FILENO);

    // The application object never shows a window, so it needs no display
    // unless the user asks for a platform of their own.
    const bool ownPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (ownPlatform) {
        qputenv("QT_QPA_PLATFORM", "minimal");
        gToolkitHandler = qInstallMessageHandler(quietStartup);
    }
    // The toolkit takes its own options, such as -platform or -reverse, out
    // of the arguments it is given, even after "--": it gets only those
    // before, so that "tokendump -- -reverse" dumps the file "-reverse".
    int toolkitArgc = argc;
    QStringList ours;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0) {
            toolkitArgc = i;
            for (; i < argc; ++i)
                ours << QString::fromLocal8Bit(argv[i]);
        }
    }
    QApplication a(toolkitArgc, argv);
    if (ownPlatform)
        qInstallMessageHandler(gToolkitHandler);
    QApplication::setApplicationName(QString::fromLatin1(PROGRAM));
    QApplication::setApplicationVersion(QStringLiteral(TOKENDUMP_VERSION));

    const Options options = parseOptions(QApplication::arguments() + ours);
    switch (options.action) {
    case Options::Action::UsageError:
        return failUsage(options.text);
    case Options::Action::Help:
    case Options::Action::Version:
        cout << options.text;
        cout.flush();
        return cout.status() == QTextStream::Ok ? 0 : failOutput();
    case Options::Action::Dump:
        break;
    }
    if (options.test) {
        if (!options.against)
            return failUsage(QStringLiteral("--test without --against is not built yet"));
        return runAgainst(options.againstSettings, options.paths, cout);
    }

    Lexer l;
    QString inputName = options.file;
    if (options.standardInput) {
        if (!stdinOpen)
            return fail(QStringLiteral("standard input is closed"));
        inputName = QStringLiteral("standard input");
        l.initStandardInput();
    } else {
        l.init(options.file);
    }
    if (!l.getInputError().isEmpty())
        return failInput(inputName, l);

    switch (options.format) {
    case Options::Format::Json: {
        JsonWriter writer(cout);
        return dump(l, inputName, writer);
    }
    case Options::Format::Html: {
        HtmlWriter writer(cout);
        return dump(l, inputName, writer);
    }
    case Options::Format::Text:
        break;
    }
    TextWriter writer(cout);
    return dump(l, inputName, writer);
}
