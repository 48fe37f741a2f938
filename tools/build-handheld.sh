#!/usr/bin/env bash
# Builds the program for the handheld (ARMv5TE, EABI, soft-float) and makes
# the folder to copy to its memory card: build/handheld/card/pressorama.
# Installs what is missing first (the armel cross compiler among it); the
# armel libraries go into a private sysroot, build/armel-sysroot.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
./tools/setup.sh tools/packages-armel.txt
./tools/armel-sysroot.sh build/armel-sysroot
cmake -S . -B build/handheld -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armel-toolchain.cmake \
      -DPRESS_ARMEL_SYSROOT="$PWD/build/armel-sysroot" -DPRESS_PLATFORM=handheld -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/handheld -j "${PRESS_JOBS:-$(nproc)}"
./tools/check-handheld.sh build/handheld/card/pressorama
echo "card folder: build/handheld/card/pressorama (copy it to the card as /mnt/sd/pressorama)"
