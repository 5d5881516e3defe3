"""Equation errors as people read them (the line, a caret under the token, the limit that was
hit) and the warnings about '^', which binds like '*' in the equation language."""

from __future__ import annotations

import re

from .errors import EXPRGEN_MEANINGS

LINE_LIMIT = 60  # characters of a line ended by a line feed
LAST_LINE_LIMIT = 58  # characters of the last line
LINE_COUNT_LIMIT = 100


def _shown(line: str) -> list[str]:
    return [f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in line]


def show_place(line: str, column: int, length: int) -> str:
    """The line, with control characters as escapes, and carets under the token."""
    pieces = _shown(line)
    shown = "".join(pieces)
    if column < 1:
        return "\n  " + shown
    end = column + max(length, 1)
    carets = "".join(("^" if column <= k + 1 < end else " ") * len(p) for k, p in enumerate(pieces))
    if column > len(line):
        carets = carets.ljust(column - 1) + "^"
    return "\n  " + shown + "\n  " + carets.rstrip()


def _what(line: str, error: int, column: int, length: int, sample_index: int, value: float):
    token = line[column - 1:column - 1 + length] if column >= 1 and length >= 1 else ""
    quoted = f"'{token}'"
    if error in (2000, 2001, 2002, 2003):
        sample = f"sample {sample_index}"
        if error == 2000:
            return sample + " is not a number"
        if error == 2001:
            return sample + " is infinite"
        return f"{sample} is {value:.17g}; values must lie between -50 and 50 (both excluded)"
    if error == 9920:
        if not token:
            return "no range statement before this line"
        if "," in token:
            return "the range must start before it ends: range(START,END) needs 0 <= START < END"
        return quoted + " is not a time (a number, optionally with ns, us, ms or s)"
    if error == 9921:
        return "syntax error at " + quoted if token else "syntax error"
    if error == 9928:
        return "unknown name " + quoted
    if error == 9927:
        # The language takes the longest known name at the start: "sinn" reads as "sin".
        rest = re.match(r"[A-Za-z0-9_]*", line[column - 1 + length:]).group(0)
        if rest:
            return (f"unknown name '{token + rest}' (it starts with the function {quoted}, "
                    "which needs its argument list)")
        return f"the function {quoted} needs its argument list, as in {token}(x)"
    if error == 9924 and token == "(":
        return "this '(' is not closed"
    if error == 9925:
        return "this ')' closes nothing"
    return EXPRGEN_MEANINGS.get(error, "unknown error code")


def explain(text: str, error: int, line: int, column: int, length: int, sample_index: int,
            value: float) -> str:
    """What failed, where: "line 2, column 8: unknown name 'nosuch'" and, with a place, the line
    and a caret line below it."""
    lines = text.split("\n")
    if error == 10002:
        return (f"the text has {len(lines)} lines; at most {LINE_COUNT_LIMIT - 1} line feeds "
                f"({LINE_COUNT_LIMIT} lines) are allowed")
    if not 1 <= line <= len(lines):
        return EXPRGEN_MEANINGS.get(error, "unknown error code")
    given = lines[line - 1]
    if error == 10003:
        last = line == len(lines)
        limit = LAST_LINE_LIMIT if last else LINE_LIMIT
        return (f"line {line} has {len(given)} characters; at most {limit} are allowed"
                + (" on the last line" if last else "") + show_place(given, column, length))
    head = f"line {line}" + (f", column {column}" if column >= 1 else "")
    msg = f"{head}: {_what(given, error, column, length, sample_index, value)}"
    return msg + show_place(given, column, length) if given else msg


def _operand_start(s: str, end: int) -> int:
    k = end
    if k > 0 and s[k - 1] == ")":
        depth = 0
        while k > 0:
            k -= 1
            if s[k] == ")":
                depth += 1
            if s[k] == "(":
                depth -= 1
                if depth == 0:
                    break
    while k > 0:
        c = s[k - 1]
        # A sign right after the "e" of a number belongs to it: 1e-3.
        exponent_sign = c in "+-" and k >= 3 and s[k - 2] in "eE" and s[k - 3].isdigit()
        if not (c.isalnum() or c == ".") and not exponent_sign:
            break
        k -= 1
    return k


def _operand_end(s: str, begin: int) -> int:
    k = begin
    while k < len(s) and s[k] in "+-":
        k += 1
    while k < len(s) and (s[k].isalnum() or s[k] == "." or
                          (s[k] in "+-" and k > begin and s[k - 1] in "eE")):
        k += 1
    if k < len(s) and s[k] == "(":
        depth = 0
        while k < len(s):
            if s[k] == "(":
                depth += 1
            if s[k] == ")":
                depth -= 1
                if depth == 0:
                    k += 1
                    break
            k += 1
    return k


def precedence_notes(text: str) -> list[str]:
    """One note per '^' that groups differently from ordinary arithmetic: after a '*' or '/'
    operand ("2*3^2 groups as (2*3)^2") or after a unary minus ("-2^2 groups as (-2)^2")."""
    notes = []
    for number, raw in enumerate(text.split("\n"), 1):
        s = re.sub(r"[ \t\r]", "", raw.split("#", 1)[0])
        for i, c in enumerate(s):
            if c != "^":
                continue
            b = _operand_start(s, i)
            if b == i or b == 0:
                continue
            e = _operand_end(s, i + 1)

            def unary_before(at):
                # A unary minus belongs to its operand: "-2^2" raises -2.
                return at > 0 and s[at - 1] == "-" and (at == 1 or s[at - 2] in "(,*/^+-")

            op_start = b - 1 if unary_before(b) else b
            start = op_start
            if op_start > 0 and s[op_start - 1] in "*/":
                # The whole product chain before the '^' is raised.
                start = op_start - 1
                while start > 0:
                    a = _operand_start(s, start)
                    if a == start:
                        break
                    if unary_before(a):
                        a -= 1
                    start = a
                    if start == 0 or s[start - 1] not in "*/^":
                        break
                    start -= 1
            elif op_start == b:
                continue  # a plain operand: x^2, 1-2^2
            grouped = f"({s[start:i]})"
            notes.append(f"line {number}: {s[start:e]} groups as {grouped}{s[i:e]}: '^' binds "
                         "like '*' (use parentheses to raise first)")
    return notes
