// tokencount counts the tokens of each kind in a file through the installed
// tokendump library: one "NAME COUNT" line per kind, in the order of the
// codes, kinds that never occur included.
#include <tokendump/lexer.h>

#include <QString>

#include <cstdio>
#include <map>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tokencount FILE\n");
        return 2;
    }

    Lexer lexer;
    lexer.init(QString::fromLocal8Bit(argv[1]));
    if (!lexer.getInputError().isEmpty()) {
        std::fprintf(stderr, "tokencount: %s: %s\n", argv[1], qPrintable(lexer.getInputError()));
        return 1;
    }

    std::map<int, long> counts = {{LEX_ERROR, 0}, {TOKEN_NUM, 0}, {TOKEN_ADD, 0}, {TOKEN_SUB, 0},
                                  {TOKEN_MUL, 0}, {TOKEN_DIV, 0}, {TOKEN_WS, 0}};
    // -1 ends the input too: it follows an error token on the last character.
    for (int token = lexer.getNextToken(); token != LEX_EOF && token != -1; token = lexer.getNextToken())
        ++counts[token];
    if (!lexer.getInputError().isEmpty()) {
        std::fprintf(stderr, "tokencount: %s: %s\n", argv[1], qPrintable(lexer.getInputError()));
        return 1;
    }

    for (const auto &[token, count] : counts)
        std::printf("%s %ld\n", qPrintable(lexer.getTokenName(token)), count);
    return 0;
}
