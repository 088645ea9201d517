/*
 * Makes text fit to show on a terminal by turning control characters into visible \xNN escapes,
 * either straight into an Output or as a new string.
 */
#include "terminal.h"

#include <unistd.h>

namespace {

const char HEX[] = "0123456789ABCDEF";

} // namespace

void writeTerminalSafe(Output &pOut, QLatin1StringView pText)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const auto unit = static_cast<unsigned char>(pText.data()[i]);
        if (!isTerminalControl(unit))
            continue;
        // The plain run before the control character goes first, to keep the order.
        pOut.writeLatin1(pText.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        char *out = pOut.room(4);
        *out++ = '\\';
        *out++ = 'x';
        *out++ = HEX[unit >> 4];
        *out++ = HEX[unit & 0xF];
        pOut.commit(out);
    }
    pOut.writeLatin1(pText.sliced(plainFrom));
}

QString terminalSafe(const QString &pName)
{
    QString safe;
    safe.reserve(pName.size());
    for (const QChar c : pName) {
        const char16_t unit = c.unicode();
        // Tab and newline are escaped here as well, so a name stays on one line: a newline becomes
        // \x0A.
        if (isTerminalControl(unit) || unit == u'\t' || unit == u'\n') {
            safe += QLatin1String("\\x");
            safe += QLatin1Char(HEX[unit >> 4]);
            safe += QLatin1Char(HEX[unit & 0xF]);
        } else {
            safe += c;
        }
    }
    return safe;
}

bool isTerminal(int pDescriptor)
{
    // isatty gives 0 for a bad descriptor too, which then counts as no terminal.
    return isatty(pDescriptor) == 1;
}
