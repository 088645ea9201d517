// What the report calls the other lexer: a program's name, or its script's.

#include "label.h"

#include <QRegularExpression>

namespace {

// isInterpreter is true when pProgram, a file name without its folder,
// runs a script named after it: a shell, Python, Perl, Node.js, Ruby and
// their like, with a version after the name or not (python3.11).
bool isInterpreter(const QString &pProgram)
{
    static const QRegularExpression INTERPRETERS(QStringLiteral(
        "\\A(?:sh|bash|dash|ksh|mksh|zsh|fish|python|pypy|perl|node|nodejs|ruby|php|lua|luajit|tclsh|Rscript)"
        "[0-9.]*\\z"));
    return INTERPRETERS.match(pProgram).hasMatch();
}

// fileName is pPath without its folder.
QString fileName(const QString &pPath)
{
    return pPath.section(u'/', -1);
}

// isInlineProgram is true for an option after which the interpreter's
// program is text, not a file: sh -c, perl -e, node -e, python -c.
bool isInlineProgram(const QString &pOption)
{
    return pOption == QLatin1String("-c") || pOption == QLatin1String("-e") || pOption == QLatin1String("-E")
           || pOption == QLatin1String("--eval");
}

} // namespace

QString commandLabel(const QStringList &pWords, const QString &pOwn)
{
    qsizetype at = 0;
    // env, its options and its NAME=VALUE settings come before the
    // program it starts.
    while (at < pWords.size() && fileName(pWords[at]) == QLatin1String("env")) {
        ++at;
        while (at < pWords.size() && (pWords[at].startsWith(u'-') || pWords[at].contains(u'=')))
            ++at;
    }
    if (at >= pWords.size())
        return distinctLabel(pWords.value(0), pOwn);
    const QString &program = pWords[at];
    if (!isInterpreter(fileName(program)))
        return distinctLabel(program, pOwn);
    // The script is the first word after the interpreter's options; with a
    // program given inline there is none, and the interpreter it is.
    for (qsizetype i = at + 1; i < pWords.size(); ++i) {
        const QString &word = pWords[i];
        if (isInlineProgram(word))
            break;
        // python -m MODULE runs a module by its name.
        if (word == QLatin1String("-m"))
            return distinctLabel(pWords.value(i + 1, program), pOwn);
        if (!word.startsWith(u'-'))
            return distinctLabel(word, pOwn);
    }
    return distinctLabel(program, pOwn);
}

QString distinctLabel(const QString &pLabel, const QString &pOwn)
{
    return pLabel == pOwn ? pLabel + QStringLiteral(" (command)") : pLabel;
}
