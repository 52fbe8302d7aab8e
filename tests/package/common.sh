# What the package tests share, sourced by each: the packages' folder and
# version (VELMORA_DIST, VELMORA_VERSION), a scratch folder removed at exit,
# and the gateway emulator on a free port. Nothing is installed on the machine.
set -euo pipefail
dist="${VELMORA_DIST:?VELMORA_DIST names the folder make package writes}"
version="${VELMORA_VERSION:?VELMORA_VERSION is the project version}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
scratch="$(mktemp -d)"
emulator=""
cleanup() {
  if [ -n "$emulator" ]; then kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Skips the test (exit 77) when make package has not written a package yet.
need() {
  for f in "$@"; do
    if [ ! -e "$f" ]; then echo "SKIP: $f is missing: run make package first"; exit 77; fi
  done
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# start_emulator PROGRAM: the emulator on 127.0.0.1, stopping with this script
# at the latest; sets gateway to the four arguments of the lease examples.
start_emulator() {
  "$1" --port 0 --exit-with-parent --exit-after-seconds 120 --sandbox-ready-ms 100 --operator-interval-ms 10 \
    >"$scratch/emulator.json" &
  emulator=$!
  for _ in $(seq 200); do [ -s "$scratch/emulator.json" ] && break; sleep 0.05; done
  [ -s "$scratch/emulator.json" ] || fail "the emulator did not start"
  mapfile -t gateway < <(python3 -c 'import json, sys
ready = json.load(open(sys.argv[1]))
print("\n".join(ready[k] for k in ("base_url", "token_url", "client_id", "client_secret")))' "$scratch/emulator.json")
}
