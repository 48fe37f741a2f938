#!/usr/bin/env bash
# Builds the handheld's libmad for this machine, for the fuzz targets and the
# decoder's checks (tests/fuzz/libmad): the same tarball the GP2X toolchain
# builds (sources.txt's version, Debian's orig tarball checked against its
# .dsc, fetched into the toolchain's cache when it is not there yet) with the
# same patches (patches/libmad_*), configured as libraries.sh configures it
# but with libmad's portable 64-bit fixed-point code in place of its ARM
# assembly (as accurate, though its last bits are rounded otherwise: the
# samples differ slightly from the card's, the reads do not).
#
#     tools/gp2x/toolchain/libmad_host.sh PREFIX [--unpatched]
#
# Installs PREFIX/include/mad.h and PREFIX/lib/libmad.a, built with $CC
# (default gcc), $CFLAGS (default -O3 -g: libmad's configure turns -O2 into
# options GCC no longer has) and $LDFLAGS (sanitizers, fuzzer coverage);
# --unpatched leaves our patches out, for comparing with upstream's libmad.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 PREFIX [--unpatched]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
patched=yes
[[ ${2:-} == --unpatched ]] && patched=no
cache=${PRESS_GP2X_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pressorama/gp2x}
source "$here/sources.sh"

src=$out/src
unpack_orig libmad "$src"
if [[ $patched == yes ]]; then apply_patches libmad "$src"; fi
(cd "$src" &&
   CC=${CC:-gcc} CFLAGS="${CFLAGS:--O3 -g}" LDFLAGS="${LDFLAGS:-}" ./configure --prefix="$out" \
     --build="$(gcc -dumpmachine)" --disable-shared --enable-static --enable-fpm=64bit --disable-debugging &&
   make -j"${PRESS_JOBS:-4}" && make install) > "$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log" >&2; exit 1; }
