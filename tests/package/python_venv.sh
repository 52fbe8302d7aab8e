#!/usr/bin/env bash
# A fresh virtual environment (Debian's python3-venv) with the wheel installed
# from the file alone (pip install --no-index): the Python tests' fixture.
source "$(dirname "$0")/common.sh"
wheel="$dist/velmora_sdk-$version-py3-none-linux_x86_64.whl"
need "$wheel"
venv="${VELMORA_VENV:?VELMORA_VENV names the environment to create}"
rm -rf "$venv"
/usr/bin/python3 -m venv "$venv"
env -u PYTHONPATH "$venv/bin/python" -m pip install --no-index --disable-pip-version-check --quiet "$wheel"
echo "velmora-sdk $version installed into $venv"
