#!/usr/bin/env bash
# The installed wheel used from a folder outside the repository, with neither
# PYTHONPATH nor VELMORA_SDK_LIBRARY: the modules load the library they carry,
# report the project's version, and the Python lease example leases a sandbox.
#   python_lease.sh EMULATOR
source "$(dirname "$0")/common.sh"
venv="${VELMORA_VENV:?VELMORA_VENV names the environment with the wheel}"
need "$venv/bin/python"
cp "$source_dir/examples/python/lease_sandbox.py" "$scratch/"
cd "$scratch"
python=(env -u PYTHONPATH -u VELMORA_SDK_LIBRARY "$venv/bin/python")

"${python[@]}" - "$version" "$venv" <<'CHECK'
import os, sys
import tessel_sdk, velmora_runtime
version, venv = sys.argv[1], os.path.realpath(sys.argv[2])
assert tessel_sdk.__version__ == tessel_sdk.sdk_version() == version, (tessel_sdk.__version__, version)
library = os.path.join(os.path.dirname(velmora_runtime.__file__), "libvelmora_sdk.so.0")
assert os.path.realpath(library).startswith(venv + os.sep), library
with open("/proc/self/maps") as maps:
    assert library in maps.read(), f"{library} is not the library loaded"
print(f"tessel_sdk {tessel_sdk.__version__} from {os.path.dirname(tessel_sdk.__file__)}")
CHECK

start_emulator "$1"
"${python[@]}" lease_sandbox.py "${gateway[@]}"
