/*
 * Driver shared by the flex and re2c peers, in three parts that share no
 * state but what they are handed: the output to stdout, the streaming
 * decoder, and main, which reads the options and ties the two to the
 * scanner. The scanner itself comes from the generated file.
 */
#include "peer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void fail(const char *program, const char *what, const char *detail)
{
    fprintf(stderr, "%s: %s: %s\n", program, what, detail);
    exit(1);
}

/* ---- Output ------------------------------------------------------------ */

void output_write(struct output *output)
{
    size_t done = 0;
    while (done < output->len) {
        ssize_t n = write(STDOUT_FILENO, output->buf + done, output->len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(output->program, "cannot write to standard output", strerror(errno));
        }
        done += (size_t)n;
    }
    output->len = 0;
}

/* ---- Decoder ----------------------------------------------------------
 * Bytes become chars as tokendump's reader makes them: UTF-8 unless a
 * byte-order mark names UTF-16 or UTF-32 (the mark itself is dropped),
 * every U+000D dropped, each UTF-16 code unit narrowed to one char (up to
 * U+00FF as itself, else '?'), and the first NUL ends the input.
 */

static void decoder_fill(struct decoder *d)
{
    if (d->pos) {
        memmove(d->raw, d->raw + d->pos, d->end - d->pos);
        d->end -= d->pos;
        d->pos = 0;
    }
    size_t want = d->raw_capacity - d->end;
    if (want > d->read_size)
        want = d->read_size;
    for (;;) {
        ssize_t n = read(d->fd, d->raw + d->end, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            /* Like tokendump: the input ends here, and the run fails. */
            d->read_error = errno;
            d->eof = 1;
        } else if (n == 0) {
            d->eof = 1;
        } else {
            d->end += (size_t)n;
        }
        return;
    }
}

/* The mark is looked for in the first four bytes, the longest mark first
 * among those that share a start. */
static void decoder_detect_bom(struct decoder *d)
{
    while (d->end - d->pos < 4 && !d->eof)
        decoder_fill(d);
    const uchar *p = d->raw + d->pos;
    size_t n = d->end - d->pos;
    d->encoding = ENCODING_UTF8;
    if (n >= 4 && !memcmp(p, "\x00\x00\xFE\xFF", 4)) {
        d->encoding = ENCODING_UTF32BE;
        d->pos += 4;
    } else if (n >= 4 && !memcmp(p, "\xFF\xFE\x00\x00", 4)) {
        d->encoding = ENCODING_UTF32LE;
        d->pos += 4;
    } else if (n >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3)) {
        d->pos += 3;
    } else if (n >= 2 && !memcmp(p, "\xFE\xFF", 2)) {
        d->encoding = ENCODING_UTF16BE;
        d->pos += 2;
    } else if (n >= 2 && !memcmp(p, "\xFF\xFE", 2)) {
        d->encoding = ENCODING_UTF16LE;
        d->pos += 2;
    }
    d->started = 1;
}

#define ONES 0x0101010101010101ull
#define HIGHS 0x8080808080808080ull

/* True when all 8 bytes are plain ASCII chars: no high bit, NUL or CR. */
static inline int plain8(const uchar *p)
{
    uint64_t v, x;
    memcpy(&v, p, 8);
    x = v ^ (ONES * '\r');
    return (((v - ONES) & ~v) | ((x - ONES) & ~x) | v) & HIGHS ? 0 : 1;
}

/* One UTF-8 character at p (p < e); returns the bytes it takes. On any
 * fault (bad lead, missing or cut-off continuation, overlong, surrogate,
 * beyond U+10FFFF) the lead byte alone is one U+FFFD. */
static inline size_t utf8_char(const uchar *p, const uchar *e, uchar **o)
{
    uchar b = p[0];
    size_t need;
    uint32_t cp;
    if (b < 0xC2 || b > 0xF4)
        goto bad;
    need = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    if ((size_t)(e - p) <= need)
        goto bad;
    cp = b & (0x3F >> need);
    for (size_t i = 1; i <= need; i++) {
        if ((p[i] & 0xC0) != 0x80)
            goto bad;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
        goto bad;
    if (cp <= 0xFF) {
        *(*o)++ = (uchar)cp;
    } else {
        *(*o)++ = '?';
        if (cp > 0xFFFF)
            *(*o)++ = '?';          /* a surrogate pair: two code units */
    }
    return need + 1;
bad:
    *(*o)++ = '?';
    return 1;
}

/* utf16_unit: one UTF-16 code unit into the char stream; 0 when it is NUL. */
static inline int utf16_unit(uint32_t u, uchar **o)
{
    if (u == 0)
        return 0;
    if (u != '\r')
        *(*o)++ = u <= 0xFF ? (uchar)u : '?';
    return 1;
}

static uchar *decoder_utf8(struct decoder *d, uchar *o, uchar *oend)
{
    while (o < oend) {
        if (d->end - d->pos < 4 && !d->eof)
            decoder_fill(d);
        const uchar *p = d->raw + d->pos;
        const uchar *e = d->raw + d->end;
        if (p == e) {
            d->over = 1;
            break;
        }
        /* Past safe, a character may run on into bytes not read yet. */
        const uchar *safe = d->eof ? e : e - 3;
        while (p < safe && o < oend) {
            while (e - p >= 8 && oend - o >= 8 && plain8(p)) {
                memcpy(o, p, 8);
                p += 8;
                o += 8;
            }
            if (p >= safe || o >= oend)
                break;
            uchar b = *p;
            if (b < 0x80) {
                p++;
                if (b == 0) {
                    d->over = 1;
                    break;
                }
                if (b != '\r')
                    *o++ = b;
            } else {
                p += utf8_char(p, e, &o);
            }
        }
        d->pos = (size_t)(p - d->raw);
        if (d->over)
            break;
    }
    return o;
}

static uchar *decoder_wide(struct decoder *d, uchar *o, uchar *oend)
{
    const size_t size = d->encoding == ENCODING_UTF16LE || d->encoding == ENCODING_UTF16BE ? 2 : 4;
    const int big = d->encoding == ENCODING_UTF16BE || d->encoding == ENCODING_UTF32BE;
    while (o < oend && !d->over) {
        if (d->end - d->pos < size && !d->eof)
            decoder_fill(d);
        const uchar *p = d->raw + d->pos;
        size_t left = d->end - d->pos;
        if (left == 0) {
            d->over = 1;
            break;
        }
        if (left < size) {
            if (!d->eof)
                continue;
            /* A unit cut off by the end of the file is one U+FFFD. */
            *o++ = '?';
            d->pos = d->end;
            continue;
        }
        while (left >= size && o < oend) {
            uint32_t v;
            if (size == 2)
                v = big ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
            else if (big)
                v = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
            else
                v = (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
            p += size;
            left -= size;
            if (v > 0x10FFFF) {
                /* No such character: one U+FFFD. */
                if (!utf16_unit(0xFFFD, &o)) {
                    d->over = 1;
                    break;
                }
            } else if (v > 0xFFFF) {
                /* A surrogate pair: two code units. */
                if (!utf16_unit((uint16_t)((v >> 10) + 0xD7C0), &o)
                    || !utf16_unit((uint16_t)(v % 0x400 + 0xDC00), &o)) {
                    d->over = 1;
                    break;
                }
            } else if (!utf16_unit(v, &o)) {
                d->over = 1;
                break;
            }
        }
        d->pos = (size_t)(p - d->raw);
    }
    return o;
}

size_t decoder_next_block(struct decoder *d, uchar *buf)
{
    uchar *o = buf;
    if (!d->started)
        decoder_detect_bom(d);
    /* A block may come out empty (all CRs): go on until chars or the end. */
    while (o == buf && !d->over) {
        if (d->encoding == ENCODING_UTF8)
            o = decoder_utf8(d, buf, buf + d->block_size);
        else
            o = decoder_wide(d, buf, buf + d->block_size);
    }
    memset(o, 0, 2);
    return (size_t)(o - buf);
}

/* decoder_open opens the file; 0, or the errno of what failed. */
static int decoder_open(struct decoder *d, const char *path, size_t block_size)
{
    memset(d, 0, sizeof *d);
    d->path = path;
    d->block_size = block_size;
    d->read_size = block_size;
    d->raw_capacity = block_size + 8;
    d->fd = open(path, O_RDONLY);
    if (d->fd < 0)
        return errno;
    d->raw = malloc(d->raw_capacity);
    return d->raw ? 0 : ENOMEM;
}

/* ---- Main -------------------------------------------------------------- */

struct options {
    int mode;
    size_t block_size;
    const char *path;
};

static void usage(const char *program)
{
    fprintf(stderr,
            "usage: %s [--buffered | --count] [--block-size N] [FILE]\n"
            "  Dumps the tokens of FILE (default prueba.txt) as tokendump does,\n"
            "  flushing after every line.\n"
            "  --buffered    the same dump, flushed only when the buffer is full\n"
            "  --count       lexes only; prints TOKENS <tokens> BYTES <chars lexed>\n"
            "  --block-size  chars per decoded block and bytes per read (tests\n"
            "                use small ones to put block ends everywhere)\n",
            program);
    exit(2);
}

static struct options parse_options(int argc, char **argv, const char *program)
{
    struct options options = {MODE_FLUSH, 128 * 1024, "prueba.txt"};
    int have_path = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--buffered")) {
            options.mode = MODE_BUFFERED;
        } else if (!strcmp(a, "--count")) {
            options.mode = MODE_COUNT;
        } else if (!strcmp(a, "--block-size") && i + 1 < argc) {
            char *end;
            unsigned long v = strtoul(argv[++i], &end, 10);
            if (*end || v < 1 || v > (1ul << 30))
                usage(program);
            options.block_size = v;
        } else if (a[0] == '-' && a[1]) {
            usage(program);
        } else if (!have_path) {
            options.path = a;
            have_path = 1;
        } else {
            usage(program);
        }
    }
    return options;
}

int main(int argc, char **argv)
{
    const char *slash = strrchr(argv[0], '/');
    const char *program = slash ? slash + 1 : argv[0];
    const struct options options = parse_options(argc, argv, program);

    struct peer peer;
    peer.mode = options.mode;
    int error = decoder_open(&peer.decoder, options.path, options.block_size);
    if (error)
        fail(program, options.path, strerror(error));
    peer.output.buf = malloc(OUTPUT_CAPACITY);
    peer.output.len = 0;
    peer.output.program = program;
    if (!peer.output.buf)
        fail(program, "out of memory", options.path);

    struct lex_state lex = {1, 1, 0, 0, -1};
    peer_scan(&peer, &lex);

    if (peer.mode == MODE_COUNT) {
        char line[80];
        int n = snprintf(line, sizeof line, "TOKENS %llu BYTES %llu\n", lex.tokens, lex.chars);
        output_bytes(&peer.output, line, (size_t)n);
    }
    output_write(&peer.output);
    if (peer.decoder.read_error)
        fail(program, options.path, strerror(peer.decoder.read_error));
    return 0;
}
