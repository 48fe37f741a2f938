#!/usr/bin/env bash
# The same MP3s decoded by two builds of libmad must give the same samples,
# byte for byte, and some.
#
#     same_samples.sh DECODE_A DECODE_B FILE.mp3...
set -euo pipefail
a=$1 b=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for file in "$@"; do
  "$a" "$file" > "$scratch/a"
  "$b" "$file" > "$scratch/b"
  bytes=$(stat -c %s "$scratch/a")
  if [[ $bytes -eq 0 ]] || ! cmp -s "$scratch/a" "$scratch/b"; then
    echo "FAIL: $file: $bytes bytes against $(stat -c %s "$scratch/b"), not the same"
    status=1
  else
    echo "ok: $file: the same $bytes bytes of samples ($(sha256sum < "$scratch/a" | cut -c1-16))"
  fi
done
exit $status
