#!/usr/bin/env python3
"""Finds temporaries that g++ 12 destroys twice: a capturing lambda or a brace-initialised object
written inside a co_await expression. Name the object first, then move it in."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
lambda_re = re.compile(r"\[[^\[\]]+\]\s*(\([^()]*\))?\s*(mutable\s*)?(->\s*[\w:<>, ]+\s*)?\{")
brace_re = re.compile(r"(?<![\w>])(std::)?[A-Za-z_][\w:]*(<[^;{}]*>)?\{(?!\})")


def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def statement_after(text, start):
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return text[start:i]
        elif c == ";" and depth == 0:
            return text[start:i]
    return text[start:]


problems = []
for path in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
    for m in re.finditer(r"\bco_await\b", text):
        stmt = statement_after(text, m.end())
        if lambda_re.search(stmt) or brace_re.search(stmt):
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path.relative_to(root.parent)}:{line}: temporary inside co_await: {' '.join(stmt.split())[:120]}")

for p in problems:
    print(p)
if problems:
    print(f"{len(problems)} temporaries inside co_await expressions (g++ 12 destroys them twice); name them first.")
    sys.exit(1)
print("no temporaries inside co_await expressions")
