// The end of a token line, found across the pieces a dump is read in.
#include "textformat.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// The search key: the lexeme's opening without the tab and ']' before it,
// which a broken line may lack.
constexpr std::string_view KEY(LEXEME_OPEN + 3);

} // namespace

TokenLineEnd::TokenLineEnd() : mSeen(0), mOpened(-1), mMatched(0), mPastFirstLine(false), mClosing(false)
{}

void TokenLineEnd::restart()
{
    *this = TokenLineEnd();
}

void TokenLineEnd::findKey(const char *pBytes, qsizetype pFrom, qsizetype pTo)
{
    // A key begun at the end of the last bytes goes on; the key does not
    // overlap itself, so a byte that breaks it is looked at again below.
    qsizetype at = pFrom;
    for (; mMatched > 0 && at < pTo; ++at) {
        if (pBytes[at] != KEY[std::size_t(mMatched)]) {
            mMatched = 0;
            break;
        }
        if (++mMatched == int(KEY.size())) {
            mOpened = mSeen + at + 1;
            return;
        }
    }
    if (at == pTo)
        return;
    // The standard library's search: the toolkit's took a third of the
    // whole run on lines this short.
    const std::string_view text(pBytes + at, std::size_t(pTo - at));
    if (const std::size_t found = text.find(KEY); found != std::string_view::npos) {
        mOpened = mSeen + at + qsizetype(found + KEY.size());
        return;
    }
    // The key may start in these bytes and end in the next.
    for (std::size_t part = std::min(KEY.size() - 1, text.size()); part > 0; --part) {
        if (text.substr(text.size() - part) == KEY.substr(0, part)) {
            mMatched = int(part);
            return;
        }
    }
}

qsizetype TokenLineEnd::find(QByteArrayView pBytes)
{
    const char *const bytes = pBytes.data();
    const qsizetype size = pBytes.size();
    qsizetype at = 0;
    while (at < size) {
        const auto *feed = static_cast<const char *>(std::memchr(bytes + at, '\n', std::size_t(size - at)));
        const qsizetype upTo = feed ? feed - bytes : size;
        if (mOpened < 0 && !mPastFirstLine)
            findKey(bytes, at, upTo);
        if (!feed) {
            mClosing = upTo > at ? bytes[upTo - 1] == ']' : mClosing;
            mSeen += size;
            return -1;
        }
        const qsizetype feedInLine = mSeen + upTo;
        const bool closing = upTo > at ? bytes[upTo - 1] == ']' : mClosing;
        // No token line ends at its first line feed; a token line at a "]\n"
        // once the lexeme has a character, so "Lexeme[]\n" opens the lexeme
        // "]\n...", not an empty one.
        if ((mOpened < 0 && !mPastFirstLine) || (closing && feedInLine - 1 > mOpened)) {
            const qsizetype length = upTo + 1;
            restart();
            return length;
        }
        mPastFirstLine = true;
        mClosing = false;
        at = upTo + 1;
    }
    mSeen += size;
    return -1;
}
