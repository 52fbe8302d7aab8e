#!/usr/bin/env bash
# Starts the gateway emulator on a free port, leases a sandbox from it with
# the C example, with the velmora tool, then with the Python and the Node
# examples (each when it was built), and stops the emulator again, whatever
# happens.
# VELMORA_DEMO_PYTHON=off leaves the Python example out; VELMORA_DEMO_PYTHON_ENV
# holds extra NAME=value words for its environment (a sanitizer runtime).
# VELMORA_DEMO_NODE=off leaves the Node example out.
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

if [ -x "$build/cli/velmora" ]; then
  echo
  VELMORA_BASE_URL="$(field base_url)" VELMORA_TOKEN_URL="$(field token_url)" VELMORA_CLIENT_ID="$(field client_id)" \
    VELMORA_CLIENT_SECRET="$(field client_secret)" "$root/examples/cli/lease.sh" "$build/cli/velmora"
fi

if [ "${VELMORA_DEMO_PYTHON:-on}" != off ] && [ -f "$build/python/tessel_sdk.py" ]; then
  echo
  # shellcheck disable=SC2086 # the extra environment is a list of words
  env VELMORA_SDK_LIBRARY="$build/libvelmora_sdk.so" ${VELMORA_DEMO_PYTHON_ENV:-} PYTHONPATH="$build/python" \
    python3 "$root/examples/python/lease_sandbox.py" \
    "$(field base_url)" "$(field token_url)" "$(field client_id)" "$(field client_secret)"
fi

if [ "${VELMORA_DEMO_NODE:-on}" != off ] && [ -f "$build/node/index.cjs" ] && command -v node >/dev/null; then
  echo
  env VELMORA_SDK_LIBRARY="$build/libvelmora_sdk.so" VELMORA_NODE_PACKAGE="$build/node" \
    node "$root/examples/node/lease_sandbox.mjs" \
    "$(field base_url)" "$(field token_url)" "$(field client_id)" "$(field client_secret)"
fi
