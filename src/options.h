#ifndef OPTIONS_H
#define OPTIONS_H

#include <QString>
#include <QStringList>

// What the command line asks for.
struct Options
{
    enum class Format { Text, Json, Html };
    enum class Action { Dump, Help, Version, UsageError, Test };

    Action action = Action::Dump;
    Format format = Format::Text;
    bool standardInput = false;                 // FILE was "-"
    bool lineBuffered = false;                  // every token's line written out at once
    QString file;                               // the file to dump, as named
    QString text;                               // help, version or what is wrong

    // Test mode (--test): the PATHs name test cases rather than a file.
    bool update = false;                        // --update: write the expected dumps that are missing or differ
    QStringList testPaths;                      // the PATHs, as given
};

// DEFAULT_FILE is what is dumped when no FILE is named.
inline constexpr char DEFAULT_FILE[] = "prueba.txt";

// parseOptions reads the program's own arguments (the toolkit has taken
// its own out already), pArguments[0] being the program.
Options parseOptions(const QStringList &pArguments);

#endif // OPTIONS_H
