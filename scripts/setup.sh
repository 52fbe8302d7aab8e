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

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
