#!/usr/bin/env python3
"""Generates the Python binding of a built libvelmora_sdk.so from the
interface description the library exports:

    generate.py LIBRARY OUTPUT_DIR [--library-path PATH]

writes one module per component (tessel_sdk.py, velmora_sdk_schema.py) and a
copy of the runtime package they share (velmora_runtime/) into OUTPUT_DIR.
The modules load the library from $VELMORA_SDK_LIBRARY, else from PATH
(default: LIBRARY as given, made absolute)."""
from __future__ import annotations

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "bindgen")]

from velmora_interface.generator import read_checked_interface, run  # noqa: E402
from velmora_bindgen.module_writer import write_module  # noqa: E402


def generate(library: str, output: str, library_path: str | None = None) -> list[str]:
    interface = read_checked_interface(library)
    recorded = library_path or os.path.abspath(library)
    os.makedirs(output, exist_ok=True)
    written = []
    for component in interface.components.values():
        path = os.path.join(output, component.foreign_module + ".py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(write_module(interface, component, recorded))
        written.append(path)
    runtime = os.path.join(output, "velmora_runtime")
    shutil.copytree(os.path.join(HERE, "velmora_runtime"), runtime, dirs_exist_ok=True,
                    ignore=shutil.ignore_patterns("__pycache__"), copy_function=shutil.copy)
    return written


if __name__ == "__main__":
    run(generate, __doc__)
