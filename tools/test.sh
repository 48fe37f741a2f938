#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a plain build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
status=0
for variant in plain sanitize; do
  dir=build/test-$variant
  flag=OFF; [[ $variant == sanitize ]] && flag=ON
  echo "=== $variant build"
  cmake -S . -B "$dir" -G Ninja -DPRESS_SANITIZE=$flag -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
exit $status
