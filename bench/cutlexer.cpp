// cutlexer is a second lexer with one bug, for timing shrinks with a real
// command: it dumps the tokens of ASCII text as tokendump does, but cuts a
// number after 10 digits, as a lexer with a fixed buffer would.
//
//   cutlexer FILE
//
// Only ASCII is read as tokendump reads it (carriage returns dropped, the
// first NUL ends the text); each other byte is one error token.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isSpace(char pC)
{
    return pC == ' ' || pC == '\t' || pC == '\n' || pC == '\v' || pC == '\f';
}

bool isDigit(char pC)
{
    return pC >= '0' && pC <= '9';
}

// The bug: no number is longer than this.
constexpr std::size_t NUMBER_BUFFER = 10;

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cutlexer FILE\n");
        return 2;
    }
    std::FILE *const in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "cutlexer: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF && c != 0;) {
        if (c != '\r')
            text += char(c);
    }
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) {
        std::fprintf(stderr, "cutlexer: %s: cannot read\n", argv[1]);
        return 1;
    }
    static const char *const NAMES[] = {"LEX ERROR", "NUMBER", "ADD", "SUB", "MUL", "DIV", "WHITE SPACE"};
    long line = 1;
    long column = 1;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at + 1;
        int code = 0;
        const char c = text[at];
        if (isDigit(c)) {
            while (end < text.size() && isDigit(text[end]) && end - at < NUMBER_BUFFER)
                ++end;
            code = 100;
        } else if (const char *op = std::strchr("+-*/", c); op && c) {
            code = 101 + int(op - "+-*/");
        } else if (isSpace(c)) {
            while (end < text.size() && isSpace(text[end]))
                ++end;
            code = 105;
        }
        const std::string lexeme = text.substr(at, end - at);
        std::printf("TOKEN [%d]\t NAME[%s]\tLINE NUMBER[%ld]\tCHAR NUMBER [%ld]\t Lexeme[%s]\n", code,
                    NAMES[code == 0 ? 0 : code - 99], line, column, lexeme.c_str());
        for (char each : lexeme) {
            if (each == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        at = end;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "cutlexer: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
