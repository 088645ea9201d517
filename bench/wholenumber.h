// parseWholeNumber, for the benchmark programs' arguments: the whole of
// pText must be one decimal number within [pMin, pMax]. "1e6", "10MB", " 5"
// and "" are all refused, where atoi would quietly take a prefix or 0.
#ifndef WHOLENUMBER_H
#define WHOLENUMBER_H

#include <charconv>
#include <cstring>
#include <system_error>

template <typename Number>
bool parseWholeNumber(const char *pText, Number pMin, Number pMax, Number &pValue)
{
    const char *const end = pText + std::strlen(pText);
    Number value{};
    const auto [stop, error] = std::from_chars(pText, end, value);
    if (error != std::errc() || stop != end || value < pMin || value > pMax)
        return false;
    pValue = value;
    return true;
}

#endif
