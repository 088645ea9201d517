#include "lexer.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QStringBuilder>
#include <QStringView>
#include <QTextStream>

#include <cstdio>
#include <iterator>
#include <fcntl.h>

namespace {

// standardOutput is stdout's descriptor as an unbuffered file: each endl
// below is then one write, with no buffer of the C library's to copy
// through first.
QIODevice *standardOutput()
{
    static QFile file;
    file.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
    return &file;
}

} // namespace

// All of the dump goes through this stream; errors go to stderr.
QTextStream cout(standardOutput());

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

// Decimal is pNumber written as the stream's default settings would write
// it: decimal, no leading zeros or spaces, a '-' when negative.
class Decimal
{
public:
    explicit Decimal(int pNumber)
        : mDigits()
        , mFirst(std::end(mDigits))
    {
        unsigned magnitude = pNumber < 0 ? 0u - unsigned(pNumber) : unsigned(pNumber);
        do {
            *--mFirst = char16_t(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (pNumber < 0)
            *--mFirst = u'-';
    }

    QStringView view() const { return QStringView(mFirst, std::end(mDigits)); }

private:
    char16_t mDigits[11];                       // "-2147483648" at the most
    char16_t *mFirst;                           // first character in use
};

// appendTokenLine puts together the token line of pToken, all but the line
// feed that ends it. The pieces are sized first and then copied in one go:
// appended one by one, each would pay for its own growth check.
void appendTokenLine(QString &pLine, const Lexer &pLexer, int pToken)
{
    pLine += u"TOKEN [" % Decimal(pToken).view() % u"]\t NAME[" % pLexer.getTokenName(pToken)
        % u"]\tLINE NUMBER[" % Decimal(pLexer.getLastTokenFirtsLine()).view()
        % u"]\tCHAR NUMBER [" % Decimal(pLexer.getLastTokenFirstChar()).view()
        % u"]\t Lexeme[" % pLexer.getLastTokenLexeme() % u']';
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
    //
    // Each token line goes to cout in one piece: written piece by piece, the
    // stream's formatting of every literal and number cost several times
    // the lexing. The line keeps its storage from one token to the next.
    QString line;
    int temp = l.getNextToken();
    while (temp != LEX_EOF && temp != -1) {
        line.resize(0);
        appendTokenLine(line, l, temp);
        cout << line << Qt::endl;
        if (cout.status() != QTextStream::Ok)
            return failOutput();
        temp = l.getNextToken();
    }
    // A read error ends the input early: that is no success.
    if (!l.getInputError().isEmpty())
        return failInput(l);
    return 0;
}
