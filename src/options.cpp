#include "options.h"

#include "against.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <limits>
#include <optional>
#include <type_traits>

namespace {

struct FormatName
{
    const char *name;
    Options::Format format;
};

constexpr FormatName FORMATS[] = {
    {"text", Options::Format::Text},
    {"json", Options::Format::Json},
    {"html", Options::Format::Html},
};

QString formatList()
{
    QStringList names;
    for (const FormatName &entry : FORMATS)
        names << QLatin1String(entry.name);
    return names.join(QLatin1String(", "));
}

const char USAGE[] = "Usage: tokendump [OPTION]... [FILE]\n"
                     "  or:  tokendump --test [--update] PATH...\n"
                     "  or:  tokendump --test --against COMMAND [--random N] [OPTION]... [PATH]...";

const char DESCRIPTION[] =
    "Splits a text file into tokens: unsigned decimal numbers, the operators\n"
    "+ - * /, runs of whitespace, and single characters that start no token\n"
    "(error tokens). Writes one line per token on standard output: its code,\n"
    "its name, the line and column where it starts, and its text.\n"
    "\n"
    "FILE is \"prueba.txt\" in the current folder when none is named; \"-\" is\n"
    "standard input, which is dumped as it arrives.\n"
    "\n"
    "With --test, each PATH names test cases: a file NAME.txt is the input of\n"
    "one, and NAME.expected beside it its expected dump, exactly what\n"
    "\"tokendump NAME.txt\" writes; a folder stands for every *.txt file under\n"
    "it. One line a case says PASS or FAIL (and why, indented under it), or\n"
    "UPDATED; the last line says how many passed and how many failed.\n"
    "\n"
    "With --against, the expected dump of a case is what COMMAND, another\n"
    "lexer, prints for its input, and no .expected file is needed; --random\n"
    "checks that many random inputs as well. Random inputs print only their\n"
    "failures, the first ones shrunk to the fewest bytes that still show the\n"
    "difference.";

const char EXIT_STATUS[] =
    "\n"
    "Exit status:\n"
    "  0  the dump is complete; with --test, every case passed\n"
    "  1  the input cannot be opened or read, or standard output cannot be written;\n"
    "     with --test, a case failed, or a PATH names no case\n"
    "  2  the command line is wrong\n";

// The most cases that run side by side, and the most random inputs.
constexpr int MOST_JOBS = 256;
constexpr quint64 MOST_RANDOM = 1'000'000'000;

// wholeNumber reads an option's value as a whole number of at least
// pLeast, naming the option in pError when it is none.
std::optional<quint64> wholeNumber(const QCommandLineParser &pParser, const QCommandLineOption &pOption,
                                   quint64 pLeast, QString &pError)
{
    const QString text = pParser.value(pOption);
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    // toULongLong takes a sign and blanks; a whole number has neither.
    if (!ok || text.isEmpty() || !text.front().isDigit() || !text.back().isDigit() || value < pLeast) {
        pError = QStringLiteral("--%1: '%2' is not a whole number%3")
                     .arg(pOption.names().constLast(), text,
                          pLeast > 0 ? QStringLiteral(" above 0") : QString());
        return std::nullopt;
    }
    return value;
}

// The options of the differential bench.
struct AgainstOptions
{
    QCommandLineOption against, random, seed, shrink, save, timeout, jobs;
};

// againstSettings reads the differential bench's options into pSettings;
// it returns what is wrong with them, empty when nothing is.
QString againstSettings(const QCommandLineParser &pParser, const AgainstOptions &pOptions, AgainstSettings &pSettings)
{
    pSettings.command = pParser.value(pOptions.against);
    const CommandWords words = splitCommand(pSettings.command);
    if (!words.error.isEmpty())
        return QStringLiteral("--against: %1").arg(words.error);
    pSettings.words = words.words;

    QString error;
    const auto number = [&](const QCommandLineOption &pOption, quint64 pLeast, quint64 pMost, auto &pValue) {
        if (!pParser.isSet(pOption) || !error.isEmpty())
            return;
        const std::optional<quint64> value = wholeNumber(pParser, pOption, pLeast, error);
        if (!value)
            return;
        if (*value > pMost)
            error = QStringLiteral("--%1: %2 is too large").arg(pOption.names().constLast()).arg(*value);
        else
            pValue = std::remove_reference_t<decltype(pValue)>(*value);
    };
    pSettings.jobs = qBound(1, QThread::idealThreadCount(), MOST_JOBS);
    // The report counts cases in an int.
    number(pOptions.random, 0, MOST_RANDOM, pSettings.randomCount);
    quint64 seedValue = 0;
    number(pOptions.seed, 0, ~0ull, seedValue);
    if (pParser.isSet(pOptions.seed) && error.isEmpty())
        pSettings.seed = seedValue;
    number(pOptions.shrink, 0, quint64(std::numeric_limits<int>::max()), pSettings.shrinkCount);
    // A timeout in milliseconds must fit an int.
    number(pOptions.timeout, 1, quint64(std::numeric_limits<int>::max() / 1000), pSettings.timeoutSeconds);
    number(pOptions.jobs, 1, MOST_JOBS, pSettings.jobs);
    if (!error.isEmpty())
        return error;
    pSettings.saveFolder = pParser.value(pOptions.save);
    if (pParser.isSet(pOptions.save) && pSettings.saveFolder.isEmpty())
        return QStringLiteral("--save: the FOLDER is empty");
    return QString();
}

// helpText is the parser's help, with the usage line the manual has and the
// exit statuses after it. The toolkit's own usage line names the program as
// it was started and its options as "[options]".
QString helpText(const QCommandLineParser &pParser)
{
    QString text = pParser.helpText();
    text.replace(0, text.indexOf(u'\n'), QLatin1String(USAGE));
    return text + QLatin1String(EXIT_STATUS);
}

} // namespace

Options parseOptions(const QStringList &pArguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(DESCRIPTION));
    // Set by hand rather than with addHelpOption/addVersionOption, which
    // also bring -? and --help-all, the toolkit's own options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption format({QStringLiteral("f"), QStringLiteral("format")},
                                    // "one of: ..." is what the shell completion reads
                                    // the values from.
                                    QStringLiteral("Write the tokens as FORMAT, one of: text, json, html. "
                                                   "text (the default) is one token line each; json is "
                                                   "JSON Lines, one object per token; html is one "
                                                   "self-contained page."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption lineBuffered(QStringLiteral("line-buffered"),
                                          QStringLiteral("Write out each token's line as soon as it is made, "
                                                         "as on a terminal. Otherwise the dump is written in "
                                                         "blocks, and whenever the input keeps the program "
                                                         "waiting."));
    // The differential bench, with --test.
    const QCommandLineOption against(QStringLiteral("against"),
                                     QStringLiteral("With --test: the expected dump of each case is what COMMAND "
                                                    "prints for its input. COMMAND is split into words as a shell "
                                                    "would and run without one; a word {} is the input's path, else "
                                                    "COMMAND runs in a fresh folder that holds the input as "
                                                    "prueba.txt."),
                                     QStringLiteral("COMMAND"));
    const QCommandLineOption random(QStringLiteral("random"),
                                    QStringLiteral("With --against: check N random inputs besides the PATHs."),
                                    QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("With --against: the random inputs' seed (default: one drawn "
                                                 "and printed first), so that a run can be repeated."),
                                  QStringLiteral("S"));
    const QCommandLineOption shrink(QStringLiteral("shrink"),
                                    QStringLiteral("With --against: shrink the first K failing random inputs "
                                                   "(default 5; 0 for none)."),
                                    QStringLiteral("K"));
    const QCommandLineOption save(QStringLiteral("save"),
                                  QStringLiteral("With --against: write each shrunk input into FOLDER as a case, "
                                                 "NAME.txt with tokendump's dump as NAME.expected."),
                                  QStringLiteral("FOLDER"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("With --against: a run of COMMAND still going after SECONDS "
                                                    "(default 10) is killed, with all it started, and fails."),
                                     QStringLiteral("SECONDS"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("With --against: run N cases at a time (default: the number "
                                                 "of processors); the report is the same."),
                                  QStringLiteral("N"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(format);
    parser.addOption(lineBuffered);
    // Test mode.
    const QCommandLineOption test({QStringLiteral("t"), QStringLiteral("test")},
                                  QStringLiteral("Check the test cases that each PATH names against their "
                                                 "expected dumps, and report."));
    const QCommandLineOption update({QStringLiteral("u"), QStringLiteral("update")},
                                    QStringLiteral("With --test: write the expected dump of every case whose "
                                                   "dump is missing or differs."));
    parser.addOption(test);
    parser.addOption(update);
    parser.addOption(against);
    parser.addOption(random);
    parser.addOption(seed);
    parser.addOption(shrink);
    parser.addOption(save);
    parser.addOption(timeout);
    parser.addOption(jobs);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The text to dump (default: prueba.txt); - is standard input."),
                                 QStringLiteral("[FILE]"));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("With --test: a test case's input, or a folder of them."),
                                 QStringLiteral("[PATH...]"));

    Options options;
    auto usageError = [&](const QString &pWhat) {
        options.action = Options::Action::UsageError;
        options.text = pWhat;
        return options;
    };
    if (!parser.parse(pArguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        options.action = Options::Action::Help;
        options.text = helpText(parser);
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Options::Action::Version;
        options.text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
            + u'\n';
        return options;
    }

    // Test mode.
    if (!parser.isSet(test)) {
        for (const QCommandLineOption &option : {update, against, random, seed, shrink, save, timeout, jobs}) {
            if (parser.isSet(option))
                return usageError(QStringLiteral("--%1 goes with --test").arg(option.names().constLast()));
        }
    }
    if (parser.isSet(test)) {
        if (parser.isSet(format))
            return usageError(QStringLiteral("--format does not go with --test: expected dumps are text"));
        options.testPaths = parser.positionalArguments();
        if (options.testPaths.contains(QLatin1String("-")))
            return usageError(QStringLiteral("--test reads no standard input: '-' is no PATH"));
        if (parser.isSet(against)) {
            if (parser.isSet(update))
                return usageError(QStringLiteral("--update does not go with --against: COMMAND gives the "
                                                 "expected dumps"));
            const QString error = againstSettings(parser, {against, random, seed, shrink, save, timeout, jobs},
                                                  options.againstSettings);
            if (!error.isEmpty())
                return usageError(error);
            options.against = true;
        } else {
            for (const QCommandLineOption &option : {random, seed, shrink, save, timeout, jobs}) {
                if (parser.isSet(option))
                    return usageError(QStringLiteral("--%1 goes with --against").arg(option.names().constLast()));
            }
        }
        if (options.testPaths.isEmpty() && options.againstSettings.randomCount == 0)
            return usageError(QStringLiteral("--test needs a PATH"));
        options.action = Options::Action::Test;
        options.update = parser.isSet(update);
        return options;
    }

    const QString formatName = parser.value(format);
    bool known = false;
    for (const FormatName &entry : FORMATS) {
        if (formatName == QLatin1String(entry.name)) {
            options.format = entry.format;
            known = true;
        }
    }
    if (!known)
        return usageError(QStringLiteral("unknown format '%1': use one of %2").arg(formatName, formatList()));

    options.lineBuffered = parser.isSet(lineBuffered);

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("one FILE at the most, %1 given").arg(files.size()));
    options.file = files.value(0, QString::fromLatin1(DEFAULT_FILE));
    options.standardInput = options.file == QLatin1String("-");
    return options;
}
