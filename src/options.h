#ifndef OPTIONS_H
#define OPTIONS_H

#include "kinds.h"

#include <QString>
#include <QStringList>

// What the command line asks for.
struct Options
{
    enum class Format { Text, Json, Html, Table };
    enum class Action { Dump, Help, Version, UsageError, Test };
    enum class Colour { Never, Always, Auto };

    Action action = Action::Dump;
    Format format = Format::Text;
    QStringList files;                          // the files to dump, as named, in order; "-" is standard input
    Colour colour = Colour::Never;              // when to colour the tokens
    bool count = false;                         // the counts of each kind instead of the tokens
    bool strict = false;                        // error tokens make the status 1
    KindSet kinds = allKinds();                 // the kinds to dump
    bool lineBuffered = false;                  // every token's line written out at once
    QString text;                               // help, version or what is wrong

    // Test mode (--test): the PATHs name test cases rather than a file.
    bool update = false;                        // --update: write the expected dumps that are missing or differ
    QStringList testPaths;                      // the PATHs, as given
};

// DEFAULT_FILE is what is dumped when no FILE is named.
inline constexpr char DEFAULT_FILE[] = "prueba.txt";

// STANDARD_INPUT is the FILE that names standard input.
inline constexpr char STANDARD_INPUT[] = "-";

// parseOptions reads the program's own arguments (the toolkit has taken
// its own out already), pArguments[0] being the program.
Options parseOptions(const QStringList &pArguments);

#endif // OPTIONS_H
