#!/usr/bin/env bash
# Checks the card folder that tools/build-handheld.sh makes, without running
# anything (the program maps the device's memory): every program and library
# in it is for ARMv5TE or older, EABI, soft-float; the program's loader and
# every library anything loads are in the folder's lib/; and the program
# extracts archive members to the memory card.
#
#     tools/check-handheld.sh build/handheld/card/pressorama
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 CARD_FOLDER" >&2; exit 2; }
card=${1%/}
program=$card/pressorama.gpe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
readelf=readelf
command -v arm-linux-gnueabi-readelf > /dev/null && readelf=arm-linux-gnueabi-readelf

[[ -f $program ]] || { echo "FAIL: no program $program"; exit 1; }
for object in "$program" "$card"/lib/*; do
  name=${object#"$card"/}
  header=$($readelf -h "$object")
  grep -q 'Machine: *ARM$' <<< "$header" || fail "$name is not an ARM program"
  grep -q 'Version5 EABI' <<< "$header" || fail "$name is not EABI (version 5)"
  grep -q 'hard-float' <<< "$header" && fail "$name uses the hard-float ABI"
  attributes=$($readelf -A "$object")
  arch=$(sed -n 's/^ *Tag_CPU_arch: //p' <<< "$attributes")
  [[ $arch =~ ^(v4|v4T|v5T|v5TE|v5TEJ)$ ]] || fail "$name is for $arch, newer than ARMv5TE"
  grep -q 'Tag_ABI_VFP_args: VFP registers' <<< "$attributes" && fail "$name passes floats in VFP registers"
done
# (A library may carry floating-point code it chooses only on a processor
# that has the unit; the program has none.)
attributes=$($readelf -A "$program")
grep -q 'Tag_CPU_arch: v5TE$' <<< "$attributes" || fail "the program is not built for ARMv5TE"
grep -qE 'Tag_(FP|VFP)_arch' <<< "$attributes" && fail "the program uses floating-point instructions"

# What the program needs from the system: its loader, and libraries.
interpreter=$($readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
[[ $interpreter == */${card##*/}/lib/ld-linux.so.3 && -f $card/lib/ld-linux.so.3 ]] ||
  fail "the program's loader $interpreter is not the folder's lib/ld-linux.so.3"
for object in "$program" "$card"/lib/*; do
  for needed in $($readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ -f $card/lib/$needed ]] || fail "${object#"$card"/} needs $needed, which the folder does not hold"
  done
done

grep -q '/mnt/sd/' "$program" || fail "the program does not extract to the memory card (/mnt/sd/)"
grep -q 'pressorama-XXXXXX' "$program" && fail "the program carries the PC's extraction folder"
[[ -f $card/Popcorn.mp3 ]] || fail "the assets are missing"

echo "=== $program needs from the system (readelf):"
$readelf -l "$program" | grep 'program interpreter' || true
$readelf -d "$program" | grep -E '(NEEDED|RUNPATH|RPATH)' || true
if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "card folder checked: $card"
