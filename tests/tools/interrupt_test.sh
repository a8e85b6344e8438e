#!/usr/bin/env bash
# An extraction interrupted while it writes leaves nothing behind: neither its
# hidden partial file nor the directory it created; a directory that was
# there stays, with what it held. The process ends as interrupted: killed by
# the signal on Linux (status 128 + its number here); on Windows, where Wine
# turns a SIGINT into the console's Ctrl-C, with STATUS_CONTROL_C_EXIT
# (0xC000013A, which a Linux parent sees as 58). A signal the program was
# started with ignored stays ignored.
#   interrupt_test.sh ROMFOLD_CHECK WORK
# RUNNER in the environment runs a Windows program (Wine); empty on Linux.
set -euo pipefail

check="$1" work="$2"
runner="${RUNNER:-}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A container of 16384 tiny records, each a 64 KB block of one byte repeated
# (one literal, then one long match): 256 KB that decode to 1 GB, which takes
# long enough to write that the run is still going when the signal comes.
record='\x0b\x00\x00\x00\xff\xff\xff\x7f\x41\x07\x00\x0f\xff\xfc\xff\x00'
last='\x0b\x00\x00\x40\x00\x00\x01\x00\xff\xff\xff\x7f\x41\x07\x00\x0f\xff\xfc\xff\x00'
printf "$record" >records
for _ in $(seq 14); do cat records records >doubled && mv doubled records; done
{
    printf 'XPRS\x00\x00\x00\x40'
    head -c $((16383 * 16)) records
    printf "$last"
} >big.tmp
rm records

# Job control, so that a job started in the background keeps SIGINT.
set -m

# Starts an extraction into DIR in the background, waits for its partial file
# and sends SIGNAL; with IGNORED, the run is started with that signal ignored,
# must outlive it, and is then ended with SIGTERM. Sets status to the exit
# status. (Not in a subshell: a subshell has no job control.)
interrupt() {
    local dir="$1" signal="$2" ignored="${3:-}"
    if [ -n "$ignored" ]; then
        (trap '' "$signal" && exec $runner "$check" -x "$dir" big.tmp >/dev/null 2>&1 </dev/null) &
    else
        $runner "$check" -x "$dir" big.tmp >/dev/null 2>&1 </dev/null &
    fi
    local pid=$! tries=0
    until compgen -G "$dir/.image.bin.*" >/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 3000 ] || ! kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            fail "no partial file appeared in $dir"
        fi
        sleep 0.01
    done
    kill -"$signal" "$pid"
    if [ -n "$ignored" ]; then
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || fail "SIG$signal, ignored when the run started, ended it"
        kill -TERM "$pid"
    fi
    status=0
    wait "$pid" || status=$?
}

# What DIR holds afterwards, hidden files included, or "absent".
contents() {
    if [ -d "$1" ]; then
        (cd "$1" && ls -A | tr '\n' ' ')
    else
        echo absent
    fi
}

# name | signal | directory | made before the run | ignored at start | status | left afterwards
if [ -z "$runner" ]; then
    cases=(
        "SIGINT into a new directory|INT|new|no||130|absent"
        "SIGTERM into an existing directory|TERM|kept|yes||143|keep.txt "
        "SIGHUP into a new directory|HUP|new|no||129|absent"
        "SIGINT ignored at start, then SIGTERM|INT|new|no|yes|143|absent"
    )
else
    cases=(
        "Ctrl-C into a new directory|INT|new|no||58|absent"
        "Ctrl-C into an existing directory|INT|kept|yes||58|keep.txt "
    )
fi

for row in "${cases[@]}"; do
    IFS='|' read -r name signal dir existing ignored expected_status expected_left <<<"$row"
    rm -rf "$dir"
    if [ "$existing" = yes ]; then
        mkdir "$dir"
        echo keep >"$dir/keep.txt"
    fi
    interrupt "$dir" "$signal" "$ignored"
    left="$(contents "$dir")"
    [ "$status" = "$expected_status" ] || fail "$name: exit status $status, not $expected_status"
    [ "$left" = "$expected_left" ] || fail "$name: left '$left' in $dir, not '$expected_left'"
    echo "$name: status $status, left: $left"
done
