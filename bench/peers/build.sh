#!/bin/bash
# Generates and compiles the two peer scanners:
#   bench/peers/build.sh OUTDIR   ->  OUTDIR/flex-peer, OUTDIR/re2c-peer
# The generated C files go to OUTDIR/gen and are never kept in the repo.
# CC and CFLAGS may be set; the default is cc -O2.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out/gen"
out=$(cd "$out" && pwd)

# Both generators come from the distribution's packages when missing.
"$here/../../scripts/install-deps" flex re2c

cc=${CC:-cc}
cflags=${CFLAGS:--O2}
common=(-I"$here/common" "$here/common/peer.c")

# -Cf: full tables; scanner.l says how the table options compared.
flex -Cf -o "$out/gen/flex-scanner.c" "$here/flex/scanner.l"
# -W: every warning re2c has; -b: bit vectors for the two char classes,
# a little quicker here than plain switches or -s. Computed gotos (-g) are
# out: the scanner is inlined once per mode, and GCC cannot copy those.
re2c -W -b -o "$out/gen/re2c-scanner.c" "$here/re2c/scanner.re"

# shellcheck disable=SC2086
$cc $cflags -Wall -Wextra -o "$out/flex-peer" "$out/gen/flex-scanner.c" "${common[@]}"
# shellcheck disable=SC2086
$cc $cflags -Wall -Wextra -o "$out/re2c-peer" "$out/gen/re2c-scanner.c" "${common[@]}"
