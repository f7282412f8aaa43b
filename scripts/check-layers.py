#!/usr/bin/env python3
"""Checks the layer picture of docs/architecture.md against the code.

The picture is the fenced block after the line that names this script: one
layer a line, the top first, each a name and the files it holds ("src/engine"
stands for src/engine.h and src/engine.cpp, "src/kernels/" for a folder).
The top layer holds the programs, one entry each. Every file of the library
and the programs must be in the picture, and every #include "..." must go
to its own layer or one below it; a program includes no other program's
files and no kernel's (the bottom layer): it reaches the kernels through the
engine and the map access. The page must also name every kernel file and
every file that defines the training set's variables.

    scripts/check-layers.py [ROOT]

Prints one line for each include against the picture (and each file outside
it) and exits 1 if there is any.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
DOC = os.path.join(ROOT, "docs", "architecture.md")
CHECKED = ("src", "tools", "mpi", "python", "r")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
DEFINES_TRAINING_SET = re.compile(r"^double\*\*\* input\b", re.M)


def read_picture():
    """The layers, the top first: (name, [entries])."""
    lines = open(DOC, encoding="utf-8").read().splitlines()
    start = next(i for i, line in enumerate(lines) if "scripts/check-layers.py" in line)
    opening = next(i for i in range(start, len(lines)) if lines[i].startswith("```"))
    layers = []
    for line in lines[opening + 1:]:
        if line.startswith("```"):
            break
        words = line.split()
        entries = [w for w in words if "/" in w]
        if not entries:
            continue
        name = " ".join(w for w in words[:words.index(entries[0])])
        layers.append((name, entries))
    return layers


def sources():
    for top in CHECKED:
        for directory, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(directory, name), ROOT)


def matches(path, entry):
    if entry.endswith("/"):
        return path.startswith(entry)
    return os.path.splitext(path)[0] == entry or path == entry


def place(path, layers):
    """(layer index, entry) of the longest entry that holds `path`, or None."""
    best = None
    for index, (_, entries) in enumerate(layers):
        for entry in entries:
            if matches(path, entry) and (best is None or len(entry) > len(best[1])):
                best = (index, entry)
    return best


def resolve(including, name):
    """The file that `#include "name"` of `including` reads, or None (a
    generated or outside header)."""
    for base in (os.path.dirname(including), "src", "tools/somtool", "mpi", "python", "r/somtrain/src"):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def main():
    layers = read_picture()
    top, bottom = 0, len(layers) - 1
    problems = []
    for path in sorted(sources()):
        where = place(path, layers)
        if where is None:
            problems.append(f"{path}: is in no layer of the picture")
            continue
        layer, entry = where
        for number, line in enumerate(open(os.path.join(ROOT, path), encoding="utf-8"), 1):
            found = INCLUDE.match(line)
            if not found:
                continue
            target = resolve(path, found.group(1))
            if target is None:
                continue
            there = place(target, layers)
            if there is None:
                continue  # reported as a file of its own
            other, other_entry = there
            what = f"{path}:{number}: includes {target} ({layers[other][0]})"
            if other < layer:
                problems.append(f"{what}, above {layers[layer][0]}")
            elif layer == top and other == top and other_entry != entry:
                problems.append(f"{what}, another program's")
            elif layer == top and other == bottom:
                problems.append(f"{what}, a kernel, past the engine and the map access")
    text = open(DOC, encoding="utf-8").read()
    for path in sorted(sources()):
        if path.startswith("src/kernels/") and os.path.basename(path) not in text:
            problems.append(f"{path}: a kernel file that docs/architecture.md does not name")
    for top in ("src", "tools", "mpi", "python", "r", "tests", "fuzz", "bench"):
        for directory, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                path = os.path.relpath(os.path.join(directory, name), ROOT)
                if name.endswith(".cpp") and DEFINES_TRAINING_SET.search(open(os.path.join(ROOT, path), encoding="utf-8").read()) \
                        and path not in text:
                    problems.append(f"{path}: defines the training set, which docs/architecture.md does not say")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
