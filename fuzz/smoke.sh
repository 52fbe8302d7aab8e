#!/usr/bin/env bash
# Smoke run of the fuzz targets: builds them with clang 16 under
# AddressSanitizer and UndefinedBehaviorSanitizer, writes their seed corpora
# and fuzzes each target briefly. Exits non-zero when a target fails.
#
#   fuzz/smoke.sh                 BUILD=build-fuzz, SECONDS_EACH=10
#   SECONDS_EACH=600 fuzz/smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${SECONDS_EACH:-10}

# What the library needs, and clang 16 with its libFuzzer runtime.
scripts/setup.sh clang-16 libclang-rt-16-dev

CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD" -G Ninja -DVELMORA_BUILD_FUZZ=ON \
  -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ_SMOKE_SECONDS="$SECONDS_EACH" -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_EXAMPLES=OFF -DVELMORA_BUILD_EMULATOR=OFF -DVELMORA_BUILD_PYTHON=OFF >/dev/null
cmake --build "$BUILD"
ctest --test-dir "$BUILD" -L fuzz --output-on-failure -j2
