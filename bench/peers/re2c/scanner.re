/*
 * re2c peer. The scanner needs no YYFILL: each block ends in a NUL, and
 * since the decoder ends the input at its first NUL, a NUL can only be
 * that sentinel, so the one rule for it is the only bounds check.
 */
#include "peer.h"

#include <stdlib.h>

/* Inlined once per mode, so that the mode tests fold away. */
static inline __attribute__((always_inline)) void
scan_block(struct output *output, struct lex_state *lex, const int mode, const uchar *cur, const uchar *lim)
{
    const uchar *tok;
    for (;;) {
        tok = cur;
        /*!re2c
            re2c:define:YYCTYPE = uchar;
            re2c:define:YYCURSOR = cur;
            re2c:yyfill:enable = 0;

            [0-9]+                  { token_run(output, lex, mode, KIND_NUMBER, tok, (size_t)(cur - tok), cur == lim); continue; }
            "+"                     { token_char(output, lex, mode, KIND_ADD, '+'); continue; }
            "-"                     { token_char(output, lex, mode, KIND_SUB, '-'); continue; }
            "*"                     { token_char(output, lex, mode, KIND_MUL, '*'); continue; }
            "/"                     { token_char(output, lex, mode, KIND_DIV, '/'); continue; }
            [\t\n\v\f\r \x85\xA0]+  { token_run(output, lex, mode, KIND_SPACE, tok, (size_t)(cur - tok), cur == lim); continue; }
            [\x00]                  { return; }
            *                       { token_char(output, lex, mode, KIND_ERROR, *tok); continue; }
        */
    }
}

static inline __attribute__((always_inline)) void
scan_all(struct peer *peer, struct lex_state *result, const int mode)
{
    struct lex_state lex = *result;
    uchar *block = malloc(peer->decoder.block_size + BLOCK_SLACK);
    size_t n;
    if (!block)
        abort();
    while ((n = decoder_next_block(&peer->decoder, block)) != 0)
        scan_block(&peer->output, &lex, mode, block, block + n);
    if (lex.open_kind >= 0)
        token_close_run(&peer->output, &lex, mode);
    free(block);
    *result = lex;
}

static void scan_flush(struct peer *peer, struct lex_state *lex) { scan_all(peer, lex, MODE_FLUSH); }
static void scan_buffered(struct peer *peer, struct lex_state *lex) { scan_all(peer, lex, MODE_BUFFERED); }
static void scan_count(struct peer *peer, struct lex_state *lex) { scan_all(peer, lex, MODE_COUNT); }

void peer_scan(struct peer *peer, struct lex_state *lex)
{
    switch (peer->mode) {
    case MODE_COUNT:
        scan_count(peer, lex);
        break;
    case MODE_BUFFERED:
        scan_buffered(peer, lex);
        break;
    default:
        scan_flush(peer, lex);
        break;
    }
}
