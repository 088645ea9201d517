// streamfloor writes LINES lines of LENGTH characters through a text stream
// over stdout's device, each ended by endl, and does nothing else:
//
//   streamfloor LINES LENGTH
//
// Given the token count and mean line length of an input's dump, its time
// is what a dump's output alone costs when it goes through a text stream
// flushed after every line, lexing and formatting aside.

#include "stdoutdevice.h"

#include <QString>
#include <QTextStream>

#include "wholenumber.h"

#include <cstdio>
#include <limits>

// The same device as the dump's.
QTextStream cout(standardOutput());

int main(int argc, char *argv[])
{
    long long lines = 0;
    qsizetype length = 0;
    // A line holds at least its closing ']'.
    if (argc != 3 || !parseWholeNumber(argv[1], 0LL, std::numeric_limits<long long>::max(), lines)
        || !parseWholeNumber(argv[2], qsizetype(1), qsizetype(1) << 30, length)) {
        std::fprintf(stderr, "usage: streamfloor LINES LENGTH\n"
                             "LINES: a whole number; LENGTH: a whole number from 1\n");
        return 2;
    }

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
