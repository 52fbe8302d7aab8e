#!/usr/bin/env bash
# A sandbox's lifecycle with the velmora tool: a pool, a lease, a call through
# the gateway and the release. The gateway's settings come from the VELMORA_*
# environment variables (examples/run_demo.sh sets them for the emulator).
#
#   examples/cli/lease.sh [PATH_TO_VELMORA]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
velmora="${1:-velmora}"
run() { echo "\$ velmora $*" >&2; "$velmora" "$@"; }

run pool apply -f "$here/pool.yaml" -o name
run template apply -f "$here/template.yaml" -o name
claim="$(run lease demo --for 30m -o name)"
echo "$claim"
run call "$claim" web /hello -d 'hello from the shell'
echo
run claim delete "$claim"
run pool delete demo
