#!/usr/bin/env bash
# Builds the fuzz targets in tests/fuzz/ with clang (libFuzzer, ASan, UBSan)
# through the CMake build (PRESS_FUZZ=ON: the engine's own sources and
# libraries, one program per target), then runs each until it has made
# 10 million executions or its seconds are up, a bounded number at once.
#
#   tools/fuzz.sh [seconds per target] [target...]    (default 7200, all)
#
# Each target stops at 10 million executions; 7200 seconds (two hours)
# bounds any one of them on its core. A full run from the seeds on 4
# workers took 87 minutes, build included, every target reaching 10 million
# without a finding; scene_list, the slowest, in 68 minutes. Averages over
# that run, one core a target: scene_list 2,450 executions a second (every
# input loads its listed models and pictures by name, a missing name a
# directory scan; its rate falls from about 3,500 to about 2,200 as the
# inputs come to list more pictures), ini 2,750 (a string or growing array
# allocates 512 bytes at least), http 5,350 (a socket round trip per
# input), image_loading 5,100, the compressor 5,700, input_script 6,300,
# model_text 7,900, the rest faster. The slowest start first, so the run
# ends soon after scene_list and ini; if no target stopped early it would
# be four rounds of the bound. The summary gives each target's executions,
# seconds, executions per second and findings (crash files).
#
# The card's MP3 decoder has two targets of its own, a build apart
# (tests/fuzz/libmad: libmad from the GP2X toolchain's tarball, fetched from
# Debian's source archive, with our patches): device_decoder, behind the
# program's MP3 check as the device runs it, and decoder, libmad alone on
# any bytes. They came after the full run above; run on their own, two at
# once on a machine busy with other builds, both reached 10 million without
# a finding: device_decoder in 39 minutes (4,250 executions a second),
# decoder in 99 (1,680: it decodes every layer and hunts for frames through
# any bytes), so decoder is now the slowest target, first to start, and
# near the two hours' bound.
#
#   FUZZ_JOBS=n    targets running at once (default 4)
#   FUZZ_RUNS=n    stop each target after n executions (default 10000000;
#                  -1 for no bound; seconds still bound it, 0 seconds means
#                  no time bound)
#   TMPDIR=dir     where the targets keep their scratch files (default
#                  /dev/shm when it is writable): the ones that save call
#                  fsync on every run, which on a disk costs more than the
#                  parse
#   ASAN_OPTIONS   added after the script's own (later ones win)
#
# Build and sanitizer settings, chosen by measuring the targets on inputs of
# 2-4 KiB (where a long run spends its time):
# - -O1, not -O2: -O2 made no target faster (the compressor a quarter
#   slower) and takes longer to build.
# - quarantine_size_mb=16 (AddressSanitizer's default is 256): freed blocks
#   wait in a smaller quarantine before reuse, so the allocator keeps
#   touching the same few pages instead of cycling 256 MB through page
#   faults; image_loading runs 2.4 times as fast, png 1.6, archive 1.4. A
#   use after free is still caught while the block is among the last 16 MB
#   freed (most inputs free far less).
# - Value profiling only where it pays: it lets the mutator climb towards
#   sizes and magic numbers, but on png it steers into huge claimed
#   pictures (six times fewer executions) and costs archive a third of its
#   rate; their seeds hold the edge sizes instead.
#
# Work goes to build/fuzz/: the build, a corpus and any crash files per
# target (never checked in).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-7200}
shift || true
workers=${FUZZ_JOBS:-4}
runs=${FUZZ_RUNS:-10000000}
out=build/fuzz
cxx=${CXX_FUZZ:-clang++}
cc=${CC_FUZZ:-clang}
# Debian's clang and libclang-rt-14-dev (libFuzzer) are not in the project's
# package list: only fuzzing needs them.
if ! command -v "$cxx" > /dev/null || ! command -v "$cc" > /dev/null; then
  echo "fuzz.sh: $cxx or $cc not found; install the Debian packages clang and libclang-rt-14-dev" >&2
  exit 1
fi

if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

targets=("$@")
# The handheld's MP3 decoder (tests/fuzz/libmad: libmad from the GP2X
# toolchain's tarball with its patches) is a build of its own.
libmad_targets=($(basename -s .cpp tests/fuzz/libmad/*_fuzz.cpp))
if [[ ${#targets[@]} -eq 0 ]]; then
  # The slowest first, then the rest by name.
  slowest=(decoder_fuzz scene_list_fuzz ini_fuzz device_decoder_fuzz model_text_fuzz image_loading_fuzz http_fuzz compressor_fuzz input_script_fuzz file_channel_fuzz line_data_fuzz)
  targets=("${slowest[@]}")
  for t in $(basename -s .cpp tests/fuzz/*_fuzz.cpp) "${libmad_targets[@]}"; do
    [[ " ${slowest[*]} " == *" $t "* ]] || targets+=("$t")
  done
fi
engine_targets=() mad_targets=()
for t in "${targets[@]}"; do
  if [[ " ${libmad_targets[*]} " == *" $t "* ]]; then mad_targets+=("$t"); else engine_targets+=("$t"); fi
done
if [[ ${#engine_targets[@]} -gt 0 ]]; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DPRESS_FUZZ=ON -DPRESS_TESTS=OFF -DPRESS_BENCH=OFF > /dev/null
  cmake --build "$out" -j "$(nproc)" --target "${engine_targets[@]}"
fi
if [[ ${#mad_targets[@]} -gt 0 ]]; then
  # libmad's fixed-point arithmetic wraps on overflow by design: -fwrapv, as
  # the card's build has it, says so to UBSan too.
  CC=$cc CFLAGS="-O1 -gline-tables-only -fwrapv -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
    LDFLAGS="-fsanitize=address,undefined" tools/gp2x/toolchain/libmad_host.sh "$out/libmad-patched"
  cmake -S tests/fuzz/libmad -B "$out/libmad" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DPRESS_FUZZ=ON \
    -DLIBMAD_PATCHED="$PWD/$out/libmad-patched" > /dev/null
  cmake --build "$out/libmad" -j "$(nproc)" --target "${mad_targets[@]}"
  for t in "${mad_targets[@]}"; do ln -sfn "libmad/$t" "$out/$t"; done
fi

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
# Sizes at the edge of 32 bits: a width and height of 0x7fffffff in 24 bits,
# and one top-down row of 32-bit pixels 0x7fffffff wide.
seed bmp_fuzz huge24 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\xff\xff\xff\x7f\xff\xff\xff\x7f\x01\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
seed bmp_fuzz wide32 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\xff\xff\xff\x7f\xff\xff\xff\xff\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04'
seed png_fuzz wide '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x7f\xff\xff\xff\x00\x00\x00\x01\x08\x06\x00\x00\x00\xa0\x36\x33\xdd\x00\x00\x00\x09\x49\x44\x41\x54\x78\x9c\x63\x00\x00\x00\x01\x00\x01\x5e\xff\x7d\xf9\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
seed png_fuzz tall16 '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x7f\xff\xff\xff\x10\x06\x00\x00\x00\xfb\x7a\x20\x71\x00\x00\x00\x09\x49\x44\x41\x54\x78\x9c\x63\x00\x00\x00\x01\x00\x01\x5e\xff\x7d\xf9\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
# Member "a" claiming 0x7fffffff unpacked bytes, and just past 256 times its
# stored 13 bytes.
seed archive_fuzz claims_max '\xff\xff\xff\x7f\x16hello\x11\x00\x00\x01a\x00\x00\x00\x00\x0d\x00\x00\x00\x00cpK\x0d\x00\x00\x00'
seed archive_fuzz claims_256x '\x01\x0d\x00\x00\x16hello\x11\x00\x00\x01a\x00\x00\x00\x00\x0d\x00\x00\x00\x00cpK\x0d\x00\x00\x00'
seed bmp_fuzz info32 '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\xff\x00\x01\x02\x03\x04'
# A picture for the loading commands in each format: a 24-bit BMP with a core
# header and a 2 x 2 palette PNG with transparency.
seed image_loading_fuzz bmp '\x42\x4d\x00\x00\x00\x00\x00\x00\x00\x00\x1a\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x02\x00\x01\x00\x18\x00\x80\x00\xff\x01\x02\x03\x00\x00\x04\x05\x06\x07\x08\x09\x00\x00'
seed image_loading_fuzz png '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x03\x00\x00\x00\x45\x68\xfd\x16\x00\x00\x00\x06\x50\x4c\x54\x45\xff\x00\x80\x01\x02\x03\x06\x07\xfd\x37\x00\x00\x00\x02\x74\x52\x4e\x53\xff\x10\xf8\x00\x20\x2e\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x04\x42\x00\x00\x0c\x00\x03\x2b\x63\xcb\x50\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82'
# A leave frame from player 101, then a text frame "hi" to everyone.
seed frame_reader_fuzz frames '\x07NL\x00\x14TNDR\x04\x00\x00\x00\x00\x00\x00\x00\x00\x65\x00\x00\x00\x00\x00\x00NL\x00\x16TNDR\x03\x02\x00\x00\x00\xff\xff\xff\xff\x65\x00\x00\x00hi\x00\x00\x00'
seed model_text_fuzz two_fans 'ZZMA 1.1 # version\n2 0 0 1 0.5\n2\n255 0 0 3 0 0 1 1 2 0\n0 255 0 3 0 0 2 1 3 0\n2 4\n0 0 0 0 0 1\n9 0 0 0 0 1\n0 9 0 0 0 1\n9 9 0 0 0 1\n4 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1\n'
seed model_binary_fuzz strip '\x01\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\xfe\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x05\x01\x09\x00\x00\x05\x01\x00\x09\x00\x05\x01'
seed scene_list_fuzz list ' scene\n[objects]\ncount=3\n1=t.zzm\n1ta=2\n2=b.zzm\n2TB=1\n3=d.zzm\n[Textures]\nCOUNT=1\n1=none.png\n'
seed http_fuzz ok 'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello'
# The first eight frames of one of our own MP3s (MPEG-2 layer III, 22050 Hz
# mono, as lame makes them).
mkdir -p "$out/corpus/music_fuzz" && head -c 836 assets/burstglow.mp3 > "$out/corpus/music_fuzz/burstglow8"
# The decoder's: eight frames from the start of each of our MP3s and eight
# from the middle (whose first frames take their main data from frames
# before them, which are not there).
for t in device_decoder_fuzz decoder_fuzz; do
  mkdir -p "$out/corpus/$t"
  python3 - "$out/corpus/$t" assets/*.mp3 <<'EOF'
import os, sys
KBPS = {3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
        2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    starts, at = [], 0
    while at + 4 <= len(data) and data[at] == 0xff:  # layer III frames, MPEG-1 or 2
        version, rate, padding = (data[at + 1] >> 3) & 3, (data[at + 2] >> 2) & 3, (data[at + 2] >> 1) & 1
        hz = [44100, 48000, 32000][rate] // (1 if version == 3 else 2)
        starts.append(at)
        at += (144 if version == 3 else 72) * KBPS[3 if version == 3 else 2][data[at + 2] >> 4] * 1000 // hz + padding
    starts.append(at)
    name = os.path.basename(path)[:-4]
    for tag, first in (('start', 0), ('middle', (len(starts) - 9) // 2)):
        with open(os.path.join(sys.argv[1], f'{name}-{tag}'), 'wb') as seed:
            seed.write(data[starts[first]:starts[first + 8]])
EOF
done

# Leaks are reported by every target; runs are bounded in time and memory.
# The picture readers compare sizes and magic numbers: value profiling lets
# the mutator climb towards them (not png nor archive: see the top).
options_for() {
  case $1 in
    bmp*|image*) echo -use_value_profile=1 ;;
  esac
}
run_target() {
  local t=$1 start=$SECONDS
  mkdir -p "$out/corpus/$t" "$out/crashes/$t"
  if (cd "$out/crashes/$t" && "../../$t" -max_total_time="$seconds" -runs="$runs" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 $(options_for "$t") "../../corpus/$t" > "../../$t.log" 2>&1); then
    echo ok > "$out/$t.status"
  else
    echo FAILED > "$out/$t.status"
  fi
  echo $((SECONDS - start)) > "$out/$t.seconds"
}
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= workers )); do wait -n || true; done
  rm -f "$out/$t.status"
  run_target "$t" &
done
wait
status=0
stat() { grep -m1 "stat::$1:" "$out/$2.log" | awk '{print $2}'; }
printf '%-24s %6s %12s %8s %8s %9s\n' target result executions seconds exec/s findings
for t in "${targets[@]}"; do
  r=$(cat "$out/$t.status" 2>/dev/null || echo FAILED)
  [[ $r == ok ]] || status=1
  printf '%-24s %6s %12s %8s %8s %9s\n' "$t" "$r" "$(stat number_of_executed_units "$t")" \
    "$(cat "$out/$t.seconds" 2>/dev/null)" "$(stat average_exec_per_sec "$t")" \
    "$(find "$out/crashes/$t" -type f | wc -l)"
done
exit $status
