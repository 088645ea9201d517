/*
 * Turns the program's arguments into one Options value with Qt's command line parser. Nothing here
 * prints or exits: a wrong command line, the help and the version come back as an action with its
 * text, which the caller writes out and turns into an exit status. The cases are tried in a fixed
 * order, parse errors, help, version, test mode and then dumping, and the first that applies
 * returns. One table of format names serves both the lookup of --format and the message that
 * rejects an unknown name.
 */
#include "options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

struct FormatName
{
    const char *name;
    Options::Format format;
};

// A name added here is accepted and listed in the error message at once, but the --format
// description in parseOptions spells its names by hand and needs the same change.
constexpr FormatName FORMATS[] = {
    {"text", Options::Format::Text},
    {"json", Options::Format::Json},
    {"html", Options::Format::Html},
};

// Joins the names in table order, giving "text, json, html".
QString formatList()
{
    QStringList names;
    for (const FormatName &entry : FORMATS)
        names << QLatin1String(entry.name);
    return names.join(QLatin1String(", "));
}

const char USAGE[] = "Usage: tokendump [OPTION]... [FILE]\n"
                     "  or:  tokendump --test [--update] PATH...";

// The default file name is spelt out here and in the description of FILE, while the code takes it
// from DEFAULT_FILE: a change to that constant has to reach both texts.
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
    "UPDATED; the last line says how many passed and how many failed.";

// The leading newline leaves a blank line between the parser's own text and this section.
const char EXIT_STATUS[] =
    "\n"
    "Exit status:\n"
    "  0  the dump is complete; with --test, every case passed\n"
    "  1  the input cannot be opened or read, or standard output cannot be written;\n"
    "     with --test, a case failed, or a PATH names no case\n"
    "  2  the command line is wrong\n";

// helpText is the parser's help, with the usage line the manual has and the
// exit statuses after it. The toolkit's own usage line names the program as
// it was started and its options as "[options]".
QString helpText(const QCommandLineParser &pParser)
{
    QString text = pParser.helpText();
    // indexOf gives the length of the first line without its newline, so USAGE, which ends without
    // one, is closed by the newline already there.
    text.replace(0, text.indexOf(u'\n'), QLatin1String(USAGE));
    return text + QLatin1String(EXIT_STATUS);
}

} // namespace

// The first element must be the program's name, as the parser skips it. The application's name and
// version must be set beforehand, because the version text is built from them.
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
    // The value name FORMAT is what makes this option take a value; the last argument is the value
    // used when the option is absent.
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
    // The parser knows only options added before parse, and the help lists them in the order they
    // are added.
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
    // Positional arguments are declared for the help text alone. The parser does not check how
    // many are given, so the code after parse does.
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The text to dump (default: prueba.txt); - is standard input."),
                                 QStringLiteral("[FILE]"));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("With --test: a test case's input, or a folder of them."),
                                 QStringLiteral("[PATH...]"));

    Options options;
    // Returns a copy of options, so that each check can reject the command line in a single return
    // statement.
    auto usageError = [&](const QString &pWhat) {
        options.action = Options::Action::UsageError;
        options.text = pWhat;
        return options;
    };
    // parse reports failure through its result, where process would print the message and exit by
    // itself. An unknown option is caught here first, so it is a usage error even beside --help.
    if (!parser.parse(pArguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        options.action = Options::Action::Help;
        options.text = helpText(parser);
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Options::Action::Version;
        // The newline belongs to the text because main writes it out unchanged.
        options.text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
            + u'\n';
        return options;
    }

    // Test mode.
    if (parser.isSet(update) && !parser.isSet(test))
        return usageError(QStringLiteral("--update goes with --test"));
    if (parser.isSet(test)) {
        // isSet looks at what was typed, not at the default value, so a plain --test passes while
        // --test --format text is refused.
        if (parser.isSet(format))
            return usageError(QStringLiteral("--format does not go with --test: expected dumps are text"));
        options.testPaths = parser.positionalArguments();
        if (options.testPaths.isEmpty())
            return usageError(QStringLiteral("--test needs a PATH"));
        // The parser treats a lone "-" as a positional argument, so it would otherwise be taken
        // for a path.
        if (options.testPaths.contains(QLatin1String("-")))
            return usageError(QStringLiteral("--test reads no standard input: '-' is no PATH"));
        options.action = Options::Action::Test;
        options.update = parser.isSet(update);
        return options;
    }

    // Without --format this is the default "text", so the lookup below also covers that case.
    const QString formatName = parser.value(format);
    bool known = false;
    for (const FormatName &entry : FORMATS) {
        if (formatName == QLatin1String(entry.name)) {
            options.format = entry.format;
            known = true;
        }
    }
    // The match is exact, case included: JSON is refused with "unknown format 'JSON': use one of
    // text, json, html". Passing both strings to one arg call keeps a %2 typed by the user from
    // being replaced in turn.
    if (!known)
        return usageError(QStringLiteral("unknown format '%1': use one of %2").arg(formatName, formatList()));

    options.lineBuffered = parser.isSet(lineBuffered);

    const QStringList files = parser.positionalArguments();
    // For example, "tokendump a b" gives "one FILE at the most, 2 given".
    if (files.size() > 1)
        return usageError(QStringLiteral("one FILE at the most, %1 given").arg(files.size()));
    // value falls back to its second argument when the list is empty, so no separate test for a
    // missing FILE is needed.
    options.file = files.value(0, QString::fromLatin1(DEFAULT_FILE));
    // Only the exact name "-" counts; a file of that name can still be dumped as "./-".
    options.standardInput = options.file == QLatin1String("-");
    return options;
}
