// lexbench lexes files through the Lexer library without writing a dump:
// the core speed of the Reader and Lexer, with no output stream in the way.
//
//   lexbench [--runs N] [--latin1 | --batch] FILE...
//
// For each file it lexes the whole input N times (default 5) and prints one
// line: the file, its size in bytes, the number of tokens, the bytes of
// their lexemes, and the median seconds of one pass. With --runs 1 it makes
// a single pass, which is what a profiler wants. With --latin1 each lexeme
// is fetched as the Lexer's Latin-1 view (getLastTokenLatin1) rather than
// as a string (getLastTokenLexeme). With --batch the tokens are taken
// through nextTokens, a batch at a time, the lexemes as views.

#include <tokendump/lexer.h>
#include "wholenumber.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Pass
{
    long long tokens = 0;
    long long lexemeBytes = 0;
    bool failed = false;
};

// lexAll reads every token the way the dump does, fetching the same
// accessors, and stops where the dump stops.
template <bool Latin1>
Pass lexAll(const QString &pPath)
{
    Pass pass;
    Lexer lexer;
    lexer.init(pPath);
    if (!lexer.getInputError().isEmpty()) {
        pass.failed = true;
        return pass;
    }
    int token = lexer.getNextToken();
    while (!endsInput(token)) {
        ++pass.tokens;
        if constexpr (Latin1)
            pass.lexemeBytes += lexer.getLastTokenLatin1().size();
        else
            pass.lexemeBytes += lexer.getLastTokenLexeme().size();
        token = lexer.getNextToken();
    }
    pass.failed = !lexer.getInputError().isEmpty();
    return pass;
}

// lexBatches reads every token through nextTokens, as the dump does.
Pass lexBatches(const QString &pPath)
{
    Pass pass;
    Lexer lexer;
    lexer.init(pPath);
    if (!lexer.getInputError().isEmpty()) {
        pass.failed = true;
        return pass;
    }
    constexpr int BATCH = 256;
    Token tokens[BATCH];
    for (int got; (got = lexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces)) > 0;) {
        for (int i = 0; i < got; ++i) {
            pass.tokens += tokens[i].continued ? 0 : 1;
            pass.lexemeBytes += tokens[i].lexeme.size();
        }
    }
    pass.failed = !lexer.getInputError().isEmpty();
    return pass;
}

int usage()
{
    std::fprintf(stderr, "usage: lexbench [--runs N] [--latin1 | --batch] FILE...\n"
                         "N: how many passes over each file, a whole number from 1\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 5;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--runs") == 0) {
        if (argc < 3 || !parseWholeNumber(argv[2], 1, 1000000, runs))
            return usage();
        first = 3;
    }
    bool latin1 = false;
    bool batch = false;
    if (first < argc && std::strcmp(argv[first], "--latin1") == 0) {
        latin1 = true;
        ++first;
    } else if (first < argc && std::strcmp(argv[first], "--batch") == 0) {
        batch = true;
        ++first;
    }
    // A file named like an option is more likely a mistyped option.
    if (first >= argc || (argv[first][0] == '-' && argv[first][1] != '\0'))
        return usage();

    for (int i = first; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        std::vector<double> seconds;
        Pass pass;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            pass = batch ? lexBatches(path) : latin1 ? lexAll<true>(path) : lexAll<false>(path);
            const auto stop = std::chrono::steady_clock::now();
            if (pass.failed) {
                std::fprintf(stderr, "lexbench: cannot read %s\n", argv[i]);
                return 1;
            }
            seconds.push_back(std::chrono::duration<double>(stop - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        const std::size_t half = std::size_t(runs / 2);
        const double median = runs % 2 ? seconds[half] : (seconds[half - 1] + seconds[half]) / 2;
        std::printf("%s %lld %lld %lld %.6f\n", argv[i], (long long)QFileInfo(path).size(), pass.tokens,
                    pass.lexemeBytes, median);
    }
    return 0;
}
