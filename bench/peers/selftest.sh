#!/bin/bash
# Builds both peers and checks them on small inputs made here: each peer's
# dump against the lines worked out by hand from tokendump's rules, and the
# two peers against each other. Every input is also run with tiny blocks, so
# that block ends fall inside runs and inside multi-byte characters.
#   bench/peers/selftest.sh [OUTDIR]   (default: a temporary folder)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=${1:-$work/bin}
"$here/build.sh" "$bin"

peers=(flex-peer re2c-peer)
blocks=(1 2 3 5 131072)
passed=0
failed=0
name=
declare -a names=([0]="LEX ERROR" [100]=NUMBER [101]=ADD [102]=SUB [103]=MUL [104]=DIV [105]="WHITE SPACE")

fail() {
    echo "FAIL $name: $*"
    failed=$((failed + 1))
}

# check runs the fixture that fixture/tok set up.
check() {
    [ -n "$name" ] || return 0
    local ok=1 p b rc lines
    for p in "${peers[@]}"; do
        for b in "${blocks[@]}"; do
            rc=0
            "$bin/$p" --block-size "$b" "$work/in" > "$work/out" 2> "$work/err" || rc=$?
            if [ $rc != 0 ]; then
                fail "$p --block-size $b exited $rc: $(cat "$work/err")"
                ok=0
            elif ! cmp -s "$work/out" "$work/expected"; then
                fail "$p --block-size $b differs from the expected dump"
                diff -a "$work/expected" "$work/out" | head -6 | cat -A || true
                ok=0
            fi
        done
        "$bin/$p" --buffered --block-size 3 "$work/in" > "$work/out"
        cmp -s "$work/out" "$work/expected" || { fail "$p --buffered differs"; ok=0; }
        "$bin/$p" --count --block-size 3 "$work/in" > "$work/count.$p"
    done
    # A whitespace lexeme with line feeds spans lines, so the token count
    # is the number of lines that start a token.
    lines=$(grep -ac '^TOKEN \[' "$work/expected" || true)
    grep -q "^TOKENS $lines BYTES " "$work/count.flex-peer" \
        || { fail "flex-peer --count: $(cat "$work/count.flex-peer"), expected $lines tokens"; ok=0; }
    cmp -s "$work/count.flex-peer" "$work/count.re2c-peer" \
        || { fail "--count differs between the peers"; ok=0; }
    [ $ok = 0 ] || passed=$((passed + 1))
    name=
}

# fixture NAME INPUT: INPUT is a printf format; the tok lines that follow
# give the dump expected for it.
fixture() {
    check
    name=$1
    # shellcheck disable=SC2059
    printf "$2" > "$work/in"
    : > "$work/expected"
}

# tok CODE LINE COLUMN LEXEME: LEXEME is a printf format, in the UTF-8 the
# dump writes.
tok() {
    {
        printf 'TOKEN [%s]\t NAME[%s]\tLINE NUMBER[%s]\tCHAR NUMBER [%s]\t Lexeme[' "$1" "${names[$1]}" "$2" "$3"
        # shellcheck disable=SC2059
        printf "$4"
        printf ']\n'
    } >> "$work/expected"
}

fixture worked-example '12+3\n'
tok 100 1 1 '12'
tok 101 1 3 '+'
tok 100 1 4 '3'
tok 105 1 5 '\n'

fixture empty ''

fixture operators-and-errors '1-2*3/4+x'
tok 100 1 1 '1'
tok 102 1 2 '-'
tok 100 1 3 '2'
tok 103 1 4 '*'
tok 100 1 5 '3'
tok 104 1 6 '/'
tok 100 1 7 '4'
tok 101 1 8 '+'
tok 0 1 9 'x'

fixture error-first-and-runs-of-errors 'ab 1'
tok 0 1 1 'a'
tok 0 1 2 'b'
tok 105 1 3 ' '
tok 100 1 4 '1'

# Every other whitespace char, a tab included, is one column.
fixture whitespace-chars '\t\v\f 1 \t2'
tok 105 1 1 '\t\v\f '
tok 100 1 5 '1'
tok 105 1 6 ' \t'
tok 100 1 8 '2'

fixture blank-line-runs '\n\n\n1\n \n\n+'
tok 105 1 1 '\n\n\n'
tok 100 4 1 '1'
tok 105 4 2 '\n \n\n'
tok 101 7 1 '+'

fixture crlf '1\r\n2\r\n\r\n'
tok 100 1 1 '1'
tok 105 1 2 '\n'
tok 100 2 1 '2'
tok 105 2 2 '\n\n'

# A carriage return is dropped before lexing, so it neither splits a
# number nor takes a column.
fixture lone-cr '1\r2 +\r+\r'
tok 100 1 1 '12'
tok 105 1 3 ' '
tok 101 1 4 '+'
tok 101 1 5 '+'

fixture only-crs '\r\r\r'

fixture bom '\xef\xbb\xbf7'
tok 100 1 1 '7'

# Only the first mark is dropped; a later one is U+FEFF, narrowed to '?'.
fixture bom-twice-and-later '\xef\xbb\xbf\xef\xbb\xbf1\xef\xbb\xbf'
tok 0 1 1 '?'
tok 100 1 2 '1'
tok 0 1 3 '?'

fixture bom-cut-short '\xef\xbb'
tok 0 1 1 '?'
tok 0 1 2 '?'

# U+0085 and U+00A0 are whitespace; the bytes 85 and A0 on their own are
# not UTF-8, so they are U+FFFD.
fixture nel-and-nbsp '1\xc2\x85\xc2\xa02\x85\xa0'
tok 100 1 1 '1'
tok 105 1 2 '\xc2\x85\xc2\xa0'
tok 100 1 4 '2'
tok 0 1 5 '?'
tok 0 1 6 '?'

# Latin-1 letters and digit-like chars are errors, written back as UTF-8;
# beyond U+00FF one UTF-16 unit is one '?', a 4-byte char two.
fixture wide-chars '\xc3\xa9\xc2\xb2\xd9\xa3\xe2\x88\x92\xf0\x9f\x98\x80\xef\xbf\xbe'
tok 0 1 1 '\xc3\xa9'
tok 0 1 2 '\xc2\xb2'
tok 0 1 3 '?'
tok 0 1 4 '?'
tok 0 1 5 '?'
tok 0 1 6 '?'
tok 0 1 7 '?'

# Bad lead, overlong, surrogate, past U+10FFFF, missing continuation: the
# lead alone is one U+FFFD and decoding goes on at the next byte.
fixture invalid-utf8 '\x80\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xf5\xff|\xe2\x411|\xe2\xc3\xa9'
for c in 1 2 3; do tok 0 1 $c '?'; done
tok 0 1 4 '|'
for c in 5 6 7; do tok 0 1 $c '?'; done
tok 0 1 8 '|'
for c in 9 10 11; do tok 0 1 $c '?'; done
tok 0 1 12 '|'
for c in 13 14 15 16; do tok 0 1 $c '?'; done
tok 0 1 17 '|'
tok 0 1 18 '?'
tok 0 1 19 '?'
tok 0 1 20 '|'
tok 0 1 21 '?'
tok 0 1 22 'A'
tok 100 1 23 '1'
tok 0 1 24 '|'
tok 0 1 25 '?'
tok 0 1 26 '\xc3\xa9'

# A sequence cut off by the end of the file: one U+FFFD per byte.
fixture truncated-4-byte '1\xf0\x9f\x98'
tok 100 1 1 '1'
for c in 2 3 4; do tok 0 1 $c '?'; done

fixture truncated-2-byte '\xc3'
tok 0 1 1 '?'

fixture nul-ends-input '1 + 23\x00 + 4567 / 8'
tok 100 1 1 '1'
tok 105 1 2 ' '
tok 101 1 3 '+'
tok 105 1 4 ' '
tok 100 1 5 '23'

fixture nul-first '\x001'

fixture nul-after-error 'a\x00b'
tok 0 1 1 'a'

fixture error-on-last-char '1+a'
tok 100 1 1 '1'
tok 101 1 2 '+'
tok 0 1 3 'a'

# A byte-order mark can name UTF-16 or UTF-32 instead; the same dropping
# and narrowing apply to their units, and a unit cut off is one U+FFFD.
fixture utf16le '\xff\xfe1\x00\r\x00\n\x00\x12\x22\xa0\x003'
tok 100 1 1 '1'
tok 105 1 2 '\n'
tok 0 2 1 '?'
tok 105 2 2 '\xc2\xa0'
tok 0 2 3 '?'

fixture utf16be '\xfe\xff\x00\x31\xd8\x3d\xde\x00\x00\x00\x00\x32'
tok 100 1 1 '1'
tok 0 1 2 '?'
tok 0 1 3 '?'

fixture utf32le '\xff\xfe\x00\x001\x00\x00\x00\x00\xf6\x01\x00\xe9\x00\x00\x00\x32\x00'
tok 100 1 1 '1'
tok 0 1 2 '?'
tok 0 1 3 '?'
tok 0 1 4 '\xc3\xa9'
tok 0 1 5 '?'

fixture utf32be '\x00\x00\xfe\xff\x00\x00\x00\x35\x00\x00\x00\x0a'
tok 100 1 1 '5'
tok 105 1 2 '\n'

# No character lies beyond U+10FFFF: such a unit is one U+FFFD.
fixture utf32-beyond '\xff\xfe\x00\x00\x00\x00\xa1\x00\x31\x00\x00\x00'
tok 0 1 1 '?'
tok 100 1 2 '1'

check

# Runs far longer than a block, in a memory limit they would not fit in
# twice, must still come out as one token each, with the positions after
# them right.
big() {
    local what=$1 p
    for p in "${peers[@]}"; do
        if ! (ulimit -v 65536 && timeout 60 "$bin/$p" --buffered "$work/in") > "$work/out"; then
            echo "FAIL $what: $p failed"
            failed=$((failed + 1))
        elif ! cmp -s "$work/out" "$work/expected"; then
            echo "FAIL $what: $p differs from the expected dump"
            failed=$((failed + 1))
        else
            passed=$((passed + 1))
        fi
    done
}

head -c 30000000 /dev/zero | tr '\0' 7 > "$work/run"
{ cat "$work/run"; printf '+'; } > "$work/in"
{
    printf 'TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme['
    cat "$work/run"
    printf ']\nTOKEN [101]\t NAME[ADD]\tLINE NUMBER[1]\tCHAR NUMBER [30000001]\t Lexeme[+]\n'
} > "$work/expected"
big "30 MB number"

{ yes ' ' || true; } | head -n 15000000 > "$work/run"
{ cat "$work/run"; printf 'x'; } > "$work/in"
{
    printf 'TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme['
    cat "$work/run"
    printf ']\nTOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[15000001]\tCHAR NUMBER [1]\t Lexeme[x]\n'
} > "$work/expected"
big "30 MB whitespace"

# Failures: a missing input and a full stdout are exit status 1 with a
# message, and nothing on stdout.
for p in "${peers[@]}"; do
    name="$p errors"
    if (cd "$work" && "$bin/$p" > out 2> err); then
        fail "no prueba.txt, yet it succeeded"
    elif [ -s "$work/out" ] || ! [ -s "$work/err" ]; then
        fail "no prueba.txt: output on stdout or no message"
    elif printf '1\n' > "$work/in" && "$bin/$p" "$work/in" > /dev/full 2> "$work/err"; then
        fail "writing to a full device succeeded"
    elif ! [ -s "$work/err" ]; then
        fail "writing to a full device: no message"
    else
        passed=$((passed + 1))
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
