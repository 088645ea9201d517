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

#include <QFile>
#include <QString>

#include <type_traits>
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
    QString name;                               // the file, as messages call it
    long long count = 0;                        // its error tokens
    int line = 0;                               // line where the first starts
    int column = 0;                             // its column
};

// How one file's dump ended.
enum class Dumped { Whole, InputFailed, OutputFailed };

// LEXEMES is how the dump takes lexemes for Writer: in pieces where the
// format writes a token's end after its lexeme, or reads no lexeme at all;
// whole where the end comes first.
template <typename Writer>
inline constexpr Lexer::Lexemes LEXEMES =
    std::is_same_v<Writer, JsonWriter> || std::is_same_v<Writer, TableWriter> ? Lexer::Lexemes::Whole
                                                                              : Lexer::Lexemes::Pieces;

// Tokens taken from the Lexer a call.
constexpr int BATCH = 256;

// dumpFile runs pLexer to the end of its input and hands each token of the
// kinds asked for to pWriter. Nothing is written for an input that fails
// before its first character. The error tokens are tallied whether they
// are dumped or not.
template <typename Writer>
Dumped dumpFile(Writer &pWriter, Lexer &pLexer, const QString &pInputName, const QString &pGiven,
                const DumpStyle &pStyle, Output &pOut, ErrorTally &pErrors)
{
    Token tokens[BATCH];
    // A token can come before an error: the read that ends it may be the
    // one that fails.
    int got = pLexer.nextTokens(tokens, BATCH, LEXEMES<Writer>);
    if (got == 0 && !pLexer.getInputError().isEmpty()) {
        pOut.flush();
        failInput(pInputName, pLexer);
        return Dumped::InputFailed;
    }
    pWriter.beginFile(pInputName, pGiven);
    const bool filtered = !pStyle.kinds.all();
    for (; got > 0; got = pLexer.nextTokens(tokens, BATCH, LEXEMES<Writer>)) {
        for (const Token *each = tokens; each != tokens + got; ++each) {
            const Token &token = *each;
            if (token.code == LEX_ERROR && pErrors.count++ == 0) {
                pErrors.line = token.line;
                pErrors.column = token.column;
            }
            if (filtered && !isShown(pStyle.kinds, token.code))
                continue;
            // Counting needs the code alone: no lexeme is looked at, and
            // nothing is written that could fail.
            if constexpr (std::is_same_v<Writer, CountWriter>) {
                if (!token.continued)
                    pWriter.count(token.code);
            } else {
                pWriter.token(token);
                if (pOut.failed())
                    return Dumped::OutputFailed;
            }
        }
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
    case DumpSettings::Colour::Never:
        break;
    case DumpSettings::Colour::Always:
        style.colour = true;
        break;
    case DumpSettings::Colour::Auto:
        style.colour = style.terminal && qEnvironmentVariableIsEmpty("NO_COLOR");
        break;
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
    case DumpSettings::Format::Text:
        break;
    }
    TextWriter writer(pOut, style);
    return dumpFiles(writer, pSettings, style, pStdinOpen, pOut);
}

