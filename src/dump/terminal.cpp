// Telling a terminal, and escaping the controls a lexeme sends it.

#include "terminal.h"

#include "hexescape.h"

#include <unistd.h>

// Writes the plain runs between control characters whole, escaping each control, and tells whether
// a descriptor is a terminal.
void writeTerminalSafe(Output &pOut, QLatin1StringView pText)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const auto unit = static_cast<unsigned char>(pText.data()[i]);
        if (!isTerminalControl(unit))
            continue;
        pOut.writeLatin1(pText.sliced(plainFrom, i - plainFrom));
        // After an ESC at index 1, the next run starts at 2.
        plainFrom = i + 1;
        pOut.commit(putHexEscape(pOut.room(4), unit));
    }
    pOut.writeLatin1(pText.sliced(plainFrom));
}

bool isTerminal(int pDescriptor)
{
    // An invalid descriptor gives 0, so false.
    return isatty(pDescriptor) == 1;
}
