// The dump mode: opens each FILE, runs the Lexer and feeds one writer.

#include "dump.h"

#include "countwriter.h"
#include "dumpstyle.h"
#include "htmlwriter.h"
#include "jsonwriter.h"
#include "messages.h"
#include "names.h"
#include "tablewriter.h"
#include "terminal.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int failInput(const QString &pInputName, const Lexer &pLexer)
{
    return fail(QStringLiteral("%1: %2").arg(pInputName, pLexer.getInputError()));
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
    QString name;        // the file, as messages call it
    long long count = 0; // its error tokens
    int line = 0;        // line where the first starts
    int column = 0;      // its column
};

// How one file's dump ended.
enum class Dumped { Whole, InputFailed, OutputFailed };

// END_FIRST is true for a Writer that writes a token's end before its
// lexeme: the pieces of a long token are kept until its end is known.
template <typename Writer>
inline constexpr bool END_FIRST = std::is_same_v<Writer, JsonWriter> || std::is_same_v<Writer, TableWriter>;

// Tokens taken from the Lexer a call.
constexpr int BATCH = 256;

// LongToken keeps the lexeme of a token that comes in pieces, for a format
// that writes the token's end first: in memory up to HELD_MOST bytes, the
// rest in a temporary file with no name, which the system removes however
// the program ends. Where no such file can be made or written, the lexeme
// stays in memory.
class LongToken
{
public:
    LongToken() = default;
    LongToken(const LongToken &) = delete;
    LongToken &operator=(const LongToken &) = delete;
    ~LongToken()
    {
        if (mFile >= 0)
            ::close(mFile);
    }

    // start forgets the token before.
    void start()
    {
        mHeld.resize(0);
        mSpilt = 0;
    }

    void add(QLatin1StringView pText)
    {
        mHeld.append(pText.data(), pText.size());
        if (mHeld.size() >= HELD_MOST)
            spill();
    }

    // replay hands the lexeme to pPiece, a piece at a time; false when the
    // file could not be read back, with the reason in pError.
    template <typename Piece>
    bool replay(Piece pPiece, QString &pError)
    {
        QByteArray chunk(READ_PIECE, Qt::Uninitialized);
        for (qint64 at = 0; at < mSpilt;) {
            const ssize_t got =
                ::pread(mFile, chunk.data(), std::size_t(std::min<qint64>(READ_PIECE, mSpilt - at)), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                pError = got < 0 ? qt_error_string(errno) : QStringLiteral("a long token's text was cut short");
                return false;
            }
            pPiece(QLatin1StringView(chunk.constData(), got));
            at += got;
        }
        pPiece(QLatin1StringView(mHeld.constData(), mHeld.size()));
        return true;
    }

private:
    static constexpr qsizetype HELD_MOST = 1024 * 1024;
    static constexpr qsizetype READ_PIECE = 64 * 1024;

    void spill()
    {
        if (mFile < 0 && !mNoFile) {
            mFile = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            mNoFile = mFile < 0;
        }
        if (mFile < 0)
            return;
        qsizetype done = 0;
        while (done < mHeld.size()) {
            const ssize_t wrote =
                ::pwrite(mFile, mHeld.constData() + done, std::size_t(mHeld.size() - done), mSpilt + done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            done += wrote;
        }
        mSpilt += done;
        mHeld.remove(0, done);
    }

    int mFile = -1;       // the file, once one is needed
    bool mNoFile = false; // none could be made: all is held
    qint64 mSpilt = 0;    // bytes of the lexeme in the file, from its start
    QByteArray mHeld;     // the bytes after them
};

// dumpFile runs pLexer to the end of its input and hands each token of the
// kinds asked for to pWriter. Nothing is written for an input that fails
// before its first character. The error tokens are tallied whether they
// are dumped or not.
template <typename Writer>
Dumped dumpFile(Writer &pWriter, Lexer &pLexer, const QString &pInputName, const QString &pGiven,
                const DumpStyle &pStyle, Output &pOut, ErrorTally &pErrors)
{
    Token tokens[BATCH];
    LongToken longToken;
    // A token can come before an error: the read that ends it may be the
    // one that fails.
    int got = pLexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces);
    if (got == 0 && !pLexer.getInputError().isEmpty()) {
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.beginFile(pInputName, pGiven);
    const bool filtered = !pStyle.kinds.all();
    for (; got > 0; got = pLexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces)) {
        for (const Token *each = tokens; each != tokens + got; ++each) {
            const Token &token = *each;
            if (token.code == LEX_ERROR && pErrors.count++ == 0) {
                pErrors.line = token.line;
                pErrors.column = token.column;
            }
            if (filtered && !isShown(pStyle.kinds, token.code))
                continue;
            if (END_FIRST<Writer> && (token.more || token.continued)) {
                if (!token.continued)
                    longToken.start();
                longToken.add(token.lexeme);
                if (token.more)
                    continue;
                // The last piece: the token's end is known now.
                Token piece = token;
                piece.continued = false;
                piece.more = true;
                piece.lexeme = QLatin1StringView();
                pWriter.token(piece);
                piece.continued = true;
                QString error;
                if (!longToken.replay(
                        [&](QLatin1StringView pText) {
                            piece.lexeme = pText;
                            pWriter.token(piece);
                        },
                        error)) {
                    pOut.flush();
                    fail(QStringLiteral("%1: %2").arg(pInputName, error));
                    return Dumped::InputFailed;
                }
                piece.more = false;
                piece.lexeme = QLatin1StringView();
                pWriter.token(piece);
                if (pOut.failed())
                    return Dumped::OutputFailed;
            } else {
                pWriter.token(token);
            }
        }
        // A failed write drops all after it: once a batch is enough to stop.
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

// dumpFile for the counts: the Lexer counts the tokens itself, with none
// made. Counting needs the code alone, and nothing is written that could
// fail; the kinds left out are counted too, and left out by the writer.
Dumped dumpFile(CountWriter &pWriter, Lexer &pLexer, const QString &pInputName, const QString &pGiven,
                const DumpStyle &, Output &pOut, ErrorTally &pErrors)
{
    TokenCounts counts;
    int got = pLexer.countTokens(counts);
    if (got == 0 && !pLexer.getInputError().isEmpty()) {
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.beginFile(pInputName, pGiven);
    while (got > 0)
        got = pLexer.countTokens(counts);
    pErrors.count = counts.kinds[std::size_t(tokenKindIndex(LEX_ERROR))];
    pErrors.line = counts.firstErrorLine;
    pErrors.column = counts.firstErrorColumn;
    if (!pLexer.getInputError().isEmpty()) {
        pWriter.endUnread(pLexer.getInputError());
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.add(counts);
    pWriter.endFile();
    return pOut.failed() ? Dumped::OutputFailed : Dumped::Whole;
}

// dumpFiles dumps each FILE in turn through pWriter, which owns the format
// from its first byte to its last. A FILE that fails is reported and the
// others still dumped; the status says whether any failed.
template <typename Writer>
int dumpFiles(Writer &pWriter, const DumpSettings &pSettings, const DumpStyle &pStyle, bool pStdinOpen, Output &pOut)
{
    int status = 0;
    QList<ErrorTally> errors;
    pWriter.begin();
    for (const QString &file : pSettings.files) {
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
        case Dumped::OutputFailed: return failOutput(pOut.errorString());
        case Dumped::InputFailed: status = 1; break;
        case Dumped::Whole: break;
        }
        if (tally.count > 0)
            errors << tally;
    }
    pWriter.end();
    if (!pOut.flush())
        return failOutput(pOut.errorString());
    if (pSettings.strict) {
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
DumpStyle dumpStyle(const DumpSettings &pSettings)
{
    DumpStyle style;
    style.files = int(pSettings.files.size());
    style.many = style.files > 1;
    style.terminal = isTerminal(STDOUT_FILENO);
    style.kinds = pSettings.kinds;
    switch (pSettings.colour) {
    case DumpSettings::Colour::Never: break;
    case DumpSettings::Colour::Always: style.colour = true; break;
    case DumpSettings::Colour::Auto: style.colour = style.terminal && qEnvironmentVariableIsEmpty("NO_COLOR"); break;
    }
    return style;
}

} // namespace

// dumpAs dumps in the format the options ask for. The dump is written in
// blocks, and out before every wait for input; each line at once on a
// terminal, where a person is watching, and with --line-buffered.
int dumpAs(const DumpSettings &pSettings, bool pStdinOpen, Output &pOut)
{
    const DumpStyle style = dumpStyle(pSettings);
    pOut.setFlushEachLine(pSettings.lineBuffered || style.terminal);
    if (pSettings.count) {
        CountWriter writer(pOut, style, pSettings.format == DumpSettings::Format::Json);
        return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
    }
    switch (pSettings.format) {
    case DumpSettings::Format::Json: {
        JsonWriter writer(pOut, style);
        return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
    }
    case DumpSettings::Format::Html: {
        HtmlWriter writer(pOut, style);
        return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
    }
    case DumpSettings::Format::Table: {
        TableWriter writer(pOut, style);
        return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
    }
    case DumpSettings::Format::Text: break;
    }
    TextWriter writer(pOut, style);
    return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
}
