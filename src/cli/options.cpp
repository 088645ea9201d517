// The command line parsed into Options, with a usage error for anything wrong.

#include "options.h"

#include "against.h"
#include "names.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <unistd.h>

namespace {

// A value an option takes by name.
template <typename Value>
struct Choice
{
    // Matched without regard to case by findName and shown as written here by nameList, so it
    // should be spelt the way the help text spells it.
    const char *name;
    Value value;
};

// dumpSettings looks the format up here even when --format is not given, by the default value in
// its OPTIONS row, so that default, "text", must stay one of these names or every plain dump would
// end in a usage error.
constexpr Choice<DumpSettings::Format> FORMATS[] = {
    {"text", DumpSettings::Format::Text},
    {"json", DumpSettings::Format::Json},
    {"html", DumpSettings::Format::Html},
    {"table", DumpSettings::Format::Table},
};

// A bare --update or -u is rewritten to --update=all by parseOptions, so "all" must stay in this
// table. Update::None has no row: it cannot be asked for by name, and testSettings reads it as "no
// update wanted".
constexpr Choice<TestSettings::Update> UPDATES[] = {
    {"missing", TestSettings::Update::Missing},
    {"changed", TestSettings::Update::Changed},
    {"all", TestSettings::Update::All},
};

// The help of --expected-format spells these names out by hand, so a row added here needs its name
// added there as well.
constexpr Choice<TestSettings::Format> EXPECTED_FORMATS[] = {
    {"text", TestSettings::Format::Text},
    {"table", TestSettings::Format::Table},
};

constexpr Choice<Alphabet> ALPHABETS[] = {
    {"ascii", Alphabet::Ascii},
    {"latin1", Alphabet::Latin1},
    {"unicode", Alphabet::Unicode},
    {"bytes", Alphabet::Bytes},
};

// parseOptions turns a bare --color into --color=auto, so "auto" has to be found here. Both
// dumpSettings and testSettings look names up in this table.
constexpr Choice<DumpSettings::Colour> COLOURS[] = {
    {"never", DumpSettings::Colour::Never},
    {"always", DumpSettings::Colour::Always},
    {"auto", DumpSettings::Colour::Auto},
};

// nameList is the names of a table of choices, as a message lists them.
template <typename Entry, std::size_t N>
QString nameList(const Entry (&pEntries)[N])
{
    // The table is taken by reference to an array, so its length is deduced and a new row shows up
    // in the messages by itself. The names keep the table's order: COLOURS gives "never, always,
    // auto".
    QStringList names;
    for (const Entry &entry : pEntries)
        names << QLatin1String(entry.name);
    return names.join(QLatin1String(", "));
}

// findName finds pName, in any case, among pEntries.
template <typename Entry, std::size_t N>
const Entry *findName(const Entry (&pEntries)[N], const QString &pName)
{
    // The row found is returned by address, not copied. The tables passed in are constants that
    // live as long as the program, so the pointer stays good after the call; a local array would
    // leave it dangling.
    for (const Entry &entry : pEntries) {
        if (pName.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    // A null result is how callers learn that the name is unknown. Each of them tests for it
    // before reading the value and builds its error from nameList on the same table.
    return nullptr;
}

// kindList is the kinds a user can name, by their short names.
QString kindList()
{
    QStringList names;
    for (const KindFacts &facts : KIND_FACTS) {
        // A kind with an empty word is one the user cannot name. parseKinds passes over the same
        // rows, so the list in a message and the names accepted stay in step.
        if (*facts.word)
            names << QLatin1String(facts.word);
    }
    return names.join(QLatin1String(", "));
}

// parseKinds adds the kinds of pList, a comma-separated list of short or
// full names in any case, to pKinds; false with pUnknown set at the first
// name that is none.
bool parseKinds(const QString &pList, KindSet &pKinds, QString &pUnknown)
{
    // split keeps empty pieces, so "space,,error" yields three names, the middle one empty. It is
    // looked up like the others and not silently dropped.
    for (const QString &piece : pList.split(u',')) {
        // Trimming lets a quoted list have blanks after its commas, as in "space, error". Blanks
        // inside a name are kept, which the full name "WHITE SPACE" needs.
        const QString name = piece.trimmed();
        int found = -1;
        // The loop stops as soon as found is set, so the first matching row wins. The row's index
        // in KIND_FACTS is also the kind's bit in the KindSet, so the order of that table and the
        // meaning of the bits must agree.
        for (int i = 0; i < TOKEN_KIND_COUNT && found < 0; ++i) {
            const KindFacts &facts = KIND_FACTS[i];
            if (!*facts.word)
                continue;
            if (name.compare(QLatin1String(facts.word), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String(facts.kind.name), Qt::CaseInsensitive) == 0)
                found = i;
        }
        // The kinds named before the bad one are already in pKinds at this point. That does no
        // harm, because the callers give up with a usage error on false and do not use the set.
        if (found < 0) {
            pUnknown = name;
            return false;
        }
        pKinds.set(std::size_t(found));
    }
    return true;
}

// The modes an option goes with, as bits: the dump, the test mode against
// expected dumps, and the test mode against a COMMAND.
constexpr unsigned DUMP = 1;
constexpr unsigned TEST = 2;
constexpr unsigned AGAINST = 4;
// A run is in exactly one mode, so it has one of these bits, while an option's modes may join
// several. misplaced tests the two with a bitwise and, which is why each mode needs a bit of its
// own.
constexpr unsigned ANY = DUMP | TEST | AGAINST;

// Id names each option, in the order of OPTIONS.
enum class Id {
    // An enumerator's value is used as an index into OptionSet::options, so the first must be 0
    // and none may be given a number of its own. A new option needs its enumerator and its OPTIONS
    // row at the same position; parseOptions asserts this while it builds the list.
    Help,
    Version,
    Format,
    Colour,
    Count,
    Only,
    Skip,
    Strict,
    LineBuffered,
    Test,
    Update,
    Against,
    Random,
    Seed,
    Shrink,
    Save,
    Timeout,
    Jobs,
    ShrinkTime,
    NoActual,
    Review,
    Force,
    Prune,
    ExpectedFormat,
    Verbose,
    Alphabet,
    MaxSize,
    Html,
    Results,
    Junit,
    ExitFirst,
    MaxFailures,
    Case,
    List,
    Shard,
    NoProgress,
    Lexers,
    Weights,
    IgnoreStatus,
    Gradescope,
    Reference,
};

// OptionSpec is one option: its names, its value, its help and the modes it
// goes with. The parser's options, and so the help, the manual page and the
// shell completion that are made from it, come from the table OPTIONS; so
// do the checks of which option goes with which mode.
struct OptionSpec
{
    // Must equal the row's own index in OPTIONS, since a lookup by Id goes straight to that
    // position.
    Id id;
    const char *shortName; // "" for none
    const char *longName;
    // Besides labelling the help, this decides how arguments are read: unknownOption skips the
    // argument after an option that has a value name, and isFlagCluster refuses such an option's
    // letter.
    const char *valueName;    // "" for an option that takes no value
    // The format is the one row with a default here. For the others parser.value gives an empty
    // text when the option is absent, so the code reading them either tests isSet or takes empty
    // as "not given". Defaults that the help mentions, such as the 10 seconds of --timeout, do not
    // come from this table.
    const char *defaultValue; // "" for none
    const char *help;         // a "%1" in it is the list of kinds
    // An or of the mode bits. An option given in a mode whose bit is missing here is refused by
    // misplaced before any of the settings readers run.
    unsigned modes;           // where it goes
    // Starts with its own ": " because it is glued to the end of the message. With --test,
    // --format gives "--format does not go with --test: expected dumps are text".
    const char *whyNot;       // said after "does not go with --MODE", or ""
};

// In the order the help lists them.
constexpr OptionSpec OPTIONS[] = {
    {Id::Help, "h", "help", "", "", "Show this help and exit.", ANY, ""},
    {Id::Version, "v", "version", "", "", "Show the version and exit.", ANY, ""},
    // "one of: ..." is what the shell completion reads the values from.
    {Id::Format, "f", "format", "FORMAT", "text",
     "Write the tokens as FORMAT, one of: text, json, html, table. text (the default) is one token line "
     "each; json is JSON Lines, one object per token; html is one self-contained page; table is aligned "
     "columns to read, one line per token, the text quoted and escaped. The name is taken in any case.",
     DUMP, ": expected dumps are text"},
    {Id::Colour, "", "color", "WHEN", "",
     "Colour the text and table formats by kind of token, errors in bold. WHEN is one of: never, always, "
     "auto. A bare --color is auto: colour only when standard output is a terminal and NO_COLOR is unset "
     "or empty. Without this option nothing is coloured. With --test, the verdicts and the diffs; with "
     "many lexers, also their table.",
     ANY, ""},
    {Id::Count, "c", "count", "", "",
     "Instead of the tokens, write one line NAME COUNT per kind and then the total: for each file, then "
     "for all of them. In text (the default) or json.",
     DUMP, ""},
    {Id::Only, "", "only", "KINDS", "",
     "Dump or count only the tokens of %1 They are separated by commas and taken in any case; the full "
     "names, such as \"WHITE SPACE\", work too.",
     DUMP, ""},
    {Id::Skip, "", "skip", "KINDS", "",
     "Leave out the tokens of %1 They are named as for --only; positions stay the tokens' own.", DUMP, ""},
    {Id::Strict, "", "strict", "", "",
     "After the dump, say on standard error how many error tokens each FILE held and where the first "
     "was, and exit with status 1 if there were any. With --test: exit with status 1 if an expected "
     "dump is unused.",
     DUMP | TEST, ""},
    {Id::LineBuffered, "", "line-buffered", "", "",
     "Write out each token's line as soon as it is made, as on a terminal. Otherwise the dump is written "
     "in blocks, and whenever the input keeps the program waiting.",
     ANY, ""},
    {Id::Test, "t", "test", "", "",
     "Check the test cases that each PATH names against their expected dumps, and report.", TEST | AGAINST, ""},
    {Id::Update, "u", "update", "WHICH", "",
     "With --test: write the expected dump of every case whose dump is missing or differs, whole or not at "
     "all; a link there is replaced, never written through. WHICH is one of: missing, changed, all. A bare "
     "--update is all; missing writes only the expected dumps there are none of, changed only those that "
     "differ. Refused where the environment variable CI is set (but to false or 0), unless --force is given.",
     TEST, ": COMMAND gives the expected dumps"},
    {Id::Against, "", "against", "COMMAND", "",
     "With --test: the expected dump of each case is what COMMAND prints for its input. COMMAND is split "
     "into words as a shell would and run without one, on a copy of the input in a private temporary "
     "folder: a word {} is the copy's path, else COMMAND runs in that folder, where the copy is prueba.txt. "
     "Both forms are as fast: the folder is in /dev/shm, in memory, unless TMPDIR is set. "
     "When a run ends, every process it started is killed, whatever group or session it moved to; its "
     "stdout may not outgrow what a dump of the input can hold, and only the start of its stderr is kept. "
     "Given more than once, each lexer is checked on the same cases: NAME=COMMAND names it (NAME: letters, "
     "digits, -, _ and .; else it is COMMAND's first word), each gets a block of report headed ==> NAME <==, "
     "and a table of all ends the report.",
     AGAINST, ""},
    {Id::Random, "", "random", "N", "", "With --against: check N random inputs besides the PATHs.", AGAINST, ""},
    {Id::Seed, "", "seed", "S", "",
     "With --against: the random inputs' seed (default: one drawn and printed first), so that a run can "
     "be repeated.",
     AGAINST, ""},
    {Id::Shrink, "", "shrink", "K", "",
     "With --against: shrink K kinds of failure (default 5; 0 for none), the first failing random input of "
     "each; kinds are told apart by what differs first (a field of a token, a token missing or extra, a "
     "line that is no token line) and the character there, or by how the command failed.",
     AGAINST, ""},
    {Id::Save, "", "save", "FOLDER", "",
     "With --against: write each shrunk input into FOLDER as a case, random-HEX.txt, named by a digest of "
     "its bytes, with tokendump's dump as random-HEX.expected; the cases FOLDER holds already run first, "
     "each said still failing or fixed.",
     AGAINST, ""},
    {Id::Timeout, "", "timeout", "SECONDS", "",
     "With --against: a run of COMMAND still going after SECONDS (default 10) is killed, with all it "
     "started, and fails.",
     AGAINST, ""},
    {Id::Jobs, "j", "jobs", "N", "",
     "With --against: run N cases at a time (default: the number of processors); the report is the "
     "same.",
     AGAINST, ""},
    {Id::ShrinkTime, "", "shrink-time", "SECONDS", "",
     "With --against: stop a shrink after SECONDS (default 60) and report what is left.", AGAINST, ""},
    {Id::NoActual, "", "no-actual", "", "",
     "With --test: write no NAME.actual, tokendump's dump of a failing case beside it, and remove no stale "
     "one.",
     TEST, ""},
    {Id::Review, "", "review", "", "",
     "With --test, on a terminal: after each failing case's report, ask whether to accept its dump as the "
     "expected one. Refused where CI is set.",
     TEST, ""},
    {Id::Force, "", "force", "", "", "With --update: update even where CI is set.", TEST, ""},
    {Id::Prune, "", "prune", "", "", "With --update: remove every unused expected dump, one with no input.", TEST, ""},
    {Id::ExpectedFormat, "", "expected-format", "FMT", "",
     "With --test: the expected dumps are FMT, one of: text, table; text is the default. A file "
     "tokendump-corpus in a corpus's top folder that says \"format table\" makes it table without the option; "
     "an option that says otherwise than the file is a usage error.",
     TEST, ""},
    {Id::Verbose, "", "verbose", "", "",
     "With --against: a line for every failing random input, not only the first of each kind of failure.", AGAINST, ""},
    {Id::Alphabet, "", "alphabet", "SET", "",
     "With --against: what the random inputs may hold, one of: ascii, latin1, unicode, bytes. ascii is "
     "printable ASCII, tab, LF and CR; latin1 adds U+0080..U+00FF as UTF-8; unicode is any valid UTF-8, "
     "byte-order marks and whole inputs in UTF-16 or UTF-32; bytes, the default, adds invalid UTF-8 and "
     "damaged encodings.",
     AGAINST, ""},
    {Id::MaxSize, "", "max-size", "BYTES", "",
     "With --against: no random input is longer than BYTES; the generator aims within it and cuts no "
     "character.",
     AGAINST, ""},
    {Id::Html, "", "html", "FILE", "",
     "With --test: also write the report as one self-contained page to FILE when the run ends, however it "
     "ends: the summary, the kinds of failure, and for each failing case its input with both sides' tokens "
     "drawn over it, the two token streams side by side and the diff.",
     TEST | AGAINST, ""},
    {Id::Results, "", "results", "FILE", "",
     "With --test: write the results as JSON Lines into FILE when the run ends, one object a case (random "
     "inputs too) and then a summary object; written whole or not at all, also when the run is stopped.",
     TEST | AGAINST, ""},
    {Id::Junit, "", "junit", "FILE", "",
     "With --test: write the results as JUnit XML into FILE when the run ends, a testsuite for the corpus and "
     "one for the random inputs, a testcase a case; written whole or not at all, also when the run is stopped. "
     "Without it, the environment variable XML_OUTPUT_FILE names the file when set.",
     TEST | AGAINST, ""},
    {Id::ExitFirst, "x", "exitfirst", "", "", "With --test: stop after the first failing case.", TEST | AGAINST, ""},
    {Id::MaxFailures, "", "max-failures", "N", "",
     "With --test: stop after N failing cases, each random input counted once; the cases still running are "
     "killed, and the report ends as usual, with a line saying how many cases were not run.",
     TEST | AGAINST, ""},
    {Id::Case, "", "case", "K", "",
     "With --random and --seed: check random input K alone, its bytes shown before its report. The report of "
     "each failing random input gives the command that replays it so.",
     AGAINST, ""},
    {Id::List, "", "list", "", "",
     "With --test: write the cases the run would check, one line each (a random input as \"random #K\"), "
     "and exit; nothing is run or written.",
     TEST | AGAINST, ""},
    {Id::Shard, "", "shard", "K/N", "",
     "With --test: check only the cases whose number, counting from 0, leaves K-1 divided by N: the files "
     "by their order in the report, random inputs by their own numbers. N runs of K = 1 to N check every "
     "case once. Without it, TEST_TOTAL_SHARDS and TEST_SHARD_INDEX (from 0) are read, and "
     "TEST_SHARD_STATUS_FILE is touched, as Bazel has them.",
     TEST | AGAINST, ""},
    {Id::NoProgress, "", "no-progress", "", "",
     "With --test: show no status line while the run works; it is shown only where standard error is a "
     "terminal, and cleared before the report ends.",
     TEST | AGAINST, ""},
    {Id::Lexers, "", "lexers", "FILE", "",
     "With --test: check each lexer that FILE names, one a line, each as if given to --against: NAME, a tab "
     "and COMMAND, or "
     "NAME, a tab, FOLDER, a tab and COMMAND, which then runs from FOLDER (taken from FILE's folder). Blank "
     "lines and lines that start with # are skipped.",
     AGAINST, ""},
    {Id::Weights, "", "weights", "FILE", "",
     "With --against: each lexer's score in the table is the weight of the cases it passed over all, one "
     "line of FILE a weight: PATH, a tab and WEIGHT, a case or a folder of them (taken from FILE's folder), "
     "the longest PATH that holds a case giving it its weight; random for the random inputs as a whole. A "
     "case FILE does not name weighs 1, and so does each random input.",
     AGAINST, ""},
    {Id::IgnoreStatus, "", "ignore-status", "", "",
     "With --against: compare only what COMMAND prints; a non-zero exit status is a note beside the PASS.", AGAINST,
     ""},
    {Id::Gradescope, "", "gradescope", "FILE", "",
     "With --against: write each lexer's results as an autograder reads them, JSON with its score and a "
     "test a case (the random inputs as one): into FILE, or, with many lexers or a FILE that is a folder, "
     "into NAME.json there.",
     AGAINST, ""},
    {Id::Reference, "", "reference", "COMMAND", "",
     "With --against: the expected dumps are what COMMAND (or NAME=COMMAND) prints, not tokendump's, so that a new "
     "build "
     "can be checked against the last; tokendump still makes the inputs and shrinks them, and --save "
     "writes its dump as NAME.expected.",
     AGAINST, ""},
};

// OptionSet is the parser's options, made from OPTIONS, and the parser
// that reads them.
struct OptionSet
{
    // Has to be filled completely before a lookup by Id, which does not check its index.
    QList<QCommandLineOption> options; // in the order of OPTIONS
    QCommandLineParser parser;

    // Direct indexing works because the list has one entry per OPTIONS row, in the same order as
    // Id. It gives the option by reference, so the result must not outlive the set or a change to
    // the list.
    const QCommandLineOption &operator[](Id pId) const { return options[qsizetype(pId)]; }
    // Has a meaning only after parser.parse has run; parseOptions calls it first there.
    bool isSet(Id pId) const { return parser.isSet(options[qsizetype(pId)]); }
};

// makeOption is the parser's option for pSpec.
QCommandLineOption makeOption(const OptionSpec &pSpec)
{
    // The short name goes in first and the long one last. The error messages rely on this order:
    // they take names().constLast() as the name to show after "--".
    QStringList names;
    if (*pSpec.shortName)
        names << QLatin1String(pSpec.shortName);
    names << QLatin1String(pSpec.longName);
    QString help = QLatin1String(pSpec.help);
    // Only the help of --only and --skip has the placeholder. The test keeps arg away from the
    // other texts, where it would find nothing to replace and log a warning. The full stop after
    // the list is part of the inserted text, which is why the table has none after "%1".
    if (help.contains(QLatin1String("%1")))
        help = help.arg(QStringLiteral("KINDS, one or more of: %1.").arg(kindList()));
    // An empty value name makes the parser treat the option as a flag that takes no value, and an
    // empty default leaves it without one, so the "" entries of the table need no special case.
    return QCommandLineOption(names, help, QLatin1String(pSpec.valueName), QLatin1String(pSpec.defaultValue));
}

// misplaced says why the first option set on the command line that does
// not go with pMode is wrong there; empty when every one goes with it.
QString misplaced(const OptionSet &pSet, unsigned pMode)
{
    // The search follows OPTIONS, not the command line. With several misplaced options the one
    // reported is the earliest in the table, in whatever order they were typed.
    for (const OptionSpec &entry : OPTIONS) {
        if ((entry.modes & pMode) || !pSet.isSet(entry.id))
            continue;
        const QString name = QLatin1String(entry.longName);
        // Without --test the first thing to add is --test, even for an option that needs --against
        // too. A lone --random 5 is told that it goes with --test; with --test added, the next run
        // says that it goes with --against.
        if (pMode == DUMP)
            return QStringLiteral("--%1 goes with --test").arg(name);
        if (entry.modes == AGAINST)
            return QStringLiteral("--%1 goes with --against").arg(name);
        // Here the mode is TEST or AGAINST and the option lacks its bit. An option that has TEST
        // can therefore only have failed against AGAINST, and the others left are options of the
        // dump alone, so naming --test is right for them. For --update with --against this gives
        // "--update does not go with --against: COMMAND gives the expected dumps".
        const QLatin1String mode(entry.modes & TEST ? "--against" : "--test");
        return QStringLiteral("--%1 does not go with %2%3").arg(name, mode, QLatin1String(entry.whyNot));
    }
    return QString();
}

// Ends without a newline because helpText puts it in place of the toolkit's first line and keeps
// the newline that follows that line.
const char USAGE[] = "Usage: tokendump [OPTION]... [FILE]...\n"
                     "  or:  tokendump --test [--update[=WHICH]] [--review] PATH...\n"
                     "  or:  tokendump --test --against COMMAND [--random N] [OPTION]... [PATH]...\n"
                     "  or:  tokendump --test --lexers FILE [--reference COMMAND] [OPTION]... [PATH]...";

const char DESCRIPTION[] = "Splits text files into tokens: unsigned decimal numbers, the operators\n"
                           "+ - * /, runs of whitespace, and single characters that start no token\n"
                           "(error tokens). Writes one line per token on standard output: its code,\n"
                           "its name, the line and column where it starts, and its text.\n"
                           "\n"
                           "FILE is \"prueba.txt\" in the current folder when none is named; \"-\" is\n"
                           "standard input, which is dumped as it arrives. Many FILEs are dumped in\n"
                           "turn, each after a line \"==> FILE <==\" (in json, each object names its\n"
                           "\"file\" first; in html, each file is a section of one page). A FILE that\n"
                           "cannot be read is reported and the others are still dumped.\n"
                           "\n"
                           "On a terminal the text format writes each control character of the text\n"
                           "other than tab and line feed as \\xHH, so that no input can drive the\n"
                           "terminal; to a file or a pipe it writes the text exactly.\n"
                           "\n"
                           "With --test, each PATH names test cases: a file NAME.txt is the input of\n"
                           "one, and NAME.expected beside it its expected dump, exactly what\n"
                           "\"tokendump NAME.txt\" writes; a folder stands for every *.txt file under\n"
                           "it. One line a case says PASS or FAIL (and why, indented under it), or\n"
                           "UPDATED or CREATED; the last line says how many passed and how many\n"
                           "failed. A failing case leaves tokendump's dump beside it as NAME.actual;\n"
                           "an expected dump with no input is named UNUSED. A file tokendump-corpus\n"
                           "in a corpus's top folder with the line \"format table\" keeps its expected\n"
                           "dumps as tables (-f table).\n"
                           "\n"
                           "With --against, the expected dump of a case is what COMMAND, another\n"
                           "lexer, prints for its input, and no .expected file is needed; --random\n"
                           "checks that many random inputs as well. Random inputs print only their\n"
                           "failures, the first ones shrunk to the fewest bytes that still show the\n"
                           "difference. Many lexers (--against NAME=COMMAND more than once, or a\n"
                           "manifest named by --lexers FILE) are checked in turn on the same cases,\n"
                           "each report headed \"==> NAME <==\", and a table of them all comes last.";

// helpText appends this to the parser's own help, and the leading newline sets it apart from the
// list of options above it. The statuses are only described here; this code does not set them.
const char EXIT_STATUS[] = "\n"
                           "Exit status:\n"
                           "  0  the dump is complete; with --test, every case passed\n"
                           "  1  a FILE cannot be opened or read, is the output file itself, or standard\n"
                           "     output cannot be written, or error tokens were found with --strict;\n"
                           "     with --test, a case failed, or a PATH names no case; with --save, a\n"
                           "     case cannot be saved; with --results or --junit, the file cannot be\n"
                           "     written; with many lexers, one failed a case or could not start,\n"
                           "     or a --gradescope file cannot be written\n"
                           "  2  the command line is wrong; with --test, also --update or --review where\n"
                           "     CI is set (but to false or 0), or a corpus's tokendump-corpus file that\n"
                           "     says something else than --expected-format\n"
                           "  3  with --against, the bench itself could not run: COMMAND cannot be\n"
                           "     started, or a temporary file or folder cannot be written or removed;\n"
                           "     with --test, TEST_SHARD_STATUS_FILE cannot be written\n"
                           "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM: with --against,\n"
                           "     or with --test and --html, --results or --junit\n"
                           "\n"
                           "Examples:\n"
                           "  tokendump -f table --color notes.txt   aligned columns, coloured on a terminal\n"
                           "  tokendump --skip space a.txt b.txt     two files, without the whitespace\n"
                           "  tokendump -c -f json *.txt             how many tokens of each kind, per file\n"
                           "  tokendump --strict --only error a.txt  the error tokens; status 1 if there are any\n";

// The most cases that run side by side, and the most random inputs.
constexpr int MOST_JOBS = 256;
// The value fits an int, whose largest value is 2147483647 where it has 32 bits, so a count of
// random cases up to this limit can be held in one.
constexpr quint64 MOST_RANDOM = 1'000'000'000;
constexpr quint64 MOST_INPUT_BYTES = 1'000'000'000;

// wholeNumber reads an option's value as a whole number from pLeast to
// pMost, naming the option in pError when it is none or out of bounds:
// one too large for its option, however many digits, says so and the
// limit.
std::optional<quint64> wholeNumber(const QCommandLineParser &pParser, const QCommandLineOption &pOption, quint64 pLeast,
                                   quint64 pMost, QString &pError)
{
    // When an option is repeated, value gives the last one, so --jobs 2 --jobs 4 reads as 4.
    // Options that may add up, such as --against and --only, are read with values instead.
    const QString text = pParser.value(pOption);
    const QString name = pOption.names().constLast();
    // toULongLong takes a sign and blanks; a whole number is digits only.
    const bool digits = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar pChar) {
        // Compares with the ASCII digits on purpose: QChar::isDigit would also accept the decimal
        // digits of other scripts.
        return pChar >= u'0' && pChar <= u'9';
    });
    bool ok = false;
    // Once the text is known to be all digits, the conversion can fail only because the number
    // does not fit 64 bits. The two tests below depend on that to tell "not a number" from "too
    // large".
    const quint64 value = text.toULongLong(&ok);
    // With pLeast 1, the text "0" converts well but is below the bound, and the message says "is
    // not a whole number above 0"; "-5" and "1.5" fail the digits test. The wording fits a least
    // value of 0 or 1, which are the two that callers pass.
    if (!digits || (ok && value < pLeast)) {
        // The values go in through one arg call, which replaces all the placeholders at once.
        // Chained calls could take a "%3" typed by the user for a placeholder.
        pError = QStringLiteral("--%1: '%2' is not a whole number%3")
                     .arg(name, text, pLeast > 0 ? QStringLiteral(" above 0") : QString());
        return std::nullopt;
    }
    // A number of 30 digits arrives here with ok false and one merely over pMost with ok true, and
    // both get the limit named. The text holds digits only by now, so the chained arg call cannot
    // meet a placeholder inside it.
    if (!ok || value > pMost) {
        pError = QStringLiteral("--%1: %2 is too large: at most %3").arg(name, text).arg(pMost);
        return std::nullopt;
    }
    return value;
}

// againstSettings reads the differential bench's options into pSettings;
// it returns what is wrong with them, empty when nothing is.
QString againstSettings(const OptionSet &pSet, AgainstSettings &pSettings)
{
    const QCommandLineParser &parser = pSet.parser;
    // Each --against adds one lexer, in the order given. That order matters, since the first one
    // also fills the single command and words fields below.
    for (const QString &argument : parser.values(pSet[Id::Against])) {
        LexerCommand lexer;
        const QString problem = parseLexer(argument, lexer);
        if (!problem.isEmpty())
            return QStringLiteral("--against: %1").arg(problem);
        pSettings.lexers << lexer;
    }
    // Lexers from the manifest go through the same list as those from --against, so the check for
    // equal names after this block covers both sources together.
    if (pSet.isSet(Id::Lexers)) {
        const QString problem = readManifest(parser.value(pSet[Id::Lexers]), pSettings.lexers);
        if (!problem.isEmpty())
            return QStringLiteral("--lexers: %1").arg(problem);
        // Besides explaining an empty manifest, this keeps the list from being empty at the
        // front() calls below.
        if (pSettings.lexers.isEmpty())
            return QStringLiteral("--lexers: %1 names no lexer").arg(parser.value(pSet[Id::Lexers]));
    }
    const QString twice = sameName(pSettings.lexers);
    if (!twice.isEmpty())
        return QStringLiteral("two lexers are named %1: give each its own, NAME=COMMAND").arg(twice);
    // front() needs at least one lexer. That holds because this function runs only in the AGAINST
    // mode, which takes an --against, whose value has added a lexer by now, or a --lexers, whose
    // empty result was refused above.
    pSettings.command = pSettings.lexers.front().command;
    pSettings.words = pSettings.lexers.front().words;
    if (pSet.isSet(Id::Reference)) {
        const QString problem = parseLexer(parser.value(pSet[Id::Reference]), pSettings.reference);
        if (!problem.isEmpty())
            return QStringLiteral("--reference: %1").arg(problem);
        // The reference is kept apart from the list, so sameName has not seen it and its name
        // needs this check of its own. as_const stops the loop from detaching the shared Qt list
        // and copying it.
        for (const LexerCommand &lexer : std::as_const(pSettings.lexers)) {
            if (lexer.name == pSettings.reference.name)
                return QStringLiteral("the reference and a lexer are both named %1: give each its own, NAME=COMMAND")
                    .arg(lexer.name);
        }
    }
    if (pSet.isSet(Id::Weights)) {
        const QString problem = readWeights(parser.value(pSet[Id::Weights]), pSettings.weights);
        if (!problem.isEmpty())
            return QStringLiteral("--weights: %1").arg(problem);
        // Set only after the file has been read without a problem. It records that weights were
        // asked for separately from what the file held.
        pSettings.weighted = true;
    }
    pSettings.ignoreStatus = pSet.isSet(Id::IgnoreStatus);
    // The value is empty both when the option is absent and when it is given as an empty argument.
    // The isSet test beside the empty test tells the two apart and refuses only the second;
    // --save, --html, --results and --junit follow the same pattern.
    pSettings.gradescope = parser.value(pSet[Id::Gradescope]);
    if (pSet.isSet(Id::Gradescope) && pSettings.gradescope.isEmpty())
        return QStringLiteral("--gradescope: the FILE is empty");

    QString error;
    // Reads one numeric option into a setting and leaves the setting alone when the option is
    // absent, so its default survives. After the first error the later calls return at once, so
    // the error reported is the first in the order of the calls, and one test after the last call
    // is enough.
    const auto number = [&](Id pId, quint64 pLeast, quint64 pMost, auto &pValue) {
        const QCommandLineOption &option = pSet[pId];
        if (!parser.isSet(option) || !error.isEmpty())
            return;
        const std::optional<quint64> value = wholeNumber(parser, option, pLeast, pMost, error);
        // The value is cast to the setting's own type, which auto deduces as a reference and which
        // therefore has to be stripped. The cast checks nothing, so each caller's pMost must fit
        // the type of the setting it passes.
        if (value)
            pValue = std::remove_reference_t<decltype(pValue)>(*value);
    };
    // The default must be set before the --jobs option is read, which then replaces it. The bounds
    // are those of the option: a machine with 512 processors starts at 256 jobs, and the count is
    // at least 1.
    pSettings.jobs = qBound(1, QThread::idealThreadCount(), MOST_JOBS);
    // The report counts cases in an int.
    number(Id::Random, 0, MOST_RANDOM, pSettings.randomCount);
    // The seed goes through a local so that pSettings.seed is assigned only when --seed was given
    // and read well. Otherwise it keeps its initial state, which the --case check below relies on
    // to see that there is no seed. Any value of 64 bits is allowed.
    quint64 seedValue = 0;
    number(Id::Seed, 0, ~0ull, seedValue);
    if (parser.isSet(pSet[Id::Seed]) && error.isEmpty())
        pSettings.seed = seedValue;
    // Zero is allowed here, unlike for the time limits and the jobs, as it means that nothing is
    // shrunk.
    number(Id::Shrink, 0, quint64(std::numeric_limits<int>::max()), pSettings.shrinkCount);
    // A timeout in milliseconds must fit an int.
    number(Id::Timeout, 1, quint64(std::numeric_limits<int>::max() / 1000), pSettings.timeoutSeconds);
    number(Id::Jobs, 1, MOST_JOBS, pSettings.jobs);
    // The same bound as for the timeout: with an int of 32 bits, 2147483647 / 1000 is 2147483
    // seconds, and 2147483000 milliseconds still fit, while one second more would not.
    number(Id::ShrinkTime, 1, quint64(std::numeric_limits<int>::max() / 1000), pSettings.shrinkSeconds);
    // An input is held whole in memory, and a dump of it too.
    number(Id::MaxSize, 1, MOST_INPUT_BYTES, pSettings.maxSize);
    // Has to come before the --case block, which reuses error and compares with the random count
    // read above.
    if (!error.isEmpty())
        return error;
    if (pSet.isSet(Id::Alphabet)) {
        const QString name = parser.value(pSet[Id::Alphabet]);
        const auto *found = findName(ALPHABETS, name);
        if (!found)
            return QStringLiteral("unknown SET '%1' for --alphabet: use one of %2").arg(name, nameList(ALPHABETS));
        pSettings.alphabet = found->value;
    }
    pSettings.verbose = parser.isSet(pSet[Id::Verbose]);
    pSettings.htmlPage = parser.value(pSet[Id::Html]);
    if (pSet.isSet(Id::Case)) {
        // The seed and the count must have been read already, so this block cannot move above the
        // number calls.
        if (!pSet.isSet(Id::Random) || !pSettings.seed)
            return QStringLiteral("--case goes with --random and --seed: they decide its input");
        const std::optional<quint64> only = wholeNumber(parser, pSet[Id::Case], 1, ~0ull, error);
        if (!only)
            return error;
        // Random inputs are counted from 1 to the number given with --random, so with --random 100
        // the last valid K is 100 and --case 101 is refused.
        if (*only > pSettings.randomCount)
            return QStringLiteral("--case: %1 is past the %2 random inputs of --random")
                .arg(*only)
                .arg(pSettings.randomCount);
        pSettings.onlyCase = *only;
    }
    pSettings.saveFolder = parser.value(pSet[Id::Save]);
    if (parser.isSet(pSet[Id::Save]) && pSettings.saveFolder.isEmpty())
        return QStringLiteral("--save: the FOLDER is empty");
    return QString();
}

// shardOf reads pText, "K/N" with 1 <= K <= N, into pSelection; false
// when it is not that.
bool shardOf(const QString &pText, Selection &pSelection)
{
    // "2/4" is split into "2" and "4" and ends as shard 1 of 4 shards. Text with no slash or with
    // more than one gives another number of parts and is refused.
    const QStringList parts = pText.split(u'/');
    if (parts.size() != 2)
        return false;
    quint64 numbers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const QString &part = parts[i];
        bool ok = false;
        numbers[i] = part.toULongLong(&ok);
        // toULongLong accepts a sign and surrounding blanks, so "+2" and " 2" would pass on ok
        // alone. A digit first rules out a sign or a leading blank, and a digit last rules out a
        // trailing blank. The empty test has to come before front() and back(), which need a
        // character.
        if (!ok || part.isEmpty() || !part.front().isDigit() || !part.back().isDigit())
            return false;
    }
    // Refuses "0/4" and "5/4". It also refuses an N of 0, as K is at least 1 and so above it; an
    // accepted selection therefore has at least one shard, and a division by shards is possible.
    if (numbers[0] < 1 || numbers[0] > numbers[1])
        return false;
    // K counts from 1 and the stored shard from 0, to match the remainder of a case number divided
    // by N. pSelection is written only here, after every test, so a refused text leaves it
    // unchanged.
    pSelection.shard = numbers[0] - 1;
    pSelection.shards = numbers[1];
    return true;
}

// selectionSettings reads the options that pick a run's cases and stop it
// into pSettings; it returns what is wrong with them, empty when nothing is.
QString selectionSettings(const OptionSet &pSet, Selection &pSettings)
{
    const QCommandLineParser &parser = pSet.parser;
    // Both options set the same field, maxFailures. Refusing the pair avoids having one quietly
    // override the other.
    if (pSet.isSet(Id::ExitFirst) && pSet.isSet(Id::MaxFailures))
        return QStringLiteral("--exitfirst is --max-failures 1: give one of them");
    if (pSet.isSet(Id::ExitFirst))
        pSettings.maxFailures = 1;
    if (pSet.isSet(Id::MaxFailures)) {
        QString error;
        const std::optional<quint64> most =
            wholeNumber(parser, pSet[Id::MaxFailures], 1, quint64(std::numeric_limits<int>::max()), error);
        if (!most)
            return error;
        pSettings.maxFailures = int(*most);
    }
    pSettings.list = pSet.isSet(Id::List);
    if (pSettings.list) {
        // Only these two are checked because they would change expected dumps, by writing them or
        // by asking to. Other options are accepted together with --list.
        for (const Id id : {Id::Update, Id::Review}) {
            if (pSet.isSet(id))
                return QStringLiteral("--list does not go with --%1: it writes nothing")
                    .arg(pSet[id].names().constLast());
        }
    }
    // A review asks its questions on the terminal while the run goes on, so the status line is off
    // for it as well, without --no-progress being given.
    pSettings.progress = !pSet.isSet(Id::NoProgress) && !pSet.isSet(Id::Review);
    if (pSet.isSet(Id::Shard)) {
        const QString shard = parser.value(pSet[Id::Shard]);
        if (!shardOf(shard, pSettings))
            return QStringLiteral("--shard: '%1' is not K/N, two whole numbers with 1 <= K <= N").arg(shard);
        // An explicit --shard ends the function here, so none of the TEST_ variables are read and
        // the status file is left unset.
        return QString();
    }
    // A test runner that splits a run this way says so in its environment,
    // the index from 0.
    const QString total = qEnvironmentVariable("TEST_TOTAL_SHARDS");
    // An unset variable and an empty one read the same and mean that the run is not split.
    // TEST_SHARD_INDEX is then ignored, whatever it holds.
    if (total.isEmpty())
        return QString();
    const QString index = qEnvironmentVariable("TEST_SHARD_INDEX");
    bool ok = false;
    const quint64 from0 = index.toULongLong(&ok);
    // The index is moved to K/N form so that shardOf does the range check for both sources. With a
    // total of 4, index 0 becomes "1/4" and is stored as shard 0, and index 4 becomes "5/4" and is
    // refused. The largest 64-bit index wraps to 0 on adding 1, and "0/4" is refused too.
    if (!ok || index.isEmpty() || !index.front().isDigit()
        || !shardOf(QString::number(from0 + 1) + u'/' + total, pSettings))
        return QStringLiteral("TEST_TOTAL_SHARDS '%1' and TEST_SHARD_INDEX '%2' name no shard").arg(total, index);
    // Read only once the shard is known to be valid, and left empty when the variable is not set.
    pSettings.shardStatusFile = qEnvironmentVariable("TEST_SHARD_STATUS_FILE");
    return QString();
}

// ciIsSet is true where the environment says a CI job runs: CI set, and
// to neither false nor 0.
bool ciIsSet()
{
    const QByteArray ci = qgetenv("CI");
    // An empty CI counts as unset. The comparison is exact and heeds case, so "False" or "no"
    // counts as a CI job.
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

// testSettings reads the test mode's own options into pSettings; it
// returns what is wrong with them, empty when nothing is.
QString testSettings(const OptionSet &pSet, TestSettings &pSettings)
{
    const QCommandLineParser &parser = pSet.parser;
    if (pSet.isSet(Id::Update)) {
        const QString which = parser.value(pSet[Id::Update]);
        const auto *found = findName(UPDATES, which);
        if (!found)
            return QStringLiteral("unknown WHICH '%1' for --update: use one of %2").arg(which, nameList(UPDATES));
        pSettings.update = found->value;
    }
    // Worked out once, after --update has been read, because the checks below need to know whether
    // this run rewrites expected dumps. Without the option the field still has its initial value.
    const bool update = pSettings.update != TestSettings::Update::None;
    // Both options only alter what --update does, so alone they would have no effect; that is
    // reported and not ignored.
    for (const Id id : {Id::Force, Id::Prune}) {
        if (pSet.isSet(id) && !update)
            return QStringLiteral("--%1 goes with --update").arg(pSet[id].names().constLast());
    }
    pSettings.review = pSet.isSet(Id::Review);
    if (pSettings.review && update)
        return QStringLiteral("--review does not go with --update: it asks before each one");
    // A job that updates its own expected dumps passes whatever changed.
    const QLatin1String refused(" is refused where CI is set: a CI job would accept its own changes");
    if (update && !pSet.isSet(Id::Force) && ciIsSet())
        return QStringLiteral("--update") + refused;
    // --force does not lift this refusal, as it does the one above: it is accepted only together
    // with --update, which a review excludes.
    if (pSettings.review && ciIsSet())
        return QStringLiteral("--review") + refused;
    // The answers are read from standard input, so that is the stream tested here. With input from
    // a pipe or a file there would be nobody to ask.
    if (pSettings.review && !isatty(STDIN_FILENO))
        return QStringLiteral("--review asks on a terminal: standard input is none");
    if (pSet.isSet(Id::ExpectedFormat)) {
        const QString name = parser.value(pSet[Id::ExpectedFormat]);
        const auto *found = findName(EXPECTED_FORMATS, name);
        if (!found)
            return QStringLiteral("unknown format '%1' for --expected-format: use one of %2")
                .arg(name, nameList(EXPECTED_FORMATS));
        pSettings.format = found->value;
    }
    // againstSettings reads the same option into its own htmlPage without testing it. In that mode
    // this function runs afterwards, so the test for an empty name here covers both.
    pSettings.html = parser.value(pSet[Id::Html]);
    if (pSet.isSet(Id::Html) && pSettings.html.isEmpty())
        return QStringLiteral("--html: the FILE is empty");
    pSettings.actual = !pSet.isSet(Id::NoActual);
    // The results file and the JUnit file are compared further down as absolute, cleaned paths, so
    // that "r.out" and "x/../r.out" count as the same file although they are spelt differently.
    // Symbolic links are not resolved by that.
    pSettings.files.results = parser.value(pSet[Id::Results]);
    if (pSet.isSet(Id::Results) && pSettings.files.results.isEmpty())
        return QStringLiteral("--results: the FILE is empty");
    // As a test runner under Bazel writes its test.xml.
    pSettings.files.junit =
        pSet.isSet(Id::Junit) ? parser.value(pSet[Id::Junit]) : qEnvironmentVariable("XML_OUTPUT_FILE");
    // Only an explicit --junit may not be empty. When the name comes from the environment, empty
    // means that no JUnit file is wanted.
    if (pSet.isSet(Id::Junit) && pSettings.files.junit.isEmpty())
        return QStringLiteral("--junit: the FILE is empty");
    // One would be written over the other.
    if (!pSettings.files.results.isEmpty()
        && QDir::cleanPath(QDir::current().absoluteFilePath(pSettings.files.results))
               == QDir::cleanPath(QDir::current().absoluteFilePath(pSettings.files.junit)))
        return QStringLiteral("--results and the JUnit XML name the same file: %1")
            .arg(shownName(pSettings.files.results));
    pSettings.strict = pSet.isSet(Id::Strict);
    pSettings.prune = pSet.isSet(Id::Prune);
    if (pSet.isSet(Id::Colour)) {
        const QString when = parser.value(pSet[Id::Colour]);
        const auto *colourFound = findName(COLOURS, when);
        if (!colourFound)
            return QStringLiteral("unknown WHEN '%1' for --color: use one of %2").arg(when, nameList(COLOURS));
        // The test mode stores a plain yes or no, so auto is decided at this point: colour only if
        // standard output is a terminal and NO_COLOR is unset or empty. "always" skips both tests.
        // Without --color the field keeps its initial value.
        pSettings.colour = colourFound->value == DumpSettings::Colour::Always
                           || (colourFound->value == DumpSettings::Colour::Auto && isatty(STDOUT_FILENO)
                               && qEnvironmentVariableIsEmpty("NO_COLOR"));
    }
    return QString();
}

// dumpSettings reads the dump's options into pSettings; it returns what is
// wrong with them, empty when nothing is.
QString dumpSettings(const OptionSet &pSet, DumpSettings &pSettings)
{
    const QCommandLineParser &parser = pSet.parser;
    // There is no isSet test because the option has a default: without --format this is "text",
    // and the lookup goes the same way in both cases.
    const QString formatName = parser.value(pSet[Id::Format]);
    const auto *formatFound = findName(FORMATS, formatName);
    if (!formatFound)
        return QStringLiteral("unknown format '%1': use one of %2").arg(formatName, nameList(FORMATS));
    pSettings.format = formatFound->value;

    if (pSet.isSet(Id::Colour)) {
        const QString when = parser.value(pSet[Id::Colour]);
        const auto *colourFound = findName(COLOURS, when);
        if (!colourFound)
            return QStringLiteral("unknown WHEN '%1' for --color: use one of %2").arg(when, nameList(COLOURS));
        // Unlike testSettings, this keeps auto as it is and does not look at the terminal; whoever
        // uses the settings still has to decide it.
        pSettings.colour = colourFound->value;
    }

    pSettings.count = pSet.isSet(Id::Count);
    // Must come after the format is known. A count has a text and a JSON form only, so -c -f html
    // and -c -f table are refused.
    if (pSettings.count && pSettings.format != DumpSettings::Format::Text
        && pSettings.format != DumpSettings::Format::Json)
        return QStringLiteral("--count is written as text or json, not %1").arg(formatFound->name);
    pSettings.strict = pSet.isSet(Id::Strict);

    QString unknownKind;
    if (pSet.isSet(Id::Only)) {
        // The set is emptied once, before the first list, so that only the named kinds stay.
        // Several --only options add up: --only space --only error keeps both.
        pSettings.kinds.reset();
        for (const QString &list : parser.values(pSet[Id::Only])) {
            if (!parseKinds(list, pSettings.kinds, unknownKind))
                return QStringLiteral("unknown kind '%1': use one of %2").arg(unknownKind, kindList());
        }
    }
    // The skipped kinds are gathered apart and taken away last, so --skip wins over --only in
    // whatever order they were typed: --only space,error --skip error leaves space. Without --only
    // they are taken from the set's initial value.
    KindSet skipped;
    // values gives an empty list when the option is absent, so no isSet test is needed; skipped
    // then stays empty and the mask below removes nothing.
    for (const QString &list : parser.values(pSet[Id::Skip])) {
        if (!parseKinds(list, skipped, unknownKind))
            return QStringLiteral("unknown kind '%1': use one of %2").arg(unknownKind, kindList());
    }
    pSettings.kinds &= ~skipped;

    pSettings.lineBuffered = pSet.isSet(Id::LineBuffered);

    pSettings.files = parser.positionalArguments();
    // The default file is added before standard input is counted, so the list is never empty for
    // the code that dumps it.
    if (pSettings.files.isEmpty())
        pSettings.files << QString::fromLatin1(DEFAULT_FILE);
    // Standard input can be read through just once, and a second "-" would find it at its end.
    // Only the exact name counts; a file called "-" can still be given as "./-".
    const qsizetype standardInputs = pSettings.files.count(QLatin1String(STANDARD_INPUT));
    if (standardInputs > 1)
        return QStringLiteral("standard input, -, can be dumped once at the most, %1 given").arg(standardInputs);
    return QString();
}

// helpText is the parser's help, with the usage line the manual has and the
// exit statuses after it. The toolkit's own usage line names the program as
// it was started and its options as "[options]", and it cannot say that a
// value is optional.
QString helpText(const QCommandLineParser &pParser)
{
    QString text = pParser.helpText();
    // Relies on the toolkit's help starting with its usage line. The text up to the first newline
    // is replaced and the newline itself stays.
    text.replace(0, text.indexOf(u'\n'), QLatin1String(USAGE));
    // The search text is built from the long name and the value name as the parser prints them. If
    // either changes in OPTIONS, this replacement and the next one must change too, or they find
    // nothing and the help shows the value as required, with no error to say so.
    text.replace(QLatin1String("--color <WHEN>"), QLatin1String("--color[=WHEN]"));
    text.replace(QLatin1String("--update <WHICH>"), QLatin1String("--update[=WHICH]"));
    return text + QLatin1String(EXIT_STATUS);
}

// findOption is the option among pOptions that has the name pName; null
// for none.
const QCommandLineOption *findOption(const QList<QCommandLineOption> &pOptions, const QString &pName)
{
    // Short and long names are searched alike, and the name is given without its dashes. The
    // pointer leads into pOptions, so it holds only while that list exists unchanged.
    for (const QCommandLineOption &option : pOptions) {
        if (option.names().contains(pName))
            return &option;
    }
    return nullptr;
}

// unknownOption is the first argument before "--" that looks like an option
// none of pOptions is; empty when there is none. pWhole says that it is a
// cluster of short options with letters that are none, which the parser
// would name one letter at a time.
QString unknownOption(const QStringList &pArguments, const QList<QCommandLineOption> &pOptions, bool &pWhole)
{
    pWhole = false;
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < pArguments.size(); ++i) {
        const QString &argument = pArguments[i];
        if (argument == QLatin1String("--"))
            break;
        // Skips plain file names and also a lone "-", which stands for standard input and is no
        // option.
        if (argument.size() < 2 || argument[0] != u'-')
            continue;
        if (argument.startsWith(QLatin1String("--"))) {
            // Cuts the value off before the lookup: "--format=json" is looked up as "format".
            const QCommandLineOption *option = findOption(pOptions, argument.mid(2).section(u'=', 0, 0));
            if (!option)
                return argument;
            // A value of its own comes next.
            if (!option->valueName().isEmpty() && !argument.contains(u'='))
                ++i;
            continue;
        }
        // A cluster of short options, one that takes a value perhaps last
        // or with its value joined on.
        for (qsizetype j = 1; j < argument.size(); ++j) {
            // Walks the letters one by one. In "-cf json" the c is a flag and the f is last, so
            // its value is the next argument, which is skipped; in "-fjson" the f takes the rest
            // of the argument and the walk ends there.
            const QCommandLineOption *option = findOption(pOptions, argument.mid(j, 1));
            if (!option) {
                // For "-z" the parser's own message already names the whole argument, so pWhole
                // stays false. For "-cz" it is true, and parseOptions then reports the argument as
                // it was typed.
                pWhole = argument.size() > 2;
                return argument;
            }
            if (!option->valueName().isEmpty()) {
                // Skipping the value matters when it starts with a dash: in "-j -5" the "-5"
                // belongs to -j and must not be reported as an unknown option.
                if (j + 1 == argument.size())
                    ++i;
                break;
            }
        }
    }
    return QString();
}

// isFlagCluster is true when every letter of pLetters is a short option
// that takes no value.
bool isFlagCluster(QStringView pLetters)
{
    for (const QChar letter : pLetters) {
        const auto flag = [&](const OptionSpec &pSpec) {
            // A row without a short name has "" here, which cannot equal a single letter, so it
            // needs no test of its own.
            return QLatin1String(pSpec.shortName) == QString(letter) && !*pSpec.valueName;
        };
        if (std::none_of(std::begin(OPTIONS), std::end(OPTIONS), flag))
            return false;
    }
    return true;
}

// fileHint is what to add to the error about pArgument when it names a
// file, which the user most likely meant to dump.
QString fileHint(const QString &pArgument)
{
    // The name is looked up as typed, relative to the current folder, and a folder of that name
    // counts as well. For an argument that exists nowhere the hint is empty and the error stands
    // alone.
    if (!QFileInfo::exists(pArgument))
        return QString();
    return QStringLiteral("; a file whose name starts with '-' goes after '--': tokendump -- %1").arg(pArgument);
}

} // namespace

Options parseOptions(const QStringList &pArguments)
{
    OptionSet set;
    for (const OptionSpec &entry : OPTIONS) {
        // Checks for each row that its id is the position it is about to take. The check exists
        // only in builds with assertions on, so one should be run after Id or OPTIONS has changed.
        Q_ASSERT(qsizetype(entry.id) == set.options.size());
        set.options << makeOption(entry);
    }
    QCommandLineParser &parser = set.parser;
    parser.setApplicationDescription(QString::fromLatin1(DESCRIPTION));
    // Options of our own rather than addHelpOption/addVersionOption, which
    // also bring -? and --help-all, the toolkit's own options.
    parser.addOptions(set.options);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The texts to dump (default: prueba.txt); - is standard "
                                                "input, once at the most."),
                                 QStringLiteral("[FILE]..."));
    // These two calls only describe the arguments for the help. The parser does not tell FILE from
    // PATH or count them: positionalArguments returns them all in one list, which is read as files
    // or as paths according to the mode.
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("With --test: a test case's input, or a folder of them."),
                                 QStringLiteral("[PATH...]"));

    Options options;
    // Sets the action and the message and returns the options as filled so far, so each failing
    // step can end with a single return. After a usage error the other fields may be half filled
    // and should not be used.
    auto usageError = [&](const QString &pWhat) {
        options.action = Options::Action::UsageError;
        options.text = pWhat;
        return options;
    };

    // The parser cannot make a value optional: a bare --color is auto, and
    // what follows it is a FILE, as grep reads it; a bare --update or -u,
    // alone or last of its cluster, is all.
    QStringList arguments;
    for (qsizetype i = 0; i < pArguments.size(); ++i) {
        const QString &argument = pArguments[i];
        if (i == 0 || argument == QLatin1String("--")) {
            // The program's name is copied alone. From "--" on, everything is copied as it stands
            // and the loop ends, so a file called "--color" or "-u" after it stays a file name.
            arguments << pArguments.mid(i, i == 0 ? 1 : -1);
            if (i != 0)
                break;
            continue;
        }
        // True for one dash followed by something other than a dash. "-tu" becomes "-t" and
        // "--update=all", as t is a flag. "-fu" is left whole, because f takes a value and the u
        // is that value, and so is "-uall", where the value is joined on.
        const bool cluster = argument.size() > 1 && argument[0] == u'-' && argument[1] != u'-';
        if (argument == QLatin1String("--color"))
            arguments << QStringLiteral("--color=auto");
        else if (argument == QLatin1String("--update") || (cluster && argument == QLatin1String("-u")))
            arguments << QStringLiteral("--update=all");
        else if (cluster && argument.endsWith(u'u') && isFlagCluster(QStringView(argument).sliced(1).chopped(1)))
            arguments << argument.chopped(1) << QStringLiteral("--update=all");
        else
            arguments << argument;
    }
    bool wholeUnknown = false;
    // Runs on the rewritten list. There a bare --update already has its "=all", so the path after
    // it is not mistaken for its value and skipped. The result is also kept for the hint in the
    // parse error below.
    const QString unknown = unknownOption(arguments, set.options, wholeUnknown);
    if (wholeUnknown)
        return usageError(QStringLiteral("unknown option '%1'").arg(unknown) + fileHint(unknown));
    // parse is used and not process, which would print the message and end the program by itself.
    // Here the error is handed back to the caller as text.
    if (!parser.parse(arguments))
        return usageError(parser.errorText() + (unknown.isEmpty() ? QString() : fileHint(unknown)));
    // Help and version are answered before the mode checks, so --help works beside options that do
    // not go together. The command line must still have parsed. With both given, help wins.
    if (set.isSet(Id::Help)) {
        options.action = Options::Action::Help;
        options.text = helpText(parser);
        return options;
    }
    if (set.isSet(Id::Version)) {
        options.action = Options::Action::Version;
        options.text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
        return options;
    }

    // Without --test the mode is DUMP even if --against or --lexers is given; misplaced then tells
    // the user that --test is needed. Either of those two options is enough to select AGAINST.
    const unsigned mode = !set.isSet(Id::Test)                              ? DUMP
                          : set.isSet(Id::Against) || set.isSet(Id::Lexers) ? AGAINST
                                                                            : TEST;
    // Must come before the settings readers, as each of them looks only at its own options.
    // Without this check a --random in a dump, for example, would be ignored without a word.
    const QString wrong = misplaced(set, mode);
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (mode != DUMP) {
        options.test.paths = parser.positionalArguments();
        // A test case needs a named input file with its expected dump beside it, so "-" is refused
        // here, unlike in the dump.
        if (options.test.paths.contains(QLatin1String(STANDARD_INPUT)))
            return usageError(QStringLiteral("--test reads no standard input: '-' is no PATH"));
        const QString wrongSelection = selectionSettings(set, options.test.selection);
        if (!wrongSelection.isEmpty())
            return usageError(wrongSelection);
        options.againstSettings.selection = options.test.selection;
        if (mode == AGAINST) {
            const QString error = againstSettings(set, options.againstSettings);
            if (!error.isEmpty())
                return usageError(error);
            options.against = true;
        }
        // Comes after againstSettings, which reads the random count. A run with --random 100 and
        // no PATH has cases to check and is accepted; one with neither is not.
        if (options.test.paths.isEmpty() && options.againstSettings.randomCount == 0)
            return usageError(QStringLiteral("--test needs a PATH"));
        if (options.againstSettings.onlyCase && !options.test.paths.isEmpty())
            return usageError(QStringLiteral("--case checks one random input alone: no PATH goes with it"));
        // Set before the last checks run; usageError replaces it if one of them fails.
        options.action = Options::Action::Test;
        const QString error = testSettings(set, options.test);
        if (!error.isEmpty())
            return usageError(error);
        // The colour and the report files are read by testSettings, so they can be copied only
        // after it has succeeded. An earlier copy would take over their initial values.
        options.againstSettings.colour = options.test.colour;
        options.againstSettings.files = options.test.files;
        // Each lexer's run writes its page whole: with many, each would
        // replace the one before, and only the last lexer's would be left.
        if (options.againstSettings.lexers.size() > 1 && !options.test.html.isEmpty())
            return usageError(QStringLiteral("--html goes with one lexer: with %1, each lexer's page would replace "
                                             "the one before")
                                  .arg(options.againstSettings.lexers.size()));
        return options;
    }
    // The dump path leaves options.action as it was initialised, and sets it only through
    // usageError when something is wrong, so the initial value in Options has to be the one that
    // means a dump.
    const QString error = dumpSettings(set, options.dump);
    if (!error.isEmpty())
        return usageError(error);
    return options;
}
