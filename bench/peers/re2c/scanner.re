/*
 * re2c peer. The scanner needs no YYFILL: each block ends in a NUL, and
 * since the decoder ends the input at its first NUL, a NUL can only be
 * that sentinel, so the one rule for it is the only bounds check.
 */
#include "peer.h"

#include <stdlib.h>

/* Inlined once per mode, so that the mode tests fold away. */
static inline __attribute__((always_inline)) void
scan_block(struct lex *L, const int mode, const uchar *cur, const uchar *lim)
{
    const uchar *tok;
    for (;;) {
        tok = cur;
        /*!re2c
            re2c:define:YYCTYPE = uchar;
            re2c:define:YYCURSOR = cur;
            re2c:yyfill:enable = 0;

            [0-9]+                  { tok_run(L, mode, K_NUM, tok, (size_t)(cur - tok), cur == lim); continue; }
            "+"                     { tok_char(L, mode, K_ADD, '+'); continue; }
            "-"                     { tok_char(L, mode, K_SUB, '-'); continue; }
            "*"                     { tok_char(L, mode, K_MUL, '*'); continue; }
            "/"                     { tok_char(L, mode, K_DIV, '/'); continue; }
            [\t\n\v\f\r \x85\xA0]+  { tok_run(L, mode, K_WS, tok, (size_t)(cur - tok), cur == lim); continue; }
            [\x00]                  { return; }
            *                       { tok_char(L, mode, K_ERR, *tok); continue; }
        */
    }
}

static inline __attribute__((always_inline)) void scan_all(struct lex *res, const int mode)
{
    struct lex L = *res;
    uchar *blk = malloc(block_size() + BLOCK_SLACK);
    size_t n;
    if (!blk)
        abort();
    while ((n = next_block(blk)) != 0)
        scan_block(&L, mode, blk, blk + n);
    if (L.open >= 0)
        run_close(&L, mode);
    free(blk);
    *res = L;
}

static void scan_flush(struct lex *L) { scan_all(L, MODE_FLUSH); }
static void scan_buffered(struct lex *L) { scan_all(L, MODE_BUFFERED); }
static void scan_count(struct lex *L) { scan_all(L, MODE_COUNT); }

void peer_scan(struct lex *L)
{
    switch (g_mode) {
    case MODE_COUNT:
        scan_count(L);
        break;
    case MODE_BUFFERED:
        scan_buffered(L);
        break;
    default:
        scan_flush(L);
        break;
    }
}
