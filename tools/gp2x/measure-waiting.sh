#!/usr/bin/env bash
# What a thread waiting on a lock, a condition or another thread costs the
# game under the GP2X's C library (which has no futex): the GP2X build's
# gp2x_waiting_bench on one host core, as the device has one, under
# qemu-arm -cpu ti925t.
#
#     tools/gp2x/measure-waiting.sh [GP2X_BUILD]     (default build/test-gp2x)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test-gp2x}
[[ -f $build/build.ninja ]] || { echo "no GP2X build in $build: run tools/test.sh gp2x first" >&2; exit 1; }
cmake --build "$build" --target gp2x_waiting_bench
taskset -c 0 qemu-arm -cpu ti925t "$build/gp2x_waiting_bench"
