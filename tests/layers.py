#!/usr/bin/env python3
"""Each folder of src/ includes only what the layer table of
docs/architecture.md says it may: the table is the rule, and this keeps the
code to it (no arrow back up). An include in quotes or angle brackets,
relative ("../hosts/x.h") or not, counts by the folder of src/ it names.

Tests (*_test.cpp) are left out: they may reach any room to set a case up.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]', re.M)
FOLDER = re.compile(r"`src/([a-z_]+)/`|`src/(main)\.cpp`")
ROOM = re.compile(r"`([a-z_]+)/`")


def read_table(text):
    """Each room with the rooms it may include, from the table's rows."""
    rows = []
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 4 or not cells[1].startswith("`src/"):
            continue
        rooms = [a or b for a, b in FOLDER.findall(cells[1])]
        rows.append((cells[0], rooms, cells[3]))
    stages = {room for name, rooms, _ in rows if name == "stage" for room in rooms}
    allowed = {}
    for _, rooms, may in rows:
        ok = set(ROOM.findall(may))
        if "the stages" in may:
            ok |= stages
        for room in rooms:
            allowed[room] = ok | {room}
    return allowed


def room_of(path, name, allowed):
    """The folder of src/ that an include names, or None for one outside:
    a name beginning with "." from the including file's folder, any other
    from src/ (the include root)."""
    base = path.parent if name.startswith(".") else ROOT / "src"
    try:
        parts = (base / name).resolve().relative_to(ROOT / "src").parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 and parts[0] in allowed else None


def violations(allowed):
    found = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.name.endswith("_test.cpp"):
            continue
        parts = path.relative_to(ROOT / "src").parts
        room = "main" if parts == ("main.cpp",) else parts[0]
        if room not in allowed:
            found.append(f"{path.relative_to(ROOT)}: its folder is not in the table")
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = room_of(path, name, allowed)
            if target is not None and target not in allowed[room]:
                found.append(f"{path.relative_to(ROOT)} includes {target}/, "
                             f"which {room}/ may not")
    return found


def main():
    allowed = read_table((ROOT / "docs" / "architecture.md").read_text(encoding="utf-8"))
    if len(allowed) < 5:
        print("layers: no layer table found in docs/architecture.md")
        return 1
    found = violations(allowed)
    for line in found:
        print(line)
    print(f"layers: {len(allowed)} rooms, {len(found)} includes out of place")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
