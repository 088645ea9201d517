/*
 * Driver shared by the flex and re2c peers: options, the streaming decoder
 * and stdout. The scanner itself comes from the generated file.
 */
#include "peer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int g_mode = MODE_FLUSH;
uchar *g_out;
size_t g_outLen;

static const char *gProgram = "peer";

static void die(const char *what, const char *detail)
{
    fprintf(stderr, "%s: %s: %s\n", gProgram, what, detail);
    exit(1);
}

void out_write(void)
{
    size_t done = 0;
    while (done < g_outLen) {
        ssize_t n = write(STDOUT_FILENO, g_out + done, g_outLen - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("cannot write to standard output", strerror(errno));
        }
        done += (size_t)n;
    }
    g_outLen = 0;
}

/* ---- Decoder ----------------------------------------------------------
 * Bytes become chars as tokendump's reader makes them: UTF-8 unless a
 * byte-order mark names UTF-16 or UTF-32 (the mark itself is dropped),
 * every U+000D dropped, each UTF-16 code unit narrowed to one char (up to
 * U+00FF as itself, else '?'), and the first NUL ends the input.
 */

enum { ENC_UTF8, ENC_U16LE, ENC_U16BE, ENC_U32LE, ENC_U32BE };

static struct {
    int fd;
    const char *path;
    uchar *raw;
    size_t rawCap;              /* allocated */
    size_t readSize;            /* bytes asked of one read() */
    size_t pos, end;            /* unread bytes are raw[pos..end) */
    int eof;                    /* the file has given its last byte */
    int over;                   /* a NUL or the end: no more chars */
    int started;                /* the byte-order mark has been looked at */
    int enc;
    int readErr;
} D;

static size_t gBlock = 128 * 1024;

size_t block_size(void)
{
    return gBlock;
}

static void raw_fill(void)
{
    if (D.pos) {
        memmove(D.raw, D.raw + D.pos, D.end - D.pos);
        D.end -= D.pos;
        D.pos = 0;
    }
    size_t want = D.rawCap - D.end;
    if (want > D.readSize)
        want = D.readSize;
    for (;;) {
        ssize_t n = read(D.fd, D.raw + D.end, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            /* Like tokendump: the input ends here, and the run fails. */
            D.readErr = errno;
            D.eof = 1;
        } else if (n == 0) {
            D.eof = 1;
        } else {
            D.end += (size_t)n;
        }
        return;
    }
}

/* The mark is looked for in the first four bytes, the longest mark first
 * among those that share a start. */
static void detect_bom(void)
{
    while (D.end - D.pos < 4 && !D.eof)
        raw_fill();
    const uchar *p = D.raw + D.pos;
    size_t n = D.end - D.pos;
    D.enc = ENC_UTF8;
    if (n >= 4 && !memcmp(p, "\x00\x00\xFE\xFF", 4)) {
        D.enc = ENC_U32BE;
        D.pos += 4;
    } else if (n >= 4 && !memcmp(p, "\xFF\xFE\x00\x00", 4)) {
        D.enc = ENC_U32LE;
        D.pos += 4;
    } else if (n >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3)) {
        D.pos += 3;
    } else if (n >= 2 && !memcmp(p, "\xFE\xFF", 2)) {
        D.enc = ENC_U16BE;
        D.pos += 2;
    } else if (n >= 2 && !memcmp(p, "\xFF\xFE", 2)) {
        D.enc = ENC_U16LE;
        D.pos += 2;
    }
    D.started = 1;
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

/* unit: one UTF-16 code unit into the char stream; 0 when it is NUL. */
static inline int unit(uint32_t u, uchar **o)
{
    if (u == 0)
        return 0;
    if (u != '\r')
        *(*o)++ = u <= 0xFF ? (uchar)u : '?';
    return 1;
}

static uchar *decode_utf8(uchar *o, uchar *oend)
{
    while (o < oend) {
        if (D.end - D.pos < 4 && !D.eof)
            raw_fill();
        const uchar *p = D.raw + D.pos;
        const uchar *e = D.raw + D.end;
        if (p == e) {
            D.over = 1;
            break;
        }
        /* Past safe, a character may run on into bytes not read yet. */
        const uchar *safe = D.eof ? e : e - 3;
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
                    D.over = 1;
                    break;
                }
                if (b != '\r')
                    *o++ = b;
            } else {
                p += utf8_char(p, e, &o);
            }
        }
        D.pos = (size_t)(p - D.raw);
        if (D.over)
            break;
    }
    return o;
}

static uchar *decode_wide(uchar *o, uchar *oend)
{
    const size_t size = D.enc == ENC_U16LE || D.enc == ENC_U16BE ? 2 : 4;
    const int big = D.enc == ENC_U16BE || D.enc == ENC_U32BE;
    while (o < oend && !D.over) {
        if (D.end - D.pos < size && !D.eof)
            raw_fill();
        const uchar *p = D.raw + D.pos;
        size_t left = D.end - D.pos;
        if (left == 0) {
            D.over = 1;
            break;
        }
        if (left < size) {
            if (!D.eof)
                continue;
            /* A unit cut off by the end of the file is one U+FFFD. */
            *o++ = '?';
            D.pos = D.end;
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
                if (!unit(0xFFFD, &o)) {
                    D.over = 1;
                    break;
                }
            } else if (v > 0xFFFF) {
                /* A surrogate pair: two code units. */
                if (!unit((uint16_t)((v >> 10) + 0xD7C0), &o)
                    || !unit((uint16_t)(v % 0x400 + 0xDC00), &o)) {
                    D.over = 1;
                    break;
                }
            } else if (!unit(v, &o)) {
                D.over = 1;
                break;
            }
        }
        D.pos = (size_t)(p - D.raw);
    }
    return o;
}

size_t next_block(uchar *buf)
{
    uchar *o = buf;
    if (!D.started)
        detect_bom();
    /* A block may come out empty (all CRs): go on until chars or the end. */
    while (o == buf && !D.over) {
        if (D.enc == ENC_UTF8)
            o = decode_utf8(buf, buf + gBlock);
        else
            o = decode_wide(buf, buf + gBlock);
    }
    memset(o, 0, 2);
    return (size_t)(o - buf);
}

static void usage(void)
{
    fprintf(stderr,
            "usage: %s [--buffered | --count] [--block-size N] [FILE]\n"
            "  Dumps the tokens of FILE (default prueba.txt) as tokendump does,\n"
            "  flushing after every line.\n"
            "  --buffered    the same dump, flushed only when the buffer is full\n"
            "  --count       lexes only; prints TOKENS <tokens> BYTES <chars lexed>\n"
            "  --block-size  chars per decoded block and bytes per read (tests\n"
            "                use small ones to put block ends everywhere)\n",
            gProgram);
    exit(2);
}

int main(int argc, char **argv)
{
    const char *path = "prueba.txt";
    int havePath = 0;
    const char *slash = strrchr(argv[0], '/');
    gProgram = slash ? slash + 1 : argv[0];

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--buffered")) {
            g_mode = MODE_BUFFERED;
        } else if (!strcmp(a, "--count")) {
            g_mode = MODE_COUNT;
        } else if (!strcmp(a, "--block-size") && i + 1 < argc) {
            char *end;
            unsigned long v = strtoul(argv[++i], &end, 10);
            if (*end || v < 1 || v > (1ul << 30))
                usage();
            gBlock = v;
        } else if (a[0] == '-' && a[1]) {
            usage();
        } else if (!havePath) {
            path = a;
            havePath = 1;
        } else {
            usage();
        }
    }

    D.fd = open(path, O_RDONLY);
    if (D.fd < 0)
        die(path, strerror(errno));
    D.path = path;
    D.readSize = gBlock;
    D.rawCap = gBlock + 8;
    D.raw = malloc(D.rawCap);
    g_out = malloc(OUT_CAP);
    if (!D.raw || !g_out)
        die("out of memory", path);

    struct lex L = {1, 1, 0, 0, -1};
    peer_scan(&L);

    if (g_mode == MODE_COUNT) {
        char line[80];
        int n = snprintf(line, sizeof line, "TOKENS %llu BYTES %llu\n", L.tokens, L.chars);
        out_bytes(line, (size_t)n);
    }
    out_write();
    if (D.readErr)
        die(path, strerror(D.readErr));
    return 0;
}
