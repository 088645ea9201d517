// Many lexers in one run: their names and commands, the weights of the
// cases, and the table and result files that sum the run up.

#ifndef LEXERS_H
#define LEXERS_H

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// LexerCommand is one lexer of a run: what it is called and how it is started.
struct LexerCommand
{
    QString name;       // NAME, or the command's first word
    bool named = false; // NAME was given
    QString command;    // COMMAND as given
    QStringList words;  // COMMAND split into words
    QString folder;     // where COMMAND runs from; empty for the current folder
};

// parseLexer reads "NAME=COMMAND", or a bare COMMAND named by its first
// word, into pLexer; it returns what is wrong, empty when nothing is.
// NAME is letters, digits, '-', '_' and '.'; anything else before the
// first '=' makes the whole a COMMAND.
QString parseLexer(const QString &pArgument, LexerCommand &pLexer);

// readManifest adds the lexers of the file pPath to pLexers, one a line:
// NAME, a tab, COMMAND; or NAME, FOLDER and COMMAND, tab-separated, FOLDER
// taken from the manifest's own folder. Blank lines and lines that start
// with '#' are skipped. It returns what is wrong, naming the line.
QString readManifest(const QString &pPath, QList<LexerCommand> &pLexers);

// sameName is the first name two of pLexers share, or empty.
QString sameName(const QList<LexerCommand> &pLexers);

// Weights is what each case counts toward a score: by the longest PATH
// that holds it (a case or a folder), else 1; random, for the random
// inputs together.
struct Weights
{
    QList<QPair<QString, double>> paths; // absolute, cleaned
    std::optional<double> random;        // the random inputs' weight as a whole
};

// readWeights reads the file pPath: PATH, a tab, WEIGHT, a line each,
// PATH taken from the file's own folder, or "random". It returns what is
// wrong, naming the line.
QString readWeights(const QString &pPath, Weights &pWeights);

// weightOf is the weight of the corpus case pPath.
double weightOf(const Weights &pWeights, const QString &pPath);

struct AgainstSettings;
class Output;

// runLexers checks every lexer of pSettings in turn, on the same cases
// and random inputs, each with a block of its own, then writes the table.
// One lexer without a NAME is today's run, with its report alone. It
// returns the exit status: 1 when any lexer failed a case, 3 when the
// bench itself could not run.
int runLexers(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut);

#endif // LEXERS_H
