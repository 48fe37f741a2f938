#!/usr/bin/env bash
# Installs what is missing, builds the game collection and starts it.
# Arguments are passed on to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESS_TESTS=OFF -DPRESS_BENCH=OFF > /dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/pressorama "$@"
