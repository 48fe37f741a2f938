#!/usr/bin/env bash
# Checks the card folder that tools/build-handheld.sh makes, without running
# anything (the program maps the device's memory):
# - it holds pressorama.gpe and the assets, nothing more (no libraries);
# - the program is one static ARMv4T program for Linux 2.4.25 with the old
#   ARM ABI (tools/gp2x/checks/syscalls.py scan), stripped but for its
#   mapping symbols, under 4 MB;
# - it extracts archive members to the memory card.
#
#     tools/check-handheld.sh build/handheld/card/pressorama
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 CARD_FOLDER" >&2; exit 2; }
card=${1%/}
here=$(cd "$(dirname "$0")" && pwd)
program=$card/pressorama.gpe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ -f $program ]] || { echo "FAIL: no program $program"; exit 1; }
"$here/gp2x/checks/syscalls.py" scan "$program" || failures=$((failures + 1))
size=$(stat -c %s "$program")
[[ $size -lt $((4 * 1024 * 1024)) ]] || fail "the program is $size bytes, not under 4 MB"
# Stripped: no symbol left but the ARM mapping symbols ($a, $d, $t) and
# the sections' own.
named=$(arm-linux-gnueabi-readelf -sW "$program" |
          awk 'NR > 3 && $1 != "0:" && $4 != "SECTION" && $4 != "FILE" && $8 !~ /^\$[adt]$/' | wc -l)
[[ $named -eq 0 ]] || fail "the program is not stripped ($named symbols)"

# Only the program and the assets.
extra=$(comm -23 <(cd "$card" && find . -mindepth 1 | sort) \
                 <( (echo ./pressorama.gpe; cd "$here/../assets" && find . -mindepth 1) | sort))
[[ -z $extra ]] || fail "the folder holds more than the program and its assets: $(echo $extra)"
[[ -f $card/Popcorn.mp3 ]] || fail "the assets are missing"

grep -q '/mnt/sd/' "$program" || fail "the program does not extract to the memory card (/mnt/sd/)"
grep -q 'pressorama-XXXXXX' "$program" && fail "the program carries the PC's extraction folder"

echo "=== $program: $size bytes"
if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "card folder checked: $card"
