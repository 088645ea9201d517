// How far bytes go towards one well-formed UTF-8 character; the Reader and
// the program share it.

#ifndef TOKENDUMP_UTF8_H
#define TOKENDUMP_UTF8_H

// Internal: shared by the library's Reader and the program, and not
// installed; no installed header includes it.

#include <QByteArrayView>

// Utf8Start is how far the bytes at the start of a view go towards one
// well-formed UTF-8 character, by the Unicode standard's table of
// well-formed byte sequences.
struct Utf8Start
{
    qsizetype length;  // bytes of the character the first byte leads; 0 when it leads none
    qsizetype fitting; // the first bytes that fit such a character, at most length
};

// utf8Start is Utf8Start of the non-empty pBytes. After E0, ED, F0 and F4
// the second byte has a narrower range than 80..BF: shorter forms would be
// overlong, ED A0..ED BF are surrogates, F4 90 and above go beyond
// U+10FFFF. C0, C1 and F5..FF lead nothing.
inline Utf8Start utf8Start(QByteArrayView pBytes)
{
    const auto lead = static_cast<unsigned char>(pBytes[0]);
    if (lead < 0x80)
        return {1, 1};
    qsizetype length = 0;
    unsigned char low = 0x80; // the second byte's range
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return {0, 0};
    }
    qsizetype fitting = 1;
    for (; fitting < length && fitting < pBytes.size(); ++fitting) {
        const auto byte = static_cast<unsigned char>(pBytes[fitting]);
        if (byte < low || byte > high)
            break;
        low = 0x80;
        high = 0xBF;
    }
    return {length, fitting};
}

// utf8Length is the length of the well-formed character that the non-empty
// pBytes start with; 0 when none starts there.
inline qsizetype utf8Length(QByteArrayView pBytes)
{
    const Utf8Start start = utf8Start(pBytes);
    return start.fitting == start.length ? start.length : 0;
}

// utf8MayComplete is true while the non-empty pBytes are a proper prefix of
// a well-formed character: only then can bytes still to come make one
// character of them.
inline bool utf8MayComplete(QByteArrayView pBytes)
{
    const Utf8Start start = utf8Start(pBytes);
    return start.fitting == pBytes.size() && start.fitting < start.length;
}

// utf8IncompleteTail is how many bytes at the end of pBytes start a
// character that bytes still to come may complete. A character is at most
// 4 bytes, so only the last byte that is no continuation among the last
// three can still be waiting for the rest; a decoder starts afresh at any
// such byte, so no earlier character reaches past it.
inline qsizetype utf8IncompleteTail(QByteArrayView pBytes)
{
    const qsizetype size = pBytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 3; --i) {
        const auto byte = static_cast<unsigned char>(pBytes[i]);
        if (byte >= 0x80 && byte < 0xC0)
            continue;
        return utf8MayComplete(pBytes.sliced(i)) ? size - i : 0;
    }
    return 0;
}

#endif // TOKENDUMP_UTF8_H
