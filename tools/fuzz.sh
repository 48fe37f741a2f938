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
seed png_fuzz palette '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x03\x00\x00\x00\x45\x68\xfd\x16\x00\x00\x00\x06\x50\x4c\x54\x45\xff\x00\x80\x01\x02\x03\x06\x07\xfd\x37\x00\x00\x00\x02\x74\x52\x4e\x53\xff\x10\xf8\x00\x20\x2e\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x04\x42\x00\x00\x0c\x00\x03\x2b\x63\xcb\x50\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
seed png_fuzz grey2 '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x02\x00\x00\x00\x00\xf2\xaf\x21\x67\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x90\x66\x78\x02\x00\x01\x39\x01\x00\x45\x64\x91\x9b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
seed png_fuzz rgb16 '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x02\x10\x02\x00\x00\x00\x46\x73\xfd\x33\x00\x00\x00\x16\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x64\x62\x66\x61\x65\x64\x63\xe7\xe0\xe4\xe2\x06\x00\x01\x42\x00\x44\x04\x1f\x28\x48\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
seed png_fuzz rgba_interlaced '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x03\x08\x06\x00\x00\x01\x21\x2f\x85\x29\x00\x00\x00\x25\x49\x44\x41\x54\x78\x9c\x15\x88\x41\x11\x00\x00\x0c\x82\x88\x68\x24\xa3\xd8\xd4\xb9\x0f\x1c\x00\x86\xe0\x8e\x6e\xb2\xd2\x97\xf2\x4b\xae\x64\x32\x1f\x2d\xf1\x10\x1b\xee\x23\x21\x5d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
seed bmp_fuzz pal8 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x80\x00\x01\x02\x03\x00\x00\x01\x00\x00\x01\x00\x00\x00'
seed bmp_fuzz core24 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x1a\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x02\x00\x01\x00\x18\x00\x80\x00\xff\x01\x02\x03\x00\x00\x04\x05\x06\x07\x08\x09\x00\x00'
seed bmp_fuzz info32 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\xff\x00\x01\x02\x03\x04'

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
