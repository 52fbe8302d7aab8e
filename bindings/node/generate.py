#!/usr/bin/env python3
"""Generates the Node package of a built libvelmora_sdk.so from the
interface description the library exports:

    generate.py LIBRARY OUTPUT_DIR [--library-path PATH]

writes one CommonJS module with its TypeScript declarations per component
(tessel_sdk.cjs/.d.ts, velmora_sdk_schema.cjs/.d.ts), the package's entry
points (index.cjs, index.mjs, index.d.ts), and copies of the hand-written
runtime (runtime/), the lease layer and package.json into OUTPUT_DIR. The
modules load the library from $VELMORA_SDK_LIBRARY, else from PATH (default:
LIBRARY as given, made absolute)."""
from __future__ import annotations

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "bindgen")]

from velmora_interface.generator import read_checked_interface, run  # noqa: E402
from velmora_tsgen.module_writer import write_entry_points, write_module  # noqa: E402

# Written by hand, copied beside the generated modules.
HAND_WRITTEN = ["package.json", "lease.cjs", "lease.d.ts", "runtime"]
EXTRAS = ["lease"]


def _write(path: str, text: str) -> None:
    """Writes only a change, so that what depends on the file is not rebuilt for nothing."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(library: str, output: str, library_path: str | None = None) -> list[str]:
    interface = read_checked_interface(library)
    recorded = library_path or os.path.abspath(library)
    os.makedirs(output, exist_ok=True)
    written = []
    for component in interface.components.values():
        js, dts = write_module(interface, component, recorded)
        for suffix, text in ((".cjs", js), (".d.ts", dts)):
            path = os.path.join(output, component.foreign_module + suffix)
            _write(path, text)
            written.append(path)
    for name, text in write_entry_points(interface, EXTRAS).items():
        _write(os.path.join(output, name), text)
        written.append(os.path.join(output, name))
    for name in HAND_WRITTEN:
        source = os.path.join(HERE, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(output, name), dirs_exist_ok=True)
        else:
            shutil.copy(source, output)
    return written


if __name__ == "__main__":
    run(generate, __doc__)
