#!/usr/bin/env python3
"""Keeps STAND-INS.md in step with the stand-in bodies in the tree.

A stand-in is a definition marked LUMO_STANDIN (lumo/src/lumo/standin.h): the
least body of a service whose owning subsystem has not written it yet.

  standins.py --check   exit 1 when a stand-in is not listed, or a listed one
                        no longer exists (or moved)
  standins.py --write   rewrite the table from the tree
"""
import fnmatch
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "STAND-INS.md")
SCAN = ["src", "lumo", "mods"]

MAP = os.path.join(ROOT, "cmake", "subsystems.txt")
DEF = re.compile(r"^\s*LUMO_STANDIN\s+(.*)$")


def read_map(path=MAP):
    """The subsystems in map order: (number and name, folders, exclusions)."""
    subsystems = []
    with open(path, encoding="utf-8") as fh:
        for at, line in enumerate(fh, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = [f.strip() for f in line.split("|")]
            if len(fields) != 4:
                raise SystemExit("%s:%d: not four fields" % (path, at))
            subsystems.append((fields[1], fields[2].split(), fields[3].split()))
    return subsystems


def inside(path, folder):
    """True when path is folder (a glob per name) or lies under it."""
    parts, names = path.split("/"), folder.split("/")
    return len(parts) >= len(names) and all(fnmatch.fnmatchcase(p, n) for p, n in zip(parts, names))


def owner(path, subsystems):
    """The first subsystem holding path that does not exclude it; when every
    holder excludes it (a file kept out of the library), the first holder."""
    holders = [s for s in subsystems if any(inside(path, f) for f in s[1])]
    kept = [s for s in holders if not any(inside(path, x) for x in s[2])]
    found = kept or holders
    return found[0][0] if found else "?"


def symbol_of(decl):
    # A function pointer: the name inside "(*name)". A function: the
    # identifier before the first '('. Data: before [ = ; {.
    pointer = re.match(r"[^(]*\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)", decl)
    if pointer:
        return pointer.group(1)
    head = re.split(r"[(\[=;{]", decl, maxsplit=1)[0]
    names = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", head)
    return names[-1] if names else None


def scan():
    subsystems = read_map()
    found = []
    for top in SCAN:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in sorted(files):
                if not f.endswith((".cpp", ".c", ".h")) or f == "standin.h":
                    continue
                full = os.path.join(dirpath, f)
                rel = os.path.relpath(full, ROOT)
                with open(full, encoding="utf-8") as fh:
                    for line in fh:
                        m = DEF.match(line)
                        if m:
                            sym = symbol_of(m.group(1))
                            if sym:
                                found.append((sym, rel, owner(rel, subsystems)))
    return sorted(set(found), key=lambda r: (r[2], r[1], r[0]))


def read_table():
    rows = set()
    if not os.path.exists(TABLE):
        return rows
    with open(TABLE, encoding="utf-8") as fh:
        for line in fh:
            cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
            if len(cells) == 3 and cells[0] not in ("symbol", "") and not cells[0].startswith("-"):
                rows.add((cells[0], cells[1], cells[2]))
    return rows


def write_table(rows):
    out = [
        "# Stand-ins",
        "",
        "Services whose owning subsystem is not written yet. Each has the real name and",
        "signature in the owner's header and the least body its callers can live with,",
        "marked `LUMO_STANDIN`. The issue that builds the real code deletes the body and",
        "its row (`python3 tools/standins.py --write` rewrites this table; the test",
        "`StandIns.ListedAndPresent` fails when the two disagree). A stand-in is never",
        "called done.",
        "",
        "| symbol | file | owning subsystem |",
        "|---|---|---|",
    ]
    out += ["| `%s` | %s | %s |" % r for r in rows]
    with open(TABLE, "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


def main():
    rows = scan()
    if "--write" in sys.argv:
        write_table(rows)
        print("STAND-INS.md: %d stand-ins" % len(rows))
        return 0
    listed = read_table()
    present = set(rows)
    missing = sorted(present - listed)
    stale = sorted(listed - present)
    for r in missing:
        print("not listed in STAND-INS.md: %s (%s)" % (r[0], r[1]))
    for r in stale:
        print("listed in STAND-INS.md but not a stand-in there: %s (%s)" % (r[0], r[1]))
    if missing or stale:
        print("run: python3 tools/standins.py --write")
        return 1
    print("%d stand-ins, all listed" % len(present))
    return 0


if __name__ == "__main__":
    sys.exit(main())
