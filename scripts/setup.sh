#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and
# any further packages named as arguments (scripts/setup.sh clang-16).
# Idempotent and non-interactive: it asks apt only when something is missing,
# and then runs `apt-get update` once before installing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libidn2-dev
  libcpp-httplib-dev openssl ca-certificates
  libcli11-dev libyaml-cpp-dev
  python3 python3-pyelftools
  binutils
  dpkg-dev fakeroot lintian python3-build python3-setuptools python3-wheel python3-venv python3-mypy
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Node binding's packages (koffi; TypeScript and Node's types to check the
# declarations), exactly as the lockfile pins them, whenever the lockfile is
# newer than what was installed. Node 20 or later comes with the machine.
node_dir="$(cd "$(dirname "$0")/.." && pwd)/bindings/node"
if command -v npm >/dev/null && [ "$node_dir/package-lock.json" -nt "$node_dir/node_modules/.package-lock.json" ]; then
  echo "setup: installing the Node binding's packages (npm ci)"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
