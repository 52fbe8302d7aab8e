"""Interface names and documentation as TypeScript spells them."""
from __future__ import annotations

import json

from velmora_interface.text import wrap

# Words JavaScript reserves; a parameter of that name gets a trailing underscore.
_RESERVED = {"break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do", "else",
             "enum", "export", "extends", "false", "finally", "for", "function", "if", "import", "in", "instanceof",
             "new", "null", "return", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void",
             "while", "with", "yield", "let", "static", "implements", "interface", "package", "private",
             "protected", "public", "await", "arguments", "eval"}


def camel(name: str) -> str:
    """list_namespaces -> listNamespaces, max_response_bytes -> maxResponseBytes."""
    head, *rest = name.split("_")
    return head + "".join(w[:1].upper() + w[1:] for w in rest if w)


def parameter(name: str) -> str:
    js = camel(name)
    return js + "_" if js in _RESERVED else js


def literal(value) -> str:
    return json.dumps(value)


def jsdoc(text: str, indent: str) -> str:
    """A /** */ comment, wrapped and indented; empty when there is no text."""
    if not text:
        return ""
    lines = wrap(text.replace("*/", "*\\/"), 100 - len(indent))
    if len(lines) == 1:
        return f"{indent}/** {lines[0]} */\n"
    body = "".join(f"{indent} * {line}\n" if line else f"{indent} *\n" for line in lines)
    return f"{indent}/**\n{body}{indent} */\n"
