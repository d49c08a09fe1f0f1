#!/usr/bin/env python3
"""Checks the mods' save tail of one 8192-byte card block with the project's
independent readers: tools/check_save.py for the block as a whole and
tools/vn_tail.py for the tail (bytes 7312-8191), both run as programs.

    check_tail.py BLOCK --empty
    check_tail.py BLOCK [--record NAME VERSION HEX]... [--carries TAIL]... [--exact]

--empty   the block is valid, its mod region is all zero, and the tail parses
          as an empty one: no entries, no writer fields, nothing damaged or lost.
--record  the tail is a written "VNMC" tail (writer API 1, revision 1, nothing
          damaged or lost, entries sorted by id) holding the record NAME
          (its id is the FNV-1a hash of NAME) at VERSION with exactly the bytes
          HEX. Repeatable.
--carries every entry vn_tail.py finds in the 880-byte tail file TAIL is also
          in the block's tail, with the same version and bytes. Repeatable.
--exact   no entries other than the --record and --carries ones.

Exit status 0 when every check passes; 1 naming each failed check; 2 when a
tool is missing, fails, or the arguments are wrong.
"""

import json
import os
import subprocess
import sys
import tempfile

TAIL_OFFSET = 7312
TAIL_SIZE = 880
BLOCK_SIZE = 8192


def fnv1a(name):
    h = 0x811C9DC5
    for b in name.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def run_json(argv):
    done = subprocess.run(argv, capture_output=True, text=True)
    try:
        return done.returncode, json.loads(done.stdout), done.stderr
    except ValueError:
        print("check_tail.py: %s printed no JSON (exit %d):\n%s%s" %
              (" ".join(argv), done.returncode, done.stdout, done.stderr), file=sys.stderr)
        sys.exit(2)


def parse(vn_tail, path):
    code, parsed, err = run_json([sys.executable, vn_tail, "parse", path])
    if code != 0:
        print("check_tail.py: vn_tail.py parse %s failed (exit %d): %s" % (path, code, err), file=sys.stderr)
        sys.exit(2)
    return parsed


def main(argv):
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    check_save = os.path.join(tools, "check_save.py")
    vn_tail = os.path.join(tools, "vn_tail.py")
    for tool in (check_save, vn_tail):
        if not os.path.isfile(tool):
            print("check_tail.py: the tool %s is missing" % tool, file=sys.stderr)
            return 2

    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    block_path = argv[1]
    empty = False
    exact = False
    wanted = []  # (name, version, bytes)
    carried_files = []
    i = 2
    while i < len(argv):
        if argv[i] == "--empty":
            empty = True
            i += 1
        elif argv[i] == "--exact":
            exact = True
            i += 1
        elif argv[i] == "--carries" and i + 1 < len(argv):
            carried_files.append(argv[i + 1])
            i += 2
        elif argv[i] == "--record" and i + 3 < len(argv):
            wanted.append((argv[i + 1], int(argv[i + 2]), bytes.fromhex(argv[i + 3])))
            i += 4
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if empty == bool(wanted or carried_files):
        print("check_tail.py: give --empty, or --record and --carries", file=sys.stderr)
        return 2

    with open(block_path, "rb") as f:
        block = f.read()
    if len(block) != BLOCK_SIZE:
        print("check_tail.py: %s holds %d bytes, a block is %d" % (block_path, len(block), BLOCK_SIZE),
              file=sys.stderr)
        return 2
    tail = block[TAIL_OFFSET:TAIL_OFFSET + TAIL_SIZE]

    failures = []
    code, saved, err = run_json([sys.executable, check_save, block_path])
    if code != 0 or not saved.get("valid"):
        failures.append("check_save.py rejects the block: %s %s" % (saved.get("error"), saved.get("detail")))
    elif saved["modRegion"]["zero"] != empty:
        failures.append("check_save.py: modRegion zero is %s" % saved["modRegion"]["zero"])

    with tempfile.TemporaryDirectory() as scratch:
        tail_path = os.path.join(scratch, "tail.bin")
        with open(tail_path, "wb") as f:
            f.write(tail)
        parsed = parse(vn_tail, tail_path)
    carried = []
    for path in carried_files:
        model = parse(vn_tail, path)
        if model["result"] < 0:
            print("check_tail.py: vn_tail.py cannot read %s (result %d)" % (path, model["result"]), file=sys.stderr)
            return 2
        carried.extend(model["entries"])

    entries = parsed["entries"]
    info = parsed["info"]
    if empty:
        if any(tail):
            failures.append("the tail is not all zero")
        if parsed["result"] != 0 or entries:
            failures.append("vn_tail.py finds %s entries in an empty tail" % parsed["result"])
        if info != {"api": 0, "writer": 0, "damaged": 0, "lost": 0}:
            failures.append("vn_tail.py reads writer fields %s from an empty tail" % info)
    else:
        if tail[0:4] != b"VNMC":
            failures.append("the tail starts with %r, not VNMC" % tail[0:4])
        if parsed["result"] != len(entries) or parsed["result"] < 0:
            failures.append("vn_tail.py result %s with %d entries" % (parsed["result"], len(entries)))
        if info != {"api": 1, "writer": 1, "damaged": 0, "lost": 0}:
            failures.append("writer fields %s, not API 1, revision 1, intact" % info)
        ids = [e["id"] for e in entries]
        if ids != sorted(ids):
            failures.append("entries are not sorted by id: %s" % ids)
        by_id = {e["id"]: e for e in entries}
        for name, version, data in wanted:
            e = by_id.get(fnv1a(name))
            if e is None:
                failures.append("no entry for %s (id %08x)" % (name, fnv1a(name)))
                continue
            if e["version"] != version or e["size"] != len(data) or e["bytes"] != data.hex():
                failures.append("%s is v%d, %d bytes %s; expected v%d, %d bytes %s" %
                                (name, e["version"], e["size"], e["bytes"], version, len(data), data.hex()))
        for c in carried:
            e = by_id.get(c["id"])
            if e is None:
                failures.append("the carried entry %08x is gone" % c["id"])
            elif e != c:
                failures.append("the carried entry %08x changed: %s, was %s" % (c["id"], e, c))
        if exact and len(entries) != len(wanted) + len(carried):
            failures.append("%d entries, expected exactly %d" % (len(entries), len(wanted) + len(carried)))

    for f in failures:
        print("check_tail.py: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
