#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a plain build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#     tools/test.sh gp2x
#
# instead builds the program and its tests with the GP2X toolchain
# (tools/gp2x/toolchain.sh: ARMv4T, soft float, static, Linux 2.4 old ABI)
# and runs them under qemu-arm -cpu ti925t, an ARMv4T core, leaving out only
# the tests tools/gp2x/test-excuses.txt names; then checks every program
# built and every system call the suite made against Linux 2.4.25
# (tools/gp2x/check_linux24.py), and the card's MP3 decoder, libmad with our
# patches, natively under the sanitizers (tools/gp2x/check-libmad.sh).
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
# when the system has none and removed at the end; QEMU_CPU tells each of
# those qemu-arm runs what the tests' own get.
binfmt=/proc/sys/fs/binfmt_misc
registered=
unregister_arm() { [[ -n $registered ]] && echo -1 | "${sudo[@]}" tee "$binfmt/$registered" > /dev/null; true; }
register_arm() {
  [[ -e $binfmt/register ]] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  # One there already (Debian's qemu-user-binfmt, or ours left by a run that
  # was stopped) serves as well.
  for entry in "$binfmt"/*; do
    grep -qs '^enabled' "$entry" && grep -qs '^interpreter .*qemu-arm' "$entry" && return
  done
  # ELF, 32-bit, little-endian, an executable or shared object, machine ARM.
  printf '%s' ":pressorama-qemu-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$(command -v qemu-arm):F" |
    "${sudo[@]}" tee "$binfmt/register" > /dev/null
  registered=pressorama-qemu-arm  # ours to remove at the end
}
xvfb_pid=
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap 'stop_xvfb; unregister_arm' EXIT
if [[ ${1:-} == gp2x ]]; then
  variants=(gp2x)
  toolchain=$(./tools/gp2x/toolchain.sh)
  register_arm
  export QEMU_CPU=ti925t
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
    gp2x)
      options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-toolchain.cmake -DPRESS_GP2X_TOOLCHAIN="$toolchain" -DPRESS_BENCH=OFF)
      names=$(sed -e 's/#.*//' -e 's/[[:space:]].*//' -e '/^$/d' -e 's/\./\\./g' tools/gp2x/test-excuses.txt | paste -sd '|')
      [[ -n $names ]] && excused=(-E "^($names)\$") ;;
  esac
  echo "=== $variant build"
  cmake -S . -B "$dir" -G Ninja "${options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  if [[ $variant == gp2x ]]; then
    # Every qemu-arm run, the tests' children too, logs its system calls.
    rm -rf "$dir/strace" && mkdir -p "$dir/strace"
    QEMU_LOG=strace QEMU_LOG_FILENAME="$PWD/$dir/strace/%d" \
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${excused[@]}" || status=1
    ./tools/gp2x/check-suite.sh "$dir" build/test-plain || status=1
    ./tools/gp2x/check-libmad.sh build/test-gp2x-libmad || status=1
  else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${excused[@]}" || status=1
  fi
done
exit $status
