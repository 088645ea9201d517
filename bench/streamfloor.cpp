// streamfloor writes LINES lines of LENGTH characters through a text stream
// over stdout, each ended by endl, exactly as the dump writes its token
// lines, and does nothing else:
//
//   streamfloor LINES LENGTH
//
// Given the token count and mean line length of an input's dump, its time
// is what the dump's output alone costs, lexing and formatting aside: the
// least the whole program can take while it flushes after every line.

#include "stdoutdevice.h"

#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The same device as the dump's.
QTextStream cout(standardOutput());

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: streamfloor LINES LENGTH\n");
        return 2;
    }
    const long long lines = std::atoll(argv[1]);
    const qsizetype length = std::max(1, std::atoi(argv[2]));

    // A token line of the usual shape, cut or padded to the length asked.
    QString line = QStringLiteral("TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[");
    line.resize(length - 1, u'7');
    line.append(u']');

    for (long long i = 0; i < lines; ++i) {
        cout << line << Qt::endl;
        if (cout.status() != QTextStream::Ok)
            return 1;
    }
    return 0;
}
