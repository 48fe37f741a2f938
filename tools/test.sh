#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a plain build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#     tools/test.sh gp2x
#
# instead builds the program and its tests with the GP2X toolchain
# (tools/gp2x/toolchain/build.sh: ARMv4T, soft float, static, Linux 2.4 old ABI)
# and runs them under qemu-arm -cpu ti925t, an ARMv4T core, leaving out only
# the tests tools/gp2x/checks/test_excuses.txt names; then checks every program
# built and every system call the suite made against Linux 2.4.25
# (tools/gp2x/checks/syscalls.py); checks the card's MP3 decoder, libmad
# with our patches, natively under the sanitizers
# (tools/gp2x/checks/libmad.sh); then runs the programs again on a real
# Linux 2.4 kernel under qemu-system-arm (tools/gp2x/linux24/build.sh builds it
# once from ../shared/vendor; tools/gp2x/linux24/runner.py runs them): the C
# library's tests, the frame-checksum sessions, the other test programs but
# what tools/gp2x/linux24/excuses.txt names, and the card program of
# tools/build-handheld.sh played through sessions on machines with a
# stand-in for the GP2X's hardware (tools/gp2x/linux24/sessions.py). Without
# the kernel source that stage is skipped.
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
  toolchain=$(./tools/gp2x/toolchain/build.sh)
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
# The GP2X build's programs on a real Linux 2.4 kernel: first the runner's
# own planted faults (each must fail), then the suite.
linux24() {
  local build=$1 kernel rc=0 work=build/linux24
  echo "=== gp2x: on Linux 2.4 under qemu-system-arm"
  kernel=$(./tools/gp2x/linux24/build.sh) || rc=$?
  if [[ $rc -eq 3 ]]; then
    echo "=== gp2x: no Linux 2.4 source beside the clone: that stage is skipped"
    return 0
  fi
  [[ $rc -eq 0 ]] || return 1
  rm -rf "$work"
  # The card program's sessions want the card folder, and the PC program
  # whose frames they are held to (a build of its own, without the tests).
  local card=build/handheld/card/pressorama pc=build/pc-reference
  PRESS_JOBS=$jobs ./tools/build-handheld.sh || return 1
  cmake -S . -B "$pc" -G Ninja -DPRESS_SANITIZE=OFF -DPRESS_TESTS=OFF -DPRESS_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null && cmake --build "$pc" -j "$jobs" --target pressorama stage_assets || return 1
  local started=$SECONDS
  export PRESS_LINUX24_QEMUS=${PRESS_LINUX24_QEMUS:-$jobs}
  ./tools/gp2x/linux24/runner_test.py --kernel "$kernel" --toolchain "$toolchain" --work "$work/planted" || rc=1
  ./tools/gp2x/linux24/sessions_test.py --kernel "$kernel" --toolchain "$toolchain" --work "$work/planted-sessions" \
    --card "$card" --pc-build "$pc" || rc=1
  ./tools/gp2x/linux24/runner.py suite --kernel "$kernel" --toolchain "$toolchain" --work "$work/suite" \
    --pc-build "$pc" "$build" "$card" || rc=1
  echo "=== gp2x: the Linux 2.4 stage took $((SECONDS - started)) s"
  return $rc
}

for variant in "${variants[@]}"; do
  dir=build/test-$variant
  options=(-DPRESS_SANITIZE=OFF)
  excused=()
  case $variant in
    sanitize) options=(-DPRESS_SANITIZE=ON) ;;
    gp2x)
      options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-toolchain.cmake -DPRESS_GP2X_TOOLCHAIN="$toolchain" -DPRESS_BENCH=OFF)
      names=$(sed -e 's/#.*//' -e 's/[[:space:]].*//' -e '/^$/d' -e 's/\./\\./g' tools/gp2x/checks/test_excuses.txt | paste -sd '|')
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
    ./tools/gp2x/checks/suite.sh "$dir" build/test-plain || status=1
    ./tools/gp2x/checks/libmad.sh build/test-gp2x-libmad || status=1
    linux24 "$dir" || status=1
  else
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${excused[@]}" || status=1
  fi
done
exit $status
