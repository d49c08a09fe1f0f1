#!/usr/bin/env python3
"""Checks that every function and variable has one definition where it counts.

  one_definition.py MANIFEST

MANIFEST is written by the test build, one item a line, fields separated by
tabs, lists by ';':
  lib      NAME  OBJECTS     the objects of a subsystem library
  fake     GROUP OBJECTS     the objects of a fake group in tests/fakes
  replaces GROUP FILES       the real source files that fake group replaces
  test     NAME  OBJECTS     a test binary's own objects

It fails, naming each symbol, when
  - a stand-in (a weak least body in a *_standins file) and a real definition
    of one symbol both exist in the libraries: the stand-in row must go;
  - two library objects define one symbol;
  - a fake group defines a real function or variable of a file it does not
    replace as a whole, or a test's own source defines one: a test would run
    other code than the program.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

STRONG = set("TDBRG S".replace(" ", ""))
OBJECT_SOURCE = re.compile(r"\.dir/(.+)\.o$")


def source_of(obj):
    m = OBJECT_SOURCE.search(obj)
    return os.path.normpath(m.group(1)) if m else obj


def definitions(objects):
    """(object, type, mangled name) of every global definition."""
    if not objects:
        return []
    out = subprocess.run(["nm", "-A", "--defined-only", *objects], check=True, capture_output=True,
                         text=True).stdout
    result = []
    for line in out.splitlines():
        # "path: address type name" (no address for absolute symbols).
        path, _, rest = line.partition(": ")
        if not rest:
            path, _, rest = line.partition(":")
        fields = rest.split()
        if len(fields) < 2:
            continue
        kind, name = fields[-2], fields[-1]
        if name.startswith(("__odr_asan", "__asan", "__ubsan", "__sancov", "_GLOBAL_")):
            continue
        result.append((path, kind, name))
    return result


def demangle(names):
    names = sorted(set(names))
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    libs, fakes, replaces, tests = {}, {}, {}, {}
    with open(sys.argv[1], encoding="utf-8") as fh:
        for line in fh:
            line = line.rstrip("\n")
            if not line:
                continue
            kind, name, items = (line.split("\t") + [""])[:3]
            values = [v for v in items.split(";") if v]
            {"lib": libs, "fake": fakes, "replaces": replaces, "test": tests}[kind][name] = values

    strong = defaultdict(list)  # name -> [source]
    standin = defaultdict(list)
    for objects in libs.values():
        for path, kind, name in definitions(objects):
            source = source_of(path)
            if kind in STRONG:
                strong[name].append(source)
            elif kind in ("W", "V") and source.endswith("_standins.cpp"):
                standin[name].append(source)

    problems = []
    for name, places in sorted(standin.items()):
        if name in strong:
            problems.append((name, "has a stand-in in %s and a real definition in %s" %
                             (", ".join(places), ", ".join(strong[name]))))
    for name, places in sorted(strong.items()):
        if len(places) > 1:
            problems.append((name, "is defined in %s" % " and ".join(places)))
    for group, objects in sorted(fakes.items()):
        replaced = set(replaces.get(group, []))
        for _, kind, name in definitions(objects):
            if kind not in STRONG or name not in strong:
                continue
            outside = [s for s in strong[name] if s not in replaced]
            if outside:
                problems.append((name, "is faked by the group '%s' but is real code in %s, which the group "
                                       "does not replace whole" % (group, ", ".join(outside))))
    for test, objects in sorted(tests.items()):
        for path, kind, name in definitions(objects):
            if kind in STRONG and name in strong:
                problems.append((name, "is defined by the test source %s of %s and is real code in %s" %
                                 (source_of(path), test, ", ".join(strong[name]))))

    readable = demangle(name for name, _ in problems)
    for name, text in problems:
        print("%s %s" % (readable.get(name, name), text))
    checked = sum(len(v) for v in libs.values())
    print("%d library objects, %d fake groups, %d test binaries checked; %d problems" %
          (checked, len(fakes), len(tests), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
