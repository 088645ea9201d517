// tokencount counts the tokens of each kind through the installed tokendump
// library: one "NAME COUNT" line per kind, in the order of the codes, kinds
// that never occur included. It counts a file, or with -e the text given
// on the command line, read from memory.
#include <tokendump/lexer.h>

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <map>

int main(int argc, char *argv[])
{
    const bool fromText = argc == 3 && std::strcmp(argv[1], "-e") == 0;
    if (argc != 2 && !fromText) {
        std::fprintf(stderr, "usage: tokencount FILE\n       tokencount -e TEXT\n");
        return 2;
    }

    Lexer lexer;
    QByteArray text;
    QBuffer buffer(&text);
    if (fromText) {
        text = argv[2];
        buffer.open(QIODevice::ReadOnly);
        lexer.init(&buffer);
    } else {
        lexer.init(QString::fromLocal8Bit(argv[1]));
    }
    const char *input = argv[argc - 1];
    if (!lexer.getInputError().isEmpty()) {
        std::fprintf(stderr, "tokencount: %s: %s\n", input, qPrintable(lexer.getInputError()));
        return 1;
    }

    std::map<int, long> counts;
    for (const TokenKind &kind : TOKEN_KINDS) {
        if (kind.code != LEX_EOF)
            counts[kind.code] = 0;
    }
    for (int token = lexer.getNextToken(); !endsInput(token); token = lexer.getNextToken())
        ++counts[token];
    if (!lexer.getInputError().isEmpty()) {
        std::fprintf(stderr, "tokencount: %s: %s\n", input, qPrintable(lexer.getInputError()));
        return 1;
    }

    for (const auto &[token, count] : counts)
        std::printf("%s %ld\n", qPrintable(tokenName(token)), count);
    return 0;
}
