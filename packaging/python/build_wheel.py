#!/usr/bin/env python3
"""Builds the Python wheel of the SDK offline, with the library inside:

    build_wheel.py LIBRARY SONAME VERSION WORK_DIR DIST_DIR

generates the binding from LIBRARY into WORK_DIR/tree, each generated module
as a package (tessel_sdk/, velmora_sdk_schema/) beside velmora_runtime/, which
holds the stripped library as SONAME; the modules load it from there. Every
package is marked typed (py.typed). The wheel is built by Debian's
python3-build without isolation, so nothing is downloaded, into DIST_DIR."""
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "bindings", "python", "generate.py")
sys.path.insert(0, os.path.join(HERE, ".."))

from binding_package import build, strip_into  # noqa: E402


def stage(library: str, soname: str, version: str, tree: str) -> None:
    shutil.rmtree(tree, ignore_errors=True)
    generated = os.path.join(tree, "generated")
    subprocess.run([sys.executable, GENERATOR, library, generated, "--library-path", soname],
                   check=True, stdout=subprocess.DEVNULL)
    for module in glob.glob(os.path.join(generated, "*.py")):
        package = os.path.join(tree, os.path.basename(module)[:-3])
        os.makedirs(package)
        shutil.move(module, os.path.join(package, "__init__.py"))
    shutil.move(os.path.join(generated, "velmora_runtime"), os.path.join(tree, "velmora_runtime"))
    os.rmdir(generated)
    strip_into(library, os.path.join(tree, "velmora_runtime", soname))
    for package in ("tessel_sdk", "velmora_sdk_schema", "velmora_runtime"):
        open(os.path.join(tree, package, "py.typed"), "w").close()
    with open(os.path.join(HERE, "pyproject.toml.in"), encoding="utf-8") as f:
        pyproject = f.read().replace("@VERSION@", version)
    with open(os.path.join(tree, "pyproject.toml"), "w", encoding="utf-8") as f:
        f.write(pyproject)
    shutil.copy(os.path.join(HERE, "setup.py"), tree)


def pack(tree: str, dist: str) -> None:
    # setuptools writes its build/ and egg-info beside the sources: in the work folder.
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, tree],
                   check=True, cwd=tree, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    build(__doc__, stage, "tree", "velmora_sdk-*.whl", pack)
