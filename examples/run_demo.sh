#!/usr/bin/env bash
# Starts the gateway emulator on a free port, leases a sandbox from it with
# the examples, and stops the emulator again, whatever happens.
#
#   examples/run_demo.sh [BUILD_DIR]      (make demo)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

ready="$(mktemp)"
"$build/emulator/velmora-gateway-emulator" --port 0 --sandbox-ready-ms 300 --exit-after-seconds 600 >"$ready" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.05; done
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$ready" "$1"; }

echo "Gateway emulator at $(field base_url)"
echo
"$build/examples/lease_sandbox" "$(field base_url)" "$(field token_url)" "$(field client_id)" "$(field client_secret)"
