#!/bin/sh
# Runs the program on a golden fixture in one format, read one way: the
# dump on stdout, as the program wrote it. A run that writes anything on
# stderr fails, with status 1 if it had none of its own, as a golden case
# must say nothing there.
#
#   goldenway.sh PROGRAM FORMAT WAY [FIXTURE]
#
# FORMAT text is the program with no option at all; any other is
# "-f FORMAT". WAY is one of:
#   file     FIXTURE named on the command line
#   prueba   no FILE: prueba.txt of the working folder, FIXTURE unused
#   stdin    "-", standard input redirected from FIXTURE
#   pipe     "-", standard input a pipe that FIXTURE is copied into
# The stderr is kept beside the input it read (FIXTURE.stderr, or
# prueba.txt.stderr), a regular file so that the size limit below holds it
# too.
set -u
program=$1 format=$2 way=$3 fixture=${4:-prueba.txt}
set --
[ "$format" = text ] || set -- -f "$format"
err=$fixture.stderr

# A dump gone wild stops at 4 MiB (512-byte blocks) when it goes to a file.
ulimit -f 8192
case $way in
  file) "$program" "$@" "$fixture" 2>"$err" ;;
  prueba) "$program" "$@" 2>"$err" ;;
  stdin) "$program" "$@" - <"$fixture" 2>"$err" ;;
  pipe) cat -- "$fixture" | "$program" "$@" - 2>"$err" ;;
  *) echo "goldenway.sh: unknown way '$way'" >&2; exit 2 ;;
esac
status=$?
if [ -s "$err" ]; then
  cat -- "$err" >&2
  [ "$status" -ne 0 ] || status=1
fi
rm -f -- "$err"
exit "$status"
