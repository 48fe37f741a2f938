#!/usr/bin/env bash
# What a thread waiting on a lock, a condition or another thread costs the
# game under the GP2X's C library: the GP2X build's gp2x_waiting_bench on
# one host core, as the device has one, under qemu-arm -cpu ti925t. Given a
# second build (made with another version of the library, for instance the
# last one's toolchain), both run in the same run, in turns, for scale.
#
#     tools/gp2x/checks/measure_waiting.sh [GP2X_BUILD [REFERENCE_BUILD]]     (default build/test-gp2x)
set -euo pipefail
cd "$(dirname "$0")/../../.."
builds=("${1:-build/test-gp2x}")
[[ $# -ge 2 ]] && builds+=("$2")
for build in "${builds[@]}"; do
  [[ -f $build/build.ninja ]] || { echo "no GP2X build in $build: run tools/test.sh gp2x first" >&2; exit 1; }
  cmake --build "$build" --target gp2x_waiting_bench > /dev/null
done
for round in 1 2; do
  for build in "${builds[@]}"; do
    echo "=== $build (round $round)"
    taskset -c 0 qemu-arm -cpu ti925t "$build/gp2x_waiting_bench"
  done
done
