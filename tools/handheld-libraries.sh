#!/usr/bin/env bash
# Copies into LIBDIR every shared library PROGRAM loads, its loader (the C
# library's ld-linux.so.3) included, looked up in the armel SYSROOT, and
# points each copy at its neighbours: the card folder then needs nothing from
# the handheld's own libraries.
#
#     tools/handheld-libraries.sh PROGRAM LIBDIR SYSROOT
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 PROGRAM LIBDIR SYSROOT" >&2; exit 2; }
program=$1 libdir=$2 sysroot=$3
search=("$sysroot/lib/arm-linux-gnueabi" "$sysroot/usr/lib/arm-linux-gnueabi"
        "$sysroot/usr/lib/arm-linux-gnueabi/pulseaudio" "$sysroot/lib")
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
mkdir -p "$libdir"
queue=("$program")
while [[ ${#queue[@]} -gt 0 ]]; do
  object=${queue[0]}
  queue=("${queue[@]:1}")
  for name in $(needed "$object"); do
    [[ -e $libdir/$name ]] && continue
    found=
    for dir in "${search[@]}"; do
      [[ -e $dir/$name ]] && { found=$dir/$name; break; }
    done
    [[ -n $found ]] || { echo "$name (needed by ${object##*/}) is not in $sysroot" >&2; exit 1; }
    cp -L "$found" "$libdir/$name"
    chmod u+w "$libdir/$name"
    queue+=("$libdir/$name")
  done
done
cp -L "$sysroot/lib/ld-linux.so.3" "$libdir/"
for lib in "$libdir"/*; do
  [[ ${lib##*/} == ld-linux.so.3 ]] || patchelf --set-rpath '$ORIGIN' "$lib"
done
