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

bool isTerminal(int pDescriptor)
{
    return isatty(pDescriptor) == 1;
}
