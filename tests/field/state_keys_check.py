#!/usr/bin/env python3
"""Checks one harness state line read from standard input.

The line must be one compact JSON object (no spaces, one line feed at the
end), and every object in it must have its keys in the order listed in
tools/harness/state_keys.txt; keys marked there with "?" may be absent.
Prints "ok" and exits 0, or prints the first fault and exits 1.

  state_keys_check.py [--keys FILE] < line
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KEYS = os.path.join(HERE, "..", "..", "tools", "harness", "state_keys.txt")


def read_keys(path):
    """path -> list of (key, optional) in order."""
    table = {}
    with open(path, encoding="utf-8") as fh:
        for at, line in enumerate(fh, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, keys = line.partition(":")
            if not sep:
                raise SystemExit("%s:%d: no colon" % (path, at))
            table[name.strip()] = [(k.rstrip("?"), k.endswith("?")) for k in keys.split()]
    return table


def pairs_no_duplicates(pairs):
    seen = set()
    for key, _ in pairs:
        if key in seen:
            raise ValueError("duplicate key %r" % key)
        seen.add(key)
    return dict(pairs)


def check_object(path, obj, table, faults):
    expected = table.get(path)
    if expected is None:
        faults.append("%s: an object with no key list" % path)
        return
    keys = list(obj.keys())
    at = 0
    for key in keys:
        while at < len(expected) and expected[at][0] != key:
            if not expected[at][1]:
                faults.append("%s: %r missing or out of order before %r" % (path, expected[at][0], key))
                return
            at += 1
        if at == len(expected):
            faults.append("%s: unexpected or misplaced key %r (keys %s)" % (path, key, keys))
            return
        at += 1
    for name, optional in expected[at:]:
        if not optional:
            faults.append("%s: %r missing at the end" % (path, name))
            return


def walk(path, value, table, faults):
    if isinstance(value, dict):
        check_object(path, value, table, faults)
        for key, child in value.items():
            walk(key if path == "top" else path + "." + key, child, table, faults)
    elif isinstance(value, list):
        item_path = path if path.endswith("[]") else path + "[]"
        for child in value:
            walk(item_path, child, table, faults)


def check(text, table):
    """The faults of one line (empty when it is sound)."""
    if not text.endswith("\n") or "\n" in text[:-1]:
        return ["not exactly one line ending in a line feed"]
    line = text[:-1]
    try:
        obj = json.loads(line, object_pairs_hook=pairs_no_duplicates)
    except ValueError as err:
        return ["not JSON: %s" % err]
    if not isinstance(obj, dict):
        return ["not a JSON object"]
    if json.dumps(obj, separators=(",", ":")) != line:
        return ["not compact JSON (spaces or other formatting)"]
    faults = []
    walk("top", obj, table, faults)
    return faults


def main(argv):
    keys = DEFAULT_KEYS
    if len(argv) == 3 and argv[1] == "--keys":
        keys = argv[2]
    elif len(argv) != 1:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    faults = check(sys.stdin.read(), read_keys(keys))
    if faults:
        for fault in faults:
            print(fault)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
