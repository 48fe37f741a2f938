#!/usr/bin/env bash
# Builds the program for the GP2X F100/F200 and makes the folder to copy to
# its memory card: build/handheld/card/pressorama (pressorama.gpe and its
# assets). The GP2X toolchain is built first if it is not in the cache
# (tools/gp2x/toolchain/build.sh: GCC 12 and musl for ARMv4T and Linux 2.4 with
# the old ARM ABI, from Debian's packages); the result is checked without
# running it (tools/check-handheld.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
toolchain=$(./tools/gp2x/toolchain/build.sh)
cmake -S . -B build/handheld -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-toolchain.cmake \
      -DPRESS_GP2X_TOOLCHAIN="$toolchain" -DPRESS_PLATFORM=handheld -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/handheld -j "${PRESS_JOBS:-$(nproc)}"
./tools/check-handheld.sh build/handheld/card/pressorama
echo "card folder: build/handheld/card/pressorama (copy it to the card, e.g. as /mnt/sd/pressorama)"
