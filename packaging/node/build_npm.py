#!/usr/bin/env python3
"""Builds the npm package of the SDK, with the library for linux-x64 inside:

    build_npm.py LIBRARY SONAME VERSION WORK_DIR DIST_DIR

generates the Node binding from LIBRARY into WORK_DIR/package, recording the
library as lib/linux-x64/SONAME inside the package (the stripped library is
put there), sets the package's version, and packs it with npm pack into
DIST_DIR as velmora-sdk-VERSION.tgz."""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "bindings", "node", "generate.py")
PLATFORM = "linux-x64"
sys.path.insert(0, os.path.join(HERE, ".."))

from binding_package import build, strip_into  # noqa: E402


def stage(library: str, soname: str, version: str, package: str) -> None:
    shutil.rmtree(package, ignore_errors=True)
    inside = f"lib/{PLATFORM}/{soname}"
    subprocess.run([sys.executable, GENERATOR, library, package, "--library-path", inside],
                   check=True, stdout=subprocess.DEVNULL)
    strip_into(library, os.path.join(package, inside))
    manifest_path = os.path.join(package, "package.json")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    # The library inside is built for one system and machine. No licence has
    # been chosen yet (packaging/debian/copyright): npm's word for that.
    manifest.update(version=version, os=["linux"], cpu=["x64"], license="UNLICENSED")
    manifest.pop("devDependencies", None)
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")


def pack(package: str, dist: str) -> None:
    subprocess.run(["npm", "pack", "--silent", "--pack-destination", dist], check=True, cwd=package,
                   stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    build(__doc__, stage, "package", "velmora-sdk-*.tgz", pack)
