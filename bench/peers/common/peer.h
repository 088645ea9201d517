/*
 * What the flex and re2c peers share: the decoder that turns the file into
 * the 8-bit char stream the scanners lex, and the token output.
 *
 * A scanner only ever sees whole blocks of decoded chars, each followed by
 * NUL sentinels. The input's own first NUL ends it in the decoder, so a NUL
 * inside a block is always the end of that block.
 *
 * Numbers and whitespace are runs that can be any length, so a run that
 * touches the end of a block is written out as it stands and left open:
 * the run at the start of the next block, if of the same kind, goes on
 * the same token. No token is ever held whole, and memory stays one block.
 */
#ifndef PEER_H
#define PEER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef unsigned char uchar;

/* Token kinds, in the order of kPrefix[]. */
enum { K_ERR, K_NUM, K_ADD, K_SUB, K_MUL, K_DIV, K_WS, K_COUNT };

enum { MODE_FLUSH, MODE_BUFFERED, MODE_COUNT };

/* Room the scanner needs past a block's last char: one char that a
 * two-unit character may put past the limit, then two NUL sentinels (flex
 * wants two). */
#define BLOCK_SLACK 4

/* Output buffer; a header and a few chars always fit without a check. */
#define OUT_CAP (1u << 16)
#define OUT_ROOM 256

/* Where the lexing stands. A scanner keeps it in a local so that the
 * compiler can hold it in registers: these counters change on every token. */
struct lex {
    long long line, col;                /* position of the next char */
    unsigned long long tokens, chars;
    int open;                           /* kind of the run left open, or -1 */
};

extern int g_mode;
extern uchar *g_out;
extern size_t g_outLen;

/* Each token line starts with one of these; kept here, whole, so that the
 * copy of a known kind's prefix compiles to a few fixed-size moves. */
#define PREFIX(code, name) "TOKEN [" code "]\t NAME[" name "]\tLINE NUMBER["
#define PREFIX_ENTRY(code, name) { PREFIX(code, name), sizeof PREFIX(code, name) - 1 }
static const struct {
    const char *text;
    size_t len;
} kPrefix[K_COUNT] = {
    PREFIX_ENTRY("0", "LEX ERROR"), PREFIX_ENTRY("100", "NUMBER"), PREFIX_ENTRY("101", "ADD"),
    PREFIX_ENTRY("102", "SUB"),     PREFIX_ENTRY("103", "MUL"),    PREFIX_ENTRY("104", "DIV"),
    PREFIX_ENTRY("105", "WHITE SPACE"),
};

/* Provided by each scanner: lexes the whole input through next_block(),
 * carrying on from *L and closing any run left open at the end. */
void peer_scan(struct lex *L);

/* next_block decodes the next block into buf (capacity block_size() plus
 * BLOCK_SLACK), writes the sentinels, and returns its length; 0 once the
 * input is over. */
size_t next_block(uchar *buf);
size_t block_size(void);

void out_write(void);                   /* empties g_out to stdout */

static inline void out_reserve(size_t n)
{
    if (g_outLen + n > OUT_CAP)
        out_write();
}

static inline void out_bytes(const void *s, size_t n)
{
    memcpy(g_out + g_outLen, s, n);
    g_outLen += n;
}

/* Digits straight into the buffer: the lines are short, and a call to
 * copy a handful of bytes would cost more than writing them. */
static inline void out_num(long long v)
{
    unsigned long long u = (unsigned long long)v;
    size_t n = 1;
    for (unsigned long long t = u; t >= 10; t /= 10)
        n++;
    uchar *p = g_out + g_outLen + n;
    g_outLen += n;
    do {
        *--p = (uchar)('0' + u % 10);
        u /= 10;
    } while (u);
}

/* Inlined into each action, where the kind is known, so that the prefix
 * copy has a fixed size. */
static inline __attribute__((always_inline)) void out_header(const struct lex *L, int kind)
{
    static const char kMid[] = "]\tCHAR NUMBER [";
    static const char kTail[] = "]\t Lexeme[";
    out_reserve(OUT_ROOM);
    out_bytes(kPrefix[kind].text, kPrefix[kind].len);
    out_num(L->line);
    out_bytes(kMid, sizeof kMid - 1);
    out_num(L->col);
    out_bytes(kTail, sizeof kTail - 1);
}

/* The line ends here; tokendump flushes after every line. */
static inline void out_end_line(int mode)
{
    g_out[g_outLen++] = ']';
    g_out[g_outLen++] = '\n';
    if (mode == MODE_FLUSH)
        out_write();
}

/* Lexemes go out as UTF-8: a Latin-1 char 0x80..0xFF takes two bytes. */
static inline void out_latin1(const uchar *s, size_t n)
{
    while (n) {
        size_t k = n < (OUT_CAP - OUT_ROOM) / 2 ? n : (OUT_CAP - OUT_ROOM) / 2;
        out_reserve(2 * k + 8);
        uchar *o = g_out + g_outLen;
        for (size_t i = 0; i < k; i++) {
            uchar c = s[i];
            if (c < 0x80) {
                *o++ = c;
            } else {
                *o++ = (uchar)(0xC0 | (c >> 6));
                *o++ = (uchar)(0x80 | (c & 0x3F));
            }
        }
        g_outLen = (size_t)(o - g_out);
        s += k;
        n -= k;
    }
}

static inline void advance_ws(struct lex *L, const uchar *s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\n') {
            L->line++;
            L->col = 1;
        } else {
            L->col++;
        }
    }
}

/* run_close ends the run left open: the next char is not part of it. */
static inline void run_close(struct lex *L, int mode)
{
    L->open = -1;
    if (mode != MODE_COUNT) {
        out_reserve(2);
        out_end_line(mode);
    }
}

/* tok_char: a one-char token (an operator or an error). */
static inline __attribute__((always_inline)) void tok_char(struct lex *L, int mode, int kind, uchar c)
{
    if (L->open >= 0)
        run_close(L, mode);
    L->tokens++;
    L->chars++;
    if (mode != MODE_COUNT) {
        out_header(L, kind);
        out_latin1(&c, 1);
        out_end_line(mode);
    }
    L->col++;
}

/* tok_run: a number or whitespace run; atEnd says it reaches the end of
 * the block, so the next block may carry it on. */
static inline __attribute__((always_inline)) void tok_run(struct lex *L, int mode, int kind, const uchar *s, size_t n, int atEnd)
{
    int goesOn = 0;
    if (L->open >= 0) {
        if (L->open == kind)
            goesOn = 1;
        else
            run_close(L, mode);
    }
    L->chars += n;
    if (!goesOn) {
        L->tokens++;
        if (mode != MODE_COUNT)
            out_header(L, kind);
    }
    if (kind == K_NUM)
        L->col += (long long)n;
    else
        advance_ws(L, s, n);
    if (mode != MODE_COUNT) {
        if (kind == K_NUM) {
            while (n) {
                size_t k = n < OUT_CAP - OUT_ROOM ? n : OUT_CAP - OUT_ROOM;
                out_reserve(k + 8);
                out_bytes(s, k);
                s += k;
                n -= k;
            }
        } else {
            out_latin1(s, n);
        }
    }
    if (atEnd) {
        L->open = kind;
    } else {
        L->open = -1;
        if (mode != MODE_COUNT)
            out_end_line(mode);
    }
}

#endif
