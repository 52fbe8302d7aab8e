"""Documentation text filled to a width, the same way for every language."""
from __future__ import annotations

import textwrap


def wrap(text: str, width: int) -> list[str]:
    """Paragraphs filled to width; indented lines (lists) wrap under themselves."""
    out: list[str] = []
    for n, paragraph in enumerate(text.split("\n\n")):
        if n:
            out.append("")
        lines = paragraph.splitlines()
        if not any(line.startswith(" ") for line in lines):
            out += textwrap.wrap(" ".join(lines), width) or [""]
            continue
        for line in lines:
            lead = " " * (len(line) - len(line.lstrip()))
            out += textwrap.wrap(line, width, subsequent_indent=lead + "    ") or [""]
    return out
