# Sourced by the scripts of this folder for what several of them share:
#
#   root                the project's root (the script still changes to it)
#   warnings_as_errors  prints ON with CI set in the environment, else OFF:
#                       the value of -DROMFOLD_WERROR
#   decoder_flags       the decoder's flags for a build without CMake: C99,
#                       every warning an error, the static build's names and
#                       its include folder
#   fail MESSAGE        a fault after which the script goes on to its next
#                       check: MESSAGE on standard error after the script's
#                       fail_prefix, and failed set to 1 for the script to
#                       report and exit with
#   large_inputs_disk_gb
#                       the free disk that scripts/large_inputs.sh needs, in
#                       GB: the script refuses to start with less, and CI
#                       skips it
#
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#
# shellcheck shell=bash disable=SC2034 # its variables are read by the scripts that source it

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

warnings_as_errors() {
    if [ -n "${CI:-}" ]; then
        echo ON
    else
        echo OFF
    fi
}

decoder_flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror -DFOLD_DECODER_STATIC -I"$root/decoder/include")

# The first run's folder is the peak: a 4 GB nk.tmp merged from sparse
# segments, and an nbx.tmp and an nk.nbx of 1 MB each (4,196,380 KB at the
# most, measured); each run's folder is removed before the next. One GB more
# is the margin.
large_inputs_disk_gb=5

fail_prefix=""
failed=0
fail() {
    echo "$fail_prefix$*" >&2
    failed=1
}
