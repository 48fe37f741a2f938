#!/usr/bin/env bash
# Builds the fuzz targets in tests/fuzz/ with clang++ (libFuzzer, ASan, UBSan)
# against the engine sources, then runs each for the given seconds, several
# at once. Not part of the CMake build: tests/fuzz/ is no subsystem folder.
#
#   tools/fuzz.sh [seconds per target] [target...]    (default 60, all)
#
# Work goes to build/fuzz/: objects, binaries, a corpus and any crash files
# per target (never checked in).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
out=build/fuzz
mkdir -p "$out/obj"
cxx=${CXX_FUZZ:-clang++}
# Debian's clang and libclang-rt-14-dev (libFuzzer) are not in the project's
# package list: only fuzzing needs them.
if ! command -v "$cxx" > /dev/null; then
  echo "fuzz.sh: $cxx not found; install the Debian packages clang and libclang-rt-14-dev" >&2
  exit 1
fi
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64
       -DPRESS_PLATFORM_PC=1 -I. $(pkg-config --cflags sdl SDL_mixer lzo2))
libs=($(pkg-config --libs sdl SDL_mixer lzo2) -lpng -lz -lpthread -ldl)

# The engine as one static library; the linker takes only what a target needs.
shopt -s nullglob
for src in {runtime,files,device,gfx2d,softgl,raster,game,engine3d,net,pathfind,platform,platform/pc}/*.cpp; do
  [[ $src == game/main.cpp ]] && continue
  obj="$out/obj/${src//\//_}.o"
  [[ "$obj" -nt "$src" ]] && [[ -z "$(find runtime files device gfx2d softgl raster game engine3d net pathfind platform -name '*.h' -newer "$obj" -print -quit 2>/dev/null)" ]] && continue
  echo "$cxx ${flags[*]} -c $src -o $obj"
done | xargs -P "$(nproc)" -I{} sh -c '{}'
rm -f "$out/libengine.a"
ar rcs "$out/libengine.a" "$out"/obj/*.o

targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=($(basename -s .cpp tests/fuzz/*_fuzz.cpp))
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "tests/fuzz/$t.cpp" "$out/libengine.a" "${libs[@]}" -o "$out/$t"
done

# Seeds for the formats a blind mutator is slow to find.
seed() { mkdir -p "$out/corpus/$1"; printf "$3" > "$out/corpus/$1/$2"; }
# Member "a" at offset 0: size 5, then the LZO1X literal run "hello" and its end.
seed archive_fuzz member '\x05\x00\x00\x00\x16hello\x11\x00\x00\x01a\x00\x00\x00\x00\x0d\x00\x00\x00\x00cpK\x0d\x00\x00\x00'
seed compressor_fuzz lzo '\x01\x05\x00\x00\x00\x16hello\x11\x00\x00'
seed compressor_fuzz lzss '\x00\x40a\x10\x01\x80\x00'
seed ini_fuzz doc '[main]\r\nkey = value\r\n; note\r\n[other]\nx=1\n'
seed input_script_fuzz script '0 press a up\n10 touch 5 7 # finger\n20 lift\n30 buttons 0x10\n40 release a\n'
seed touch_calibration_fuzz cal '6203 0 -1501397 0 -4200 16132680 65536'
# A leave frame from player 101, then a text frame "hi" to everyone.
seed frame_reader_fuzz frames '\x07NL\x00\x14TNDR\x04\x00\x00\x00\x00\x00\x00\x00\x00\x65\x00\x00\x00\x00\x00\x00NL\x00\x16TNDR\x03\x02\x00\x00\x00\xff\xff\xff\xff\x65\x00\x00\x00hi\x00\x00\x00'

# Leaks are reported by every target; runs are bounded in time and memory.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/crashes/$t"
  (cd "$out/crashes/$t" && "../../$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
     -print_final_stats=1 "../../corpus/$t" > "../../$t.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then r=ok; else r=FAILED; status=1; fi
  echo "${targets[$i]}: $r, $(grep -m1 stat::number_of_executed_units "$out/${targets[$i]}.log" | awk '{print $2}') runs"
done
exit $status
