#!/usr/bin/env bash
# Builds the handheld's libmad for this machine, for the fuzz targets and the
# decoder's checks (tests/fuzz/libmad): the same tarball the GP2X toolchain
# builds (sources.txt's version, Debian's orig tarball checked against its
# .dsc, fetched into the toolchain's cache when it is not there yet) with the
# same patches (patches/libmad-*), configured as libraries.sh configures it
# but with libmad's portable 64-bit fixed-point code in place of its ARM
# assembly (as accurate, though its last bits are rounded otherwise: the
# samples differ slightly from the card's, the reads do not).
#
#     tools/gp2x/libmad-host.sh PREFIX [--unpatched]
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
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

version=$(awk '$1 == "libmad" {print $2}' "$here/sources.txt")
dsc=$cache/sources/libmad_${version#*:}.dsc
if [[ ! -f $dsc ]]; then
  mkdir -p "$cache/sources"
  # apt-get source needs a deb-src line: Debian's own archive, as
  # toolchain.sh adds it, when there is none.
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/pressorama-deb-src.sources > /dev/null
    "${sudo[@]}" apt-get update -qq
  fi
  # The archive has no Debian diff for this version: only the .dsc and the
  # tarball come.
  (cd "$cache/sources" && apt-get source -q --download-only "libmad=$version" > /dev/null 2>&1) || true
  [[ -f $dsc ]] || { echo "could not fetch libmad $version's .dsc" >&2; exit 1; }
fi
tarball=$(sed -n 's/^ \([0-9a-f]\{64\}\) [0-9]* \(.*orig\.tar\.[a-z0-9]*\)$/\1 \2/p' "$dsc" | head -1)
(cd "$cache/sources" && echo "$tarball" | sed 's/ /  /' | sha256sum -c --quiet) ||
  { echo "the orig tarball of libmad does not match its .dsc" >&2; exit 1; }

src=$out/src
rm -rf "$src"
mkdir -p "$src"
tar -C "$src" --strip-components=1 -xf "$cache/sources/${tarball#* }"
if [[ $patched == yes ]]; then
  for p in $(printf '%s\n' "$here"/patches/libmad-*.patch | LC_ALL=C sort); do
    [[ -f $p ]] && patch -d "$src" -p1 -s -E --no-backup-if-mismatch < "$p"
  done
fi
(cd "$src" &&
   CC=${CC:-gcc} CFLAGS="${CFLAGS:--O3 -g}" LDFLAGS="${LDFLAGS:-}" ./configure --prefix="$out" \
     --build="$(gcc -dumpmachine)" --disable-shared --enable-static --enable-fpm=64bit --disable-debugging &&
   make -j"${PRESS_JOBS:-4}" && make install) > "$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log" >&2; exit 1; }
