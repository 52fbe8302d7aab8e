"""What the builders of the binding packages (python/build_wheel.py,
node/build_npm.py) share: their command line, the stripped copy of the
library they carry, and replacing the previous package in the dist folder.

    SCRIPT LIBRARY SONAME VERSION WORK_DIR DIST_DIR"""
from __future__ import annotations

import argparse
import glob
import os
import subprocess
from typing import Callable


def strip_into(library: str, path: str) -> None:
    """A copy of the library without what only a debugger reads."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["strip", "--strip-unneeded", "-o", path, library], check=True)


def build(doc: str, stage: Callable[[str, str, str, str], None], tree_name: str, previous: str,
          pack: Callable[[str, str], None]) -> None:
    """Stages the package with stage(library, soname, version, tree) in
    WORK_DIR/tree_name, removes the packages matching previous from DIST_DIR,
    and packs the tree with pack(tree, dist_dir)."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("library", "soname", "version", "work_dir", "dist_dir"):
        parser.add_argument(name)
    args = parser.parse_args()
    tree = os.path.join(args.work_dir, tree_name)
    stage(args.library, args.soname, args.version, tree)
    dist = os.path.abspath(args.dist_dir)
    os.makedirs(dist, exist_ok=True)
    for old in glob.glob(os.path.join(dist, previous)):
        os.remove(old)
    pack(tree, dist)
