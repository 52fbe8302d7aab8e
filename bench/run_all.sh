#!/usr/bin/env bash
# Runs every benchmark and prints, at the end, each figure the project holds
# itself to beside its target. Builds first; needs 2 cores (the HTTP server
# and the client are pinned one to each). Takes about ten minutes; the full
# output is kept in build/bench/last_run.txt.
#
#   bench/run_all.sh                 SOAK_OPERATIONS=200000
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
make -C "$root" build >/dev/null
log="$build/bench/last_run.txt"
b="$build/bench"
{
  echo "== Velmora SDK benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
  echo
  echo "== Boundary, futures and JSON decoding (Google Benchmark)"
  "$b/velmora_bench" --benchmark_min_time=0.5
  "$b/velmora_async_bench" --benchmark_min_time=0.5
  "$b/velmora_json_bench" --benchmark_min_time=0.5
  echo
  echo "== Large answers"
  taskset -c 0 "$b/velmora_large_answer_bench"
  echo
  echo "== HTTP against nginx"
  "$root/bench/run_http_bench.sh" "$build"
  echo
  echo "== Scale of waiting"
  "$b/velmora_wait_scale" 10000
  echo
  echo "== Soak"
  "$b/velmora_soak" "${SOAK_OPERATIONS:-200000}" 600
} 2>&1 | tee "$log"
echo
python3 "$root/bench/summarize.py" "$log"
