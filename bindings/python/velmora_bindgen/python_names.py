"""Interface names as Python spells them."""
from __future__ import annotations

import keyword
import re

from velmora_interface.text import wrap as _wrap


def identifier(name: str) -> str:
    """A field, argument or method name; a Python keyword gets a trailing underscore."""
    return name + "_" if keyword.iskeyword(name) else name


def constant(variant: str) -> str:
    """A plain enum's variant as an enum member: ScaledToZero -> SCALED_TO_ZERO, TCP -> TCP."""
    spaced = re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", variant)
    return identifier(spaced.upper())


def docstring(text: str, indent: str) -> str:
    """A docstring literal, wrapped and indented; empty when there is no text."""
    if not text:
        return ""
    body = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if body.endswith('"'):
        body = body[:-1] + '\\"'
    lines = _wrap(body, 100 - len(indent))
    if len(lines) == 1 and len(indent) + len(lines[0]) + 6 <= 110:
        return f'{indent}"""{lines[0]}"""\n'
    rest = "".join(f"{indent}{line}\n" if line else "\n" for line in lines[1:])
    return f'{indent}"""{lines[0]}\n{rest}{indent}"""\n'
