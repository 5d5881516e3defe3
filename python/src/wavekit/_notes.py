"""Equation errors as people read them (the line, a caret under the token, the limit that was
hit) and the warnings about '^', which binds like '*' in the equation language: the rules
library's words, presented as the package shows them."""

from __future__ import annotations

import ctypes

from . import _lib
from .errors import EXPRGEN_MEANINGS

_WKR_SPELL_PYTHON = 1


def explain(text: str, error: int, line: int, column: int, length: int, sample_index: int,
            value: float) -> str:
    """What failed, where: "line 2, column 8: unknown name 'nosuch'" and, with a place, the line
    and a caret line below it."""
    data = text.encode("utf-8")
    failure = _lib.WkrEquationFailure(error, line, column, length, sample_index, 0, value)
    meaning = EXPRGEN_MEANINGS.get(error, "unknown error code").encode()
    size = 512
    while True:
        out = ctypes.create_string_buffer(size)
        n = _lib.waverules.wkrExplainEquation(data, len(data), ctypes.byref(failure), meaning,
                                              _WKR_SPELL_PYTHON, out, size)
        if n < 0:
            return meaning.decode()
        if n < size:
            return out.raw[:n].decode("utf-8", "replace")
        size = n + 1


def precedence_notes(text: str) -> list[str]:
    """One note per '^' that groups differently from ordinary arithmetic: after a '*' or '/'
    operand ("2*3^2 groups as (2*3)^2") or after a unary minus ("-2^2 groups as (-2)^2")."""
    carets = text.count("^")
    if not carets:
        return []
    data = text.encode("utf-8")
    records = (_lib.WkrMessage * carets)()
    count = ctypes.c_int32(0)
    _lib.waverules.wkrPrecedenceNotes(data, len(data), records, carets, ctypes.byref(count))
    return [r.text.decode("utf-8", "replace") for r in records[:count.value]]
