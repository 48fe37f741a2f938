#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a plain build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
status=0

# The window test wants an X server: give the run an Xvfb of its own on a
# display it picks itself, stopped when the script ends.
xvfb_pid=
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap stop_xvfb EXIT
if command -v Xvfb > /dev/null; then
  exec {xvfb_fd}<> <(:)
  Xvfb -displayfd "$xvfb_fd" -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  if read -r -t 30 -u "$xvfb_fd" display_number; then
    export DISPLAY=":$display_number"
    echo "=== Xvfb on $DISPLAY"
  else
    echo "=== no Xvfb: the window test will look for an X server itself"
    stop_xvfb; xvfb_pid=
  fi
  exec {xvfb_fd}<&-
fi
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
