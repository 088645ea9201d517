// jsoncost measures what one JSON Lines object costs written the program's
// way (JsonWriter, by hand) and with the toolkit's JSON classes (a
// QJsonObject and QJsonDocument::toJson for every token), beside the text
// dump's token line, each flushed a token to the null device:
//
//   jsoncost FILE
//
// It lexes FILE once, keeps its tokens, then writes them all each way and
// prints the nanoseconds a token of each.

#include "jsonwriter.h"
#include <tokendump/lexer.h>
#include "textwriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cstdio>

namespace {

// The toolkit's way, for comparison only.
struct DocumentWriter
{
    explicit DocumentWriter(Output &pOut)
        : mOut(pOut)
    {
    }

    void token(const Token &pToken)
    {
        const QJsonObject object{
            {QLatin1String("code"), pToken.code},
            {QLatin1String("name"), kindNameView(pToken.code)},
            {QLatin1String("line"), pToken.line},
            {QLatin1String("column"), pToken.column},
            {QLatin1String("endLine"), pToken.endLine},
            {QLatin1String("endColumn"), pToken.endColumn},
            {QLatin1String("lexeme"), pToken.lexeme},
        };
        mOut.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        mOut.write("\n");
        mOut.lineDone();
    }

    Output &mOut;
};

// nanosecondsEach is what pTokens cost a token written by a Writer.
template <typename Writer>
double nanosecondsEach(const QList<Token> &pTokens)
{
    QFile sink(QStringLiteral("/dev/null"));
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    Output out(&sink);
    out.setFlushEachLine(true);
    Writer writer(out);
    QElapsedTimer timer;
    timer.start();
    for (const Token &token : pTokens)
        writer.token(token);
    return double(timer.nsecsElapsed()) / double(qMax<qsizetype>(1, pTokens.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: jsoncost FILE\n");
        return 2;
    }
    Lexer lexer;
    lexer.init(QString::fromLocal8Bit(argv[1]));
    if (!lexer.getInputError().isEmpty()) {
        std::fprintf(stderr, "jsoncost: %s: %s\n", argv[1], qPrintable(lexer.getInputError()));
        return 1;
    }
    QList<Token> tokens;
    for (int code = lexer.getNextToken(); !endsInput(code); code = lexer.getNextToken())
        tokens.append(lastToken(lexer, code));

    const double text = nanosecondsEach<TextWriter>(tokens);
    const double json = nanosecondsEach<JsonWriter>(tokens);
    const double document = nanosecondsEach<DocumentWriter>(tokens);
    std::printf("tokens %lld\ntext line %.0f ns\nJsonWriter %.0f ns\nQJsonDocument %.0f ns\n",
                (long long)tokens.size(), text, json, document);
    return 0;
}
