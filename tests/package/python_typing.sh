#!/usr/bin/env bash
# Debian's mypy, strict, against the wheel installed in the environment:
# a typed program that uses the client, a record, an error variant and a
# builder passes; one that hands a builder text for a port fails.
source "$(dirname "$0")/common.sh"
venv="${VELMORA_VENV:?VELMORA_VENV names the environment with the wheel}"
need "$venv/bin/python"
cd "$scratch"
mypy=(env -u MYPYPATH -u PYTHONPATH /usr/bin/python3 -m mypy --strict --python-executable "$venv/bin/python" --cache-dir "$scratch/cache")

"${mypy[@]}" "$here/typed/good.py"
if "${mypy[@]}" "$here/typed/bad.py" >"$scratch/bad.txt"; then fail "mypy accepted typed/bad.py"; fi
cat "$scratch/bad.txt"
grep -q 'Argument 1 to "target_port" of "SandboxServiceBuilder" has incompatible type "str"; expected "int"' \
  "$scratch/bad.txt" || fail "mypy rejected typed/bad.py for another reason"
