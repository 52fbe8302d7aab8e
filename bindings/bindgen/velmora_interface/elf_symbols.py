"""The dynamic symbols of a shared object, with their sizes, and the bytes of
its data symbols, read from the file without loading it."""
from __future__ import annotations

import io
from dataclasses import dataclass

from elftools.elf.elffile import ELFFile


@dataclass(frozen=True)
class Symbol:
    name: str
    kind: str  # "STT_FUNC", "STT_OBJECT", ...
    address: int
    size: int


class SharedObject:
    def __init__(self, path: str):
        self.path = path
        with open(path, "rb") as f:
            self._image = f.read()
        self._elf = ELFFile(io.BytesIO(self._image))
        dynsym = self._elf.get_section_by_name(".dynsym")
        if dynsym is None:
            raise ValueError(f"{path} has no dynamic symbol table")
        self.symbols: dict[str, Symbol] = {}
        for s in dynsym.iter_symbols():
            # Only what the object defines; undefined entries name its imports.
            if s.name and s["st_shndx"] != "SHN_UNDEF":
                self.symbols[s.name] = Symbol(s.name, s["st_info"]["type"], s["st_value"], s["st_size"])

    def functions(self) -> set[str]:
        return {n for n, s in self.symbols.items() if s.kind == "STT_FUNC"}

    def data(self, name: str) -> bytes:
        """The bytes of a defined data symbol, exactly st_size of them."""
        symbol = self.symbols[name]
        if symbol.kind != "STT_OBJECT":
            raise ValueError(f"{name} is not a data symbol")
        for segment in self._elf.iter_segments():
            if segment["p_type"] != "PT_LOAD":
                continue
            start, file_size = segment["p_vaddr"], segment["p_filesz"]
            if start <= symbol.address and symbol.address + symbol.size <= start + file_size:
                at = segment["p_offset"] + symbol.address - start
                return self._image[at:at + symbol.size]
        raise ValueError(f"{name} lies in no loaded part of the file")
