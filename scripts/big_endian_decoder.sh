#!/usr/bin/env bash
# The decoder on a big-endian CPU: tests/decoder/device_check cross-built for
# 32-bit PowerPC Linux (powerpc-linux-gnu-gcc, static, once at -O2 and once
# at -Os, which gets the decoder's small code), warnings as errors, and run
# under qemu-ppc on the seed corpora. Its output must equal
# tests/decoder/device_check.expected, as the host's and the ARM build's do,
# and the sample image it decodes must equal the sample's segments joined.
#
#   scripts/big_endian_decoder.sh
#
# Installs its compiler and qemu with apt-get when missing. Builds into
# build/big-endian. Exits 1 on any failure.
set -euo pipefail

# shellcheck source=scripts/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$root"
scripts/install-deps.sh gcc-powerpc-linux-gnu libc6-dev-powerpc-cross qemu-user

out="$root/build/big-endian"
mkdir -p "$out"
fail_prefix="big_endian_decoder: "

# shellcheck source=scripts/device_check_emulated.sh
. scripts/device_check_emulated.sh
device_check_emulated powerpc-linux-gnu-gcc qemu-ppc "$out" big_endian_decoder "${decoder_flags[@]}"

echo "big_endian_decoder: $((1 - failed)) passed, $failed failed"
exit "$failed"
