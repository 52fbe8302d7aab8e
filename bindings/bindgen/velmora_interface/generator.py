"""What every binding generator shares besides the model: reading a library's
interface with its consistency checked, the command line, and how a
generated module refers to another component's."""
from __future__ import annotations

import argparse
from typing import Callable

from .interface import Interface, read_interface


def read_checked_interface(library: str) -> Interface:
    """The library's interface; exits naming every inconsistency of its description."""
    interface = read_interface(library)
    if interface.problems:
        raise SystemExit("the library's interface description is inconsistent:\n  " + "\n  ".join(interface.problems))
    return interface


def run(generate: Callable[[str, str, str | None], list[str]], doc: str | None) -> None:
    """The command line of a generator: LIBRARY OUTPUT_DIR [--library-path PATH]."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("library", help="the built libvelmora_sdk.so")
    parser.add_argument("output", help="the folder to write the package into")
    parser.add_argument("--library-path", help="where the generated modules load the library from by default")
    args = parser.parse_args()
    for path in generate(args.library, args.output, args.library_path):
        print(f"wrote {path}")


def module_alias(foreign_module: str) -> str:
    """How a module refers to another component's generated module."""
    return "_" + foreign_module


class ComponentTypes:
    """The base of a writer's types: which component a module is written for,
    and which other components it refers to (to import them)."""

    def __init__(self, component: str, foreign_modules: dict[str, str]) -> None:
        self.component = component
        self.foreign_modules = foreign_modules  # component -> foreign module name
        self.imported: set[str] = set()  # other components this module refers to
