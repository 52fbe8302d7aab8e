#!/usr/bin/env bash
# Smoke run of the fuzz targets: builds them with clang 16 under
# AddressSanitizer and UndefinedBehaviorSanitizer, writes their seed corpora
# and runs each target briefly. Exits non-zero when a target crashes.
#
#   fuzz/smoke.sh                 BUILD=build-fuzz, SECONDS_EACH=5
#   SECONDS_EACH=600 fuzz/smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${SECONDS_EACH:-5}

# What the library needs, and clang 16 with its libFuzzer runtime.
scripts/setup.sh clang-16 libclang-rt-16-dev

CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD" -G Ninja -DVELMORA_BUILD_FUZZ=ON \
  -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
  -DVELMORA_BUILD_EXAMPLES=OFF -DVELMORA_BUILD_EMULATOR=OFF >/dev/null
targets=$(ninja -C "$BUILD" -t targets all | sed -n 's/^\(velmora_[a-z_]*_fuzz\): .*/\1/p')
cmake --build "$BUILD" --target velmora_fuzz_seed_corpus $targets

seeds="$BUILD/fuzz/seeds"
rm -rf "$seeds"
"$BUILD/fuzz/velmora_fuzz_seed_corpus" "$seeds"

# Crash reports name functions and lines when a symbolizer is at hand.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(readlink -f "$symbolizer")}; fi

status=0
for target in $targets; do
  name=${target#velmora_}
  name=${name%_fuzz}
  work="$BUILD/fuzz/corpus/$name"
  mkdir -p "$work" "$BUILD/fuzz/artifacts"
  echo "smoke: $target for ${SECONDS_EACH}s"
  if ! "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$BUILD/fuzz/artifacts/$name-" "$work" "$seeds/$name" >"$BUILD/fuzz/$name.log" 2>&1; then
    echo "smoke: $target failed; see $BUILD/fuzz/$name.log and $BUILD/fuzz/artifacts/"
    tail -n 40 "$BUILD/fuzz/$name.log"
    status=1
  fi
done
exit $status
