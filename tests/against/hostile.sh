#!/bin/sh
# shellcheck disable=SC2016  # the inner shells expand $$ and $1 themselves
# A lexer that misbehaves in one way, then (unless it never gets there)
# runs the real one: hostile.sh WAY PIDFOLDER LEXER. Each process it leaves
# behind writes its id to PIDFOLDER/pids, for the test to check that none
# outlives the run.
way=$1 pids=$2/pids lexer=$3
case $way in
background)
    # A child that outlives a correct lexer.
    sh -c 'echo $$ >>"$1"; exec sleep 120' sh "$pids" &
    ;;
setsid)
    # A child in a session of its own, out of reach of the group's kill.
    setsid sh -c 'echo $$ >>"$1"; exec sleep 120' sh "$pids" &
    ;;
doublefork)
    # A grandchild whose parent is gone: an orphan at once.
    (sh -c 'echo $$ >>"$1"; exec sleep 120' sh "$pids" &)
    ;;
groupjump)
    # A child made leader of a group, and the command moved into it; then
    # both wait past the timeout.
    exec python3 -c '
import os, sys, time
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    time.sleep(120)
    sys.exit(0)
time.sleep(0.1)
os.setpgid(0, child)
with open(sys.argv[1], "a") as f:
    f.write("%d\n%d\n" % (os.getpid(), child))
time.sleep(120)
' "$pids"
    ;;
stdoutflood)
    # Prints for ever from a session of its own.
    exec setsid -w sh -c 'echo $$ >>"$1"; exec yes 0123456789' sh "$pids"
    ;;
stderrflood)
    # Writes to stderr for ever, then would fail.
    echo $$ >>"$pids"
    yes 0123456789 >&2
    exit 1
    ;;
ignoreterm)
    # Deaf to SIGTERM, and waits past the timeout.
    trap '' TERM
    echo $$ >>"$pids"
    sleep 120 &
    echo $! >>"$pids"
    wait
    ;;
readonly)
    # Leaves a folder behind that cannot be written.
    echo $$ >>"$pids"
    mkdir -p ro/sub && touch ro/sub/file && chmod 555 ro/sub ro
    ;;
environment)
    # Wants the environment tokendump was started with.
    echo $$ >>"$pids"
    if [ -n "${QT_QPA_PLATFORM-}" ]; then
        echo "QT_QPA_PLATFORM=$QT_QPA_PLATFORM" >&2
        exit 1
    fi
    ;;
lingers)
    # Ends its output at once, then waits a while before it exits.
    echo $$ >>"$pids"
    TMPDIR=$2 "$lexer" prueba.txt
    exec >&- 2>&-
    sleep 2
    exit 0
    ;;
sleep)
    # Only waits: a run stopped from outside must kill it.
    echo $$ >>"$pids"
    sleep 120 &
    echo $! >>"$pids"
    wait
    ;;
esac
# The lexer is tokendump itself, which may be killed at its start with
# its toolkit's runtime folder still made: that folder is the lexer's, not
# the run's, and goes elsewhere.
TMPDIR=$2 exec "$lexer" prueba.txt
