#!/usr/bin/env python3
"""Fails on a lambda that captures by value, or a std::function or std::bind made in place, inside a
statement that awaits (co_await). GCC 12 destroys the captures of such a temporary twice: the
coroutine frame frees what the call it was handed to still holds. Name the callable in a local and
std::move it into the call instead.

Usage: check_co_await_temporaries.py <folder>...  (prints file:line for each, exits 1 when any)
"""
import os
import re
import sys

OPENING = "([{"
CLOSING = ")]}"
# A lambda introducer followed by its parameters, specifiers and the opening of its body.
LAMBDA = re.compile(
    r"\[([^\[\]]*)\]\s*(?:<[^<>]*>\s*)?(?:\([^()]*(?:\([^()]*\)[^()]*)*\)\s*)?"
    r"(?:(?:mutable|constexpr|noexcept)\s*)*(?:->\s*[\w:<>,\s*&]+?\s*)?\{"
)
IN_PLACE = re.compile(r"\bstd::(?:function\s*<.*?>\s*[({]|bind(?:_front)?\s*\()")


def blank(text):
    """The text with comments, string and character literals blanked, keeping every offset."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


def statement_around(code, at):
    """The start and end offsets of the statement holding the co_await at `at`."""
    depth, start = 0, at
    while start > 0:
        c = code[start - 1]
        if c in CLOSING:
            if c == "}" and depth <= 0:
                after = code[start:].lstrip()[:1]
                if not after or after not in ",)(.;":
                    break  # the end of the block before this statement
            depth += 1
        elif c in OPENING:
            depth -= 1
            if c == "{" and depth < 0:
                break  # the block (or the coroutine lambda) the statement opens
        elif c == ";" and depth <= 0:
            break
        start -= 1
    depth, end = 0, at
    while end < len(code):
        c = code[end]
        if c in OPENING:
            if c == "{" and depth < 0:
                break  # the body of the if or while the await is the condition of
            depth += 1
        elif c in CLOSING:
            depth -= 1
            if c == "}" and depth < 0:
                break
        elif c == ";" and depth <= 0:
            break
        end += 1
    return start, end


def captures_by_value(captures):
    for capture in (c.strip() for c in captures.split(",")):
        if capture and capture != "this" and not capture.startswith("&"):
            return True
    return False


def findings(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = blank(f.read())
    seen = set()
    for await_at in (m.start() for m in re.finditer(r"\bco_await\b", code)):
        start, end = statement_around(code, await_at)
        if (start, end) in seen:
            continue
        seen.add((start, end))
        statement = code[start:end]
        hits = [m.start() for m in LAMBDA.finditer(statement) if captures_by_value(m.group(1))]
        hits += [m.start() for m in IN_PLACE.finditer(statement)]
        for hit in sorted(set(hits)):
            yield code.count("\n", 0, start + hit) + 1


def main(folders):
    bad = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(root, name)
                    bad += [f"{path}:{line}" for line in findings(path)]
    for where in bad:
        print(f"{where}: a by-value lambda or an in-place std::function inside a co_await statement; "
              "name it in a local and std::move it into the call")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["."]))
