#include "lexer.h"

#include <QApplication>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>

// All of the dump goes through this stream; errors go to stderr.
QTextStream cout(stdout, QIODevice::WriteOnly);

namespace {

const char PROGRAM[] = "tokendump";
const char INPUT_FILE[] = "prueba.txt";

// fail says what went wrong on one line of stderr and gives the exit status.
int fail(const QString &pWhat)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, pWhat.toLocal8Bit().constData());
    return 1;
}

int failInput(const Lexer &pLexer)
{
    return fail(QStringLiteral("%1: %2").arg(QLatin1String(INPUT_FILE), pLexer.getInputError()));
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

int failOutput()
{
    // The stream only flags the failure; its device keeps the reason.
    return fail(QStringLiteral("cannot write to standard output: %1").arg(cout.device()->errorString()));
}

} // namespace

int main(int argc, char *argv[])
{
    // With stdout closed, the next file opened would take its descriptor.
    if (fcntl(fileno(stdout), F_GETFD) == -1)
        return fail(QStringLiteral("standard output is closed"));

    // The application object never shows a window, so it needs no display
    // unless the user asks for a platform of their own.
    const bool ownPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (ownPlatform) {
        qputenv("QT_QPA_PLATFORM", "minimal");
        gToolkitHandler = qInstallMessageHandler(quietStartup);
    }
    QApplication a(argc, argv);
    if (ownPlatform)
        qInstallMessageHandler(gToolkitHandler);

    Lexer l;
    l.init(QString::fromLatin1(INPUT_FILE));
    if (!l.getInputError().isEmpty())
        return failInput(l);

    // -1 ends the dump as well: it comes for ever after an error token on
    // the last character, where no LEX_EOF follows.
    int temp = l.getNextToken();
    while (temp != LEX_EOF && temp != -1) {
        cout << "TOKEN [" << temp << "]\t" << " NAME[" << l.getTokenName(temp) << "]\t";
        cout << "LINE NUMBER[" << l.getLastTokenFirtsLine() << "]\tCHAR NUMBER ["
             << l.getLastTokenFirstChar() << "]\t Lexeme[" << l.getLastTokenLexeme() << "]" << Qt::endl;
        if (cout.status() != QTextStream::Ok)
            return failOutput();
        temp = l.getNextToken();
    }
    // A read error ends the input early: that is no success.
    if (!l.getInputError().isEmpty())
        return failInput(l);
    return 0;
}
