#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a plain build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#     tools/test.sh armel
#
# instead builds the program and its tests for the handheld's processor
# (ARMv5TE, soft-float) and runs them under qemu-arm -cpu arm926, leaving
# out only the tests tools/armel-test-excuses.txt names.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
variants=(plain sanitize)
jobs=$(nproc)
status=0
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

# The tests start programs of their own (the game, the test program itself
# for death tests and two-process sessions). Built for ARM, they run under
# qemu through a registration of qemu-arm for ARM executables, made here
# when the system has none and removed at the end; QEMU_CPU and
# QEMU_LD_PREFIX tell each of those qemu-arm runs what the tests' own get.
binfmt=/proc/sys/fs/binfmt_misc
registered=
unregister_arm() { [[ -n $registered ]] && echo -1 | "${sudo[@]}" tee "$binfmt/$registered" > /dev/null; true; }
register_arm() {
  [[ -e $binfmt/register ]] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  grep -qs '^enabled' "$binfmt"/qemu-arm* && return
  registered=pressorama-qemu-arm
  # ELF, 32-bit, little-endian, an executable or shared object, machine ARM.
  printf '%s' ":$registered:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$(command -v qemu-arm):F" |
    "${sudo[@]}" tee "$binfmt/register" > /dev/null
}
xvfb_pid=
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap 'stop_xvfb; unregister_arm' EXIT
if [[ ${1:-} == armel ]]; then
  variants=(armel)
  ./tools/setup.sh tools/packages-armel.txt
  ./tools/armel-sysroot.sh build/armel-sysroot
  register_arm
  export QEMU_CPU=arm926 QEMU_LD_PREFIX=$PWD/build/armel-sysroot
fi

# The window test wants an X server: give the run an Xvfb of its own on a
# display it picks itself, stopped when the script ends.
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
for variant in "${variants[@]}"; do
  dir=build/test-$variant
  options=(-DPRESS_SANITIZE=OFF)
  excused=()
  case $variant in
    sanitize) options=(-DPRESS_SANITIZE=ON) ;;
    armel)
      options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/armel-toolchain.cmake -DPRESS_ARMEL_SYSROOT="$PWD/build/armel-sysroot"
                -DPRESS_BENCH=OFF)
      names=$(sed -e 's/#.*//' -e 's/[[:space:]].*//' -e '/^$/d' -e 's/\./\\./g' tools/armel-test-excuses.txt | paste -sd '|')
      [[ -n $names ]] && excused=(-E "^($names)\$") ;;
  esac
  echo "=== $variant build"
  cmake -S . -B "$dir" -G Ninja "${options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${excused[@]}" || status=1
done
exit $status
