/*
 * What the flex and re2c peers share: the decoder that turns the file into
 * the 8-bit char stream the scanners lex, the token output, and the state
 * of one run that ties them together (struct peer).
 *
 * A scanner only ever sees whole blocks of decoded chars, each followed by
 * NUL sentinels. The input's own first NUL ends it in the decoder, so a NUL
 * inside a block is always the end of that block.
 *
 * Numbers and whitespace are runs that can be any length, so a run that
 * touches the end of a block is written out as it stands and left open:
 * the run at the start of the next block, if of the same kind, goes on
 * the same token. No token is ever held whole, and memory stays one block.
 *
 * One naming scheme: lower snake case for types, fields and functions, a
 * function named after the struct it works on (decoder_, output_,
 * token_), upper snake case for constants.
 */
#ifndef PEER_H
#define PEER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef unsigned char uchar;

/* Token kinds, in the order of TOKEN_PREFIX[]. */
enum { KIND_ERROR, KIND_NUMBER, KIND_ADD, KIND_SUB, KIND_MUL, KIND_DIV, KIND_SPACE, KIND_COUNT };

enum { MODE_FLUSH, MODE_BUFFERED, MODE_COUNT };

enum { ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE, ENCODING_UTF32LE, ENCODING_UTF32BE };

/* Room the scanner needs past a block's last char: one char that a
 * two-unit character may put past the limit, then two NUL sentinels (flex
 * wants two). */
#define BLOCK_SLACK 4

/* Output buffer; a header and a few chars always fit without a check. */
#define OUTPUT_CAPACITY (1u << 16)
#define OUTPUT_ROOM 256

/* The file being read and decoded. */
struct decoder {
    int fd;
    const char *path;
    uchar *raw;
    size_t raw_capacity;        /* allocated */
    size_t read_size;           /* bytes asked of one read() */
    size_t pos, end;            /* unread bytes are raw[pos..end) */
    size_t block_size;          /* chars per decoded block */
    int eof;                    /* the file has given its last byte */
    int over;                   /* a NUL or the end: no more chars */
    int started;                /* the byte-order mark has been looked at */
    int encoding;
    int read_error;             /* errno of a failed read, or 0 */
};

/* The dump on its way to stdout. */
struct output {
    uchar *buf;                 /* OUTPUT_CAPACITY bytes */
    size_t len;                 /* bytes in buf not written yet */
    const char *program;        /* for the message when stdout fails */
};

/* Everything one run holds, handed to the scanner. */
struct peer {
    int mode;
    struct decoder decoder;
    struct output output;
};

/* Where the lexing stands. A scanner keeps it in a local so that the
 * compiler can hold it in registers: these counters change on every token. */
struct lex_state {
    long long line, column;             /* position of the next char */
    unsigned long long tokens, chars;
    int open_kind;                      /* kind of the run left open, or -1 */
};

/* Each token line starts with one of these; kept here, whole, so that the
 * copy of a known kind's prefix compiles to a few fixed-size moves. */
#define PREFIX(code, name) "TOKEN [" code "]\t NAME[" name "]\tLINE NUMBER["
#define PREFIX_ENTRY(code, name) { PREFIX(code, name), sizeof PREFIX(code, name) - 1 }
static const struct {
    const char *text;
    size_t len;
} TOKEN_PREFIX[KIND_COUNT] = {
    PREFIX_ENTRY("0", "LEX ERROR"), PREFIX_ENTRY("100", "NUMBER"), PREFIX_ENTRY("101", "ADD"),
    PREFIX_ENTRY("102", "SUB"),     PREFIX_ENTRY("103", "MUL"),    PREFIX_ENTRY("104", "DIV"),
    PREFIX_ENTRY("105", "WHITE SPACE"),
};

/* peer_scan, provided by each scanner: lexes the whole input through
 * decoder_next_block(), carrying on from *lex and closing any run left open
 * at the end. */
void peer_scan(struct peer *peer, struct lex_state *lex);

/* decoder_next_block decodes the next block into buf (capacity
 * decoder->block_size plus BLOCK_SLACK), writes the sentinels, and returns
 * its length; 0 once the input is over. */
size_t decoder_next_block(struct decoder *decoder, uchar *buf);

/* output_write empties the buffer to stdout; on failure it says why and
 * ends the process with status 1. */
void output_write(struct output *output);

static inline void output_reserve(struct output *output, size_t n)
{
    if (output->len + n > OUTPUT_CAPACITY)
        output_write(output);
}

static inline void output_bytes(struct output *output, const void *s, size_t n)
{
    memcpy(output->buf + output->len, s, n);
    output->len += n;
}

/* Digits straight into the buffer: the lines are short, and a call to
 * copy a handful of bytes would cost more than writing them. */
static inline void output_number(struct output *output, long long v)
{
    unsigned long long u = (unsigned long long)v;
    size_t n = 1;
    for (unsigned long long t = u; t >= 10; t /= 10)
        n++;
    uchar *p = output->buf + output->len + n;
    output->len += n;
    do {
        *--p = (uchar)('0' + u % 10);
        u /= 10;
    } while (u);
}

/* Inlined into each action, where the kind is known, so that the prefix
 * copy has a fixed size. */
static inline __attribute__((always_inline)) void
output_header(struct output *output, const struct lex_state *lex, int kind)
{
    static const char MIDDLE[] = "]\tCHAR NUMBER [";
    static const char TAIL[] = "]\t Lexeme[";
    output_reserve(output, OUTPUT_ROOM);
    output_bytes(output, TOKEN_PREFIX[kind].text, TOKEN_PREFIX[kind].len);
    output_number(output, lex->line);
    output_bytes(output, MIDDLE, sizeof MIDDLE - 1);
    output_number(output, lex->column);
    output_bytes(output, TAIL, sizeof TAIL - 1);
}

/* The line ends here; tokendump flushes after every line. */
static inline void output_end_line(struct output *output, int mode)
{
    output->buf[output->len++] = ']';
    output->buf[output->len++] = '\n';
    if (mode == MODE_FLUSH)
        output_write(output);
}

/* Lexemes go out as UTF-8: a Latin-1 char 0x80..0xFF takes two bytes. */
static inline void output_latin1(struct output *output, const uchar *s, size_t n)
{
    while (n) {
        size_t k = n < (OUTPUT_CAPACITY - OUTPUT_ROOM) / 2 ? n : (OUTPUT_CAPACITY - OUTPUT_ROOM) / 2;
        output_reserve(output, 2 * k + 8);
        uchar *o = output->buf + output->len;
        for (size_t i = 0; i < k; i++) {
            uchar c = s[i];
            if (c < 0x80) {
                *o++ = c;
            } else {
                *o++ = (uchar)(0xC0 | (c >> 6));
                *o++ = (uchar)(0x80 | (c & 0x3F));
            }
        }
        output->len = (size_t)(o - output->buf);
        s += k;
        n -= k;
    }
}

static inline void lex_advance_space(struct lex_state *lex, const uchar *s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\n') {
            lex->line++;
            lex->column = 1;
        } else {
            lex->column++;
        }
    }
}

/* token_close_run ends the run left open: the next char is not part of it. */
static inline void token_close_run(struct output *output, struct lex_state *lex, int mode)
{
    lex->open_kind = -1;
    if (mode != MODE_COUNT) {
        output_reserve(output, 2);
        output_end_line(output, mode);
    }
}

/* token_char: a one-char token (an operator or an error). */
static inline __attribute__((always_inline)) void
token_char(struct output *output, struct lex_state *lex, int mode, int kind, uchar c)
{
    if (lex->open_kind >= 0)
        token_close_run(output, lex, mode);
    lex->tokens++;
    lex->chars++;
    if (mode != MODE_COUNT) {
        output_header(output, lex, kind);
        output_latin1(output, &c, 1);
        output_end_line(output, mode);
    }
    lex->column++;
}

/* token_run: a number or whitespace run; at_end says it reaches the end of
 * the block, so the next block may carry it on. */
static inline __attribute__((always_inline)) void
token_run(struct output *output, struct lex_state *lex, int mode, int kind, const uchar *s, size_t n, int at_end)
{
    int goes_on = 0;
    if (lex->open_kind >= 0) {
        if (lex->open_kind == kind)
            goes_on = 1;
        else
            token_close_run(output, lex, mode);
    }
    lex->chars += n;
    if (!goes_on) {
        lex->tokens++;
        if (mode != MODE_COUNT)
            output_header(output, lex, kind);
    }
    if (kind == KIND_NUMBER)
        lex->column += (long long)n;
    else
        lex_advance_space(lex, s, n);
    if (mode != MODE_COUNT) {
        if (kind == KIND_NUMBER) {
            while (n) {
                size_t k = n < OUTPUT_CAPACITY - OUTPUT_ROOM ? n : OUTPUT_CAPACITY - OUTPUT_ROOM;
                output_reserve(output, k + 8);
                output_bytes(output, s, k);
                s += k;
                n -= k;
            }
        } else {
            output_latin1(output, s, n);
        }
    }
    if (at_end) {
        lex->open_kind = kind;
    } else {
        lex->open_kind = -1;
        if (mode != MODE_COUNT)
            output_end_line(output, mode);
    }
}

#endif
