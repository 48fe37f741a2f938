#!/usr/bin/env bash
# Builds the Linux 2.4 kernel the GP2X tests boot under qemu-system-arm
# (-M integratorcp) and prints the path of its image:
#
#     tools/gp2x/linux24/build.sh        # builds what is missing, prints .../zImage
#
# The source is the ARM 2.4.22 tree vendored beside the clone
# (../shared/vendor/linux-2.4.22-nslu2.tar.xz; PRESS_LINUX24_SOURCE names
# another file). Without it the script says so on stderr, prints nothing
# and exits with status 3, so that the stage that needs it is skipped.
#
# It unpacks the tree, applies our patches (patches/*.patch, in order, one
# purpose each), configures it with linux24/config and builds a zImage with
# Debian's gcc-arm-linux-gnueabi in the old ABI. The result is cached
# outside the clone, in $PRESS_LINUX24_CACHE (default
# ~/.cache/pressorama/linux24), in a folder named by the hash of every
# input: the source, the patches, the configuration, this script and the
# compiler's version. A second run finds it and only prints it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
source=${PRESS_LINUX24_SOURCE:-$repo/../shared/vendor/linux-2.4.22-nslu2.tar.xz}
cache=${PRESS_LINUX24_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pressorama/linux24}
jobs=${PRESS_JOBS:-4}
log() { echo "=== linux 2.4 kernel: $*" >&2; }

if [[ ! -f $source ]]; then
  log "no kernel source at $source (PRESS_LINUX24_SOURCE names it): skipped"
  exit 3
fi
"$repo/tools/setup.sh" "$here/packages.txt" >&2

key_inputs() {
  sha256sum < "$source"
  (cd "$here" && find build.sh config patches -type f | LC_ALL=C sort | xargs sha256sum)
  dpkg-query -W -f='${Package} ${Version}\n' gcc-arm-linux-gnueabi binutils-arm-linux-gnueabi
  arm-linux-gnueabi-gcc --version | head -1
}
key=$(key_inputs | sha256sum | cut -c1-16)
final=$cache/$key
if [[ -f $final/.complete ]]; then
  echo "$final/zImage"
  exit 0
fi

mkdir -p "$cache"
# One build at a time for a key; a second caller waits and then finds it.
exec {lock}> "$cache/.lock-$key"
flock "$lock"
if [[ -f $final/.complete ]]; then
  echo "$final/zImage"
  exit 0
fi

build=$(mktemp -d "$cache/build-$key.XXXXXX")
trap 'rm -rf "$build"' EXIT
log "building in $build"
started=$SECONDS
tar -xJf "$source" -C "$build"
tree=$(find "$build" -mindepth 1 -maxdepth 1 -type d | head -1)
make_kernel() { make -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- "$@"; }
{
  # The tarball carries a configured tree for another board (stale helper
  # binaries for another machine and the arch link to its port): cleaned
  # first.
  make_kernel mrproper
  for p in "$here"/patches/[0-9]*.patch; do
    patch -d "$tree" -p1 -s -E --no-backup-if-mismatch < "$p"
  done
  cp "$here/config" "$tree/.config"
  make_kernel oldconfig < <(yes '')
  make_kernel dep
  make_kernel -j "$jobs" zImage
} > "$build/build.log" 2>&1 || {
  tail -40 "$build/build.log" >&2
  log "build failed (the log above is the end of $build/build.log)"
  exit 1
}
mkdir -p "$build/out"
cp "$tree/arch/arm/boot/zImage" "$tree/System.map" "$tree/.config" "$build/build.log" "$build/out/"
touch "$build/out/.complete"
rm -rf "$final"
mv "$build/out" "$final"
log "built in $((SECONDS - started)) s: $final"
echo "$final/zImage"
