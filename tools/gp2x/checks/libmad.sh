#!/usr/bin/env bash
# The handheld's MP3 decoder, checked on this machine under AddressSanitizer
# and UBSan (tests/fuzz/libmad): libmad from the GP2X toolchain's tarball
# built with and without our patches (../toolchain/libmad_host.sh), then ctest: the crash
# files the fuzzing found replayed clean through both fuzz targets' entry
# points, each of them still faulting upstream's libmad, and the game's MP3s
# decoding to the same samples either way. tools/test.sh gp2x runs it after
# the toolchain, whose cache then holds the tarball.
#
#     tools/gp2x/checks/libmad.sh BUILD_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
# libmad's fixed-point arithmetic wraps on overflow by design (-fwrapv, as on
# the card); everything else UBSan and AddressSanitizer look at.
export CC=gcc CFLAGS="-O1 -ggdb -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=undefined" \
  LDFLAGS="-fsanitize=address,undefined"
# Both at once: libmad's old configure script takes most of the time.
"$here/../toolchain/libmad_host.sh" "$build/libmad-patched" &
patched=$!
"$here/../toolchain/libmad_host.sh" "$build/libmad-unpatched" --unpatched &
unpatched=$!
wait $patched
wait $unpatched
unset CC CFLAGS LDFLAGS
cmake -S "$repo/tests/fuzz/libmad" -B "$build/checks" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLIBMAD_PATCHED="$build/libmad-patched" -DLIBMAD_UNPATCHED="$build/libmad-unpatched" > /dev/null
cmake --build "$build/checks" -j "${PRESS_JOBS:-4}"
ctest --test-dir "$build/checks" --output-on-failure
