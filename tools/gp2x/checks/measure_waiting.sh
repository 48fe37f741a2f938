#!/usr/bin/env bash
# What waiting costs the game under the GP2X's C library
# (bench/gp2x_waiting): the GP2X build's gp2x_waiting_bench. Given a second
# build (made with another version of the library, for instance the last
# one's toolchain), both run in the same run, in turns, for scale.
#
#     tools/gp2x/checks/measure_waiting.sh [GP2X_BUILD [REFERENCE_BUILD]]            (default build/test-gp2x)
#     tools/gp2x/checks/measure_waiting.sh --linux24 [GP2X_BUILD [REFERENCE_BUILD]]
#
# The first runs the whole benchmark on one host core, as the device has
# one, under qemu-arm -cpu ti925t. With --linux24 its round trips (how soon
# a made or woken thread runs: threads made and joined by the main thread
# and by another, spaced out and back to back, four at once, after many
# made; a fork for scale; wakes through a condition variable, semaphores
# and pipes; each idle and beside one and two busy threads) run on the real
# Linux 2.4 kernel (tools/gp2x/linux24/runner.py), on a machine whose clock
# counts instructions: the figures are the guest's time, whatever the
# host's load.
set -euo pipefail
cd "$(dirname "$0")/../../.."
linux24=0
if [[ ${1:-} == --linux24 ]]; then
  linux24=1
  shift
fi
builds=("${1:-build/test-gp2x}")
[[ $# -ge 2 ]] && builds+=("$2")
for build in "${builds[@]}"; do
  [[ -f $build/build.ninja ]] || { echo "no GP2X build in $build: run tools/test.sh gp2x first" >&2; exit 1; }
  cmake --build "$build" --target gp2x_waiting_bench > /dev/null
done
if [[ $linux24 == 0 ]]; then
  for round in 1 2; do
    for build in "${builds[@]}"; do
      echo "=== $build (round $round)"
      taskset -c 0 qemu-arm -cpu ti925t "$build/gp2x_waiting_bench"
    done
  done
  exit 0
fi
kernel=$(tools/gp2x/linux24/build.sh)
toolchain=$(tools/gp2x/toolchain/build.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One machine a build, each running the benchmark twice; 8 ns an
# instruction, as the card's sessions have it (the GP2X runs 200 MHz).
python3 - "$work/plan.json" "${builds[@]}" <<'EOF'
import json, os, sys
plan = []
for i, build in enumerate(sys.argv[2:]):
    bench = os.path.abspath(os.path.join(build, "gp2x_waiting_bench"))
    for round in (1, 2):
        plan.append({"name": "build%d-round%d" % (i, round), "machine": "build%d" % i, "argv": [bench, "round-trips"],
                     "timeout": 300, "icount": 3, "memory_mb": 16})
json.dump(plan, open(sys.argv[1], "w"))
EOF
# The machines finish in any order: their tables are printed in the
# builds' order.
tools/gp2x/linux24/runner.py run --verbose --kernel "$kernel" --toolchain "$toolchain" --work "$work/run" "$work/plan.json" |
  awk -v names="${builds[*]}" '
    BEGIN { n = split(names, build, " ") }
    /^(ok  |FAIL) build[0-9]+-round[0-9]+/ {
      split($2, p, "-"); key = $2
      title[key] = "=== " build[substr(p[1], 6) + 1] " (" p[2] ", Linux 2.4, counted instructions)"
      if ($1 == "FAIL") title[key] = title[key] " FAILED"
      next
    }
    /^    \| (\(ms|create|fork|condition|semaphore|pipe)/ && key != "" { sub(/^    \| /, ""); text[key] = text[key] $0 "\n"; next }
    /^    [a-z]/ && key != "" { text[key] = text[key] $0 "\n" }
    END {
      for (i = 0; i < n; i++) for (r = 1; r <= 2; r++) {
        key = "build" i "-round" r
        if (key in title) printf "%s\n%s", title[key], text[key]
      }
    }'
