#!/usr/bin/env bash
# The tools' text in a terminal shows paths as the user typed them: romfold's
# report (standard output) and romfold-check's error (standard error) name a
# release directory called "Zoë", run in a pseudo-terminal (script(1)), so
# that on Windows (under Wine) standard output and error are a console.
# There, romfold and romfold-check also show the progress of their long
# stage on standard error, and erase it before their next line; with
# standard error not a terminal they show none.
#   console_text_test.sh ROMFOLD ROMFOLD_CHECK SAMPLE WORK SEPARATOR
# RUNNER in the environment runs a Windows program (Wine); empty on Linux.
set -euo pipefail

romfold="$1" check="$2" sample="$3" work="$4" separator="$5"
runner="${RUNNER:-}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cp -R "$sample" "$work/Zoë"

# What the terminal shows, without its control sequences and carriage returns.
in_terminal() {
    local command
    printf -v command '%q ' $runner "$@"
    (cd "$work" && script -qc "$command" /dev/null </dev/null) | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}

shown="$(in_terminal "$romfold" Zoë)"
grep -qxF "Image in Zoë${separator}nk.bin is 88000bytes" <<<"$shown" ||
    fail "romfold's report in a terminal is not the path as typed: $(head -1 <<<"$shown")"
grep -qF "Image file Zoë${separator}nk.nbx generated successfully" <<<"$shown" ||
    fail "romfold's last line in a terminal is not the path as typed: $(tail -1 <<<"$shown")"

shown="$(in_terminal "$check" "Zoë${separator}missing.nbx")"
grep -qxF "romfold-check: Zoë${separator}missing.nbx: cannot open: No such file or directory" <<<"$shown" ||
    fail "romfold-check's error in a terminal is not the path as typed: $shown"

# The progress line: drawn in the terminal, and gone from what the terminal
# shows once the run has printed its next line (each line as a terminal
# renders it: the text after a carriage return written over the text before).
raw_in_terminal() {
    local command
    printf -v command '%q ' $runner "$@"
    (cd "$work" && script -qc "$command" /dev/null </dev/null) | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g'
}
rendered() {
    awk -F'\r' '{ line = ""; for (i = 1; i <= NF; i++) line = $i substr(line, length($i) + 1); sub(/ +$/, "", line); print line }'
}
raw="$(raw_in_terminal "$romfold" Zoë)"
grep -qF "romfold: compressing" <<<"$raw" || fail "romfold shows no progress in a terminal"
if [ -z "$runner" ]; then
    # Wine draws a console through control sequences of its own; the
    # rendering is checked where the bytes reach the terminal as written.
    if rendered <<<"$raw" | grep -qF "compressing"; then
        fail "romfold's progress line is still shown after the run: $(rendered <<<"$raw" | grep -F compressing)"
    fi
fi

# Standard error not a terminal: no progress line, and standard output as
# in a terminal.
rm -rf "$work/Zoë"
cp -R "$sample" "$work/Zoë"
(cd "$work" && $runner "$romfold" Zoë >"$work/out.txt" 2>"$work/err.txt") || fail "romfold failed without a terminal"
[ ! -s "$work/err.txt" ] || fail "romfold wrote to a standard error that is no terminal: $(cat "$work/err.txt")"

# romfold-check: the progress of its decoding likewise, drawn in a terminal
# and gone before its summary; none under -v, whose listing shows it, and
# none with standard error not a terminal.
raw="$(raw_in_terminal "$check" "Zoë${separator}nk.nbx")"
grep -qF "romfold-check: decoding" <<<"$raw" || fail "romfold-check shows no progress in a terminal"
if [ -z "$runner" ] && rendered <<<"$raw" | grep -qF "decoding"; then
    fail "romfold-check's progress line is still shown after the check: $(rendered <<<"$raw" | grep -F decoding)"
fi
raw="$(raw_in_terminal "$check" -v "Zoë${separator}nk.nbx")"
if grep -qF "romfold-check: decoding" <<<"$raw"; then fail "romfold-check -v shows a progress line"; fi
(cd "$work" && $runner "$check" "Zoë${separator}nk.nbx" >"$work/out.txt" 2>"$work/err.txt") ||
    fail "romfold-check failed without a terminal"
[ ! -s "$work/err.txt" ] || fail "romfold-check wrote to a standard error that is no terminal: $(cat "$work/err.txt")"
