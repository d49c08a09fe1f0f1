#!/usr/bin/env python3
"""Checks that every function and variable has one definition where it counts.

  one_definition.py MANIFEST LINKMAPS [SOURCE_DIR]

MANIFEST is written by the test build, one item a line, fields separated by
tabs, lists by ';':
  lib      NAME  OBJECTS     the objects of a subsystem library
  fake     GROUP OBJECTS     the objects of a fake group in tests/fakes
  replaces GROUP FILES       the real source files that fake group replaces
  test     NAME  OBJECTS     a test binary's own objects

LINKMAPS is the folder where every program of the build leaves its linker map
(NAME.map): what the linker really took into it, objects named on the command
line and archive members pulled in alike.

Over the libraries as a whole it fails, naming each symbol, when
  - a stand-in (a weak least body in a *_standins file) and a real definition
    of one symbol both exist in the libraries: the stand-in row must go;
  - two library objects define one symbol;
  - a fake group defines a real function or variable of a file it does not
    replace as a whole, or a test's own source defines one: a test would run
    other code than the program.

And in every linked program (test binaries, drivers, thread-sanitizer and
fuzz-replay programs, benchmarks, the game itself), over every kind of
definition (strong, weak, inline and template, unique), when
  - a symbol is defined by more than one object the program links, except
    inline and template definitions met only by their like (one is emitted
    in each object that uses them), and a fake's definition taking over a
    library's weak stand-in;
  - an object of the program's own (not a library's, not a fake group's)
    defines a symbol that is real code or a stand-in of the libraries: a
    program that needs a neighbour's stand-in takes it from tests/fakes;
  - a fake links beside a source file its group replaces.
"""
import glob
import os
import re
import subprocess
import sys
from collections import defaultdict

STRONG = set("TDBRG S".replace(" ", ""))
OBJECT_SOURCE = re.compile(r"\.dir/(.+)\.o$")
# Sections a definition sits in when it is not an inline, template or other
# once-per-program (COMDAT) definition.
BASE_SECTIONS = {".text", ".data", ".bss", ".rodata", ".data.rel.ro", ".data.rel.local", ".data.rel",
                 ".tbss", ".tdata", ".rodata.str1.1", ".rodata.cst4", ".rodata.cst8", ".rodata.cst16",
                 "*COM*", ".text.startup", ".text.unlikely", ".text.hot", ".init_array", ".fini_array"}
IGNORED_PREFIXES = ("__odr_asan", "__asan", "__ubsan", "__sancov", "_GLOBAL_", "__tsan", "__dso_handle",
                    "DW.ref.", "__gxx_personality", "_fini", "_init")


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
        if name.startswith(IGNORED_PREFIXES):
            continue
        result.append((path, kind, name))
    return result


def demangle(names):
    names = sorted(set(names))
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


class Definition:
    __slots__ = ("binding", "section", "size", "name")

    def __init__(self, binding, section, size, name):
        self.binding, self.section, self.size, self.name = binding, section, size, name

    @property
    def once_per_program(self):
        """An inline or template definition: every object that uses it emits one."""
        return self.binding == "u" or (self.section not in BASE_SECTIONS and
                                       not self.section.startswith((".rodata.str", ".rodata.cst")))


SYMBOL_LINE = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t([0-9a-f]+) (?:\.hidden |\.protected |\.internal )?(\S+)$")


class ObjectTable:
    """The global definitions of objects and archive members, read once each."""

    def __init__(self):
        self.table = {}  # path or "archive(member#n)" -> [Definition]
        self.members = {}  # archive -> {member name: [keys in archive order]}

    def _read(self, path):
        out = subprocess.run(["objdump", "-t", path], capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("objdump failed on %s: %s" % (path, out.stderr.strip()))
        current = path
        per_member = defaultdict(list)
        result = defaultdict(list)
        archive = False
        for line in out.stdout.splitlines():
            if line.startswith("In archive "):
                archive = True
                continue
            if archive and line.endswith("file format elf64-x86-64") and ":" in line:
                member = line.split(":", 1)[0]
                current = "%s(%s#%d)" % (path, member, len(per_member[member]))
                per_member[member].append(current)
                result[current] = []
                continue
            m = SYMBOL_LINE.match(line)
            if not m:
                continue
            flags, section, size, name = m.groups()
            # The first column is l(ocal), g(lobal), u(nique) or blank; the
            # second w for a weak symbol.
            binding = "w" if flags[1] == "w" else flags[0]
            if section == "*UND*" or binding not in "gwu" or name.startswith(IGNORED_PREFIXES):
                continue
            result[current].append(Definition(binding, section, int(size, 16), name))
        return result, per_member

    def archive_member(self, archive, member, index=0):
        if archive not in self.members:
            result, per_member = self._read(archive)
            self.table.update(result)
            self.members[archive] = per_member
        keys = self.members[archive].get(member, [])
        return keys[index] if index < len(keys) else None

    def object(self, path):
        if path not in self.table:
            result, _ = self._read(path)
            self.table[path] = result.get(path, [])
        return path


FAKE_SOURCE = re.compile(r"^tests/fakes/(\w+)_fake\.cpp$")
MEMBER_LINE = re.compile(r"^(\S+\.a)\(([^)]+)\)")


def linked_inputs(map_path, build_dir):
    """(archive or None, path or member) of every project object the map's program links."""
    inputs = []
    in_members = False
    with open(map_path, encoding="utf-8", errors="replace") as fh:
        for line in fh:
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and (line.startswith("Merging program properties") or
                               line.startswith("As-needed library") or line.startswith("Discarded input") or
                               line.startswith("Memory Configuration")):
                in_members = False
            if in_members:
                m = MEMBER_LINE.match(line)
                if m:
                    archive = os.path.normpath(os.path.join(build_dir, m.group(1)))
                    if archive.startswith(build_dir + os.sep):
                        inputs.append((archive, m.group(2)))
                continue
            if line.startswith("LOAD ") and line.rstrip().endswith(".o"):
                path = os.path.normpath(os.path.join(build_dir, line[5:].strip()))
                if path.startswith(build_dir + os.sep):
                    inputs.append((None, path))
    return inputs


def object_source(path, build_dir, source_dir):
    """The project source an object of the build was compiled from, relative to the source tree."""
    rel = os.path.relpath(path, build_dir)
    if rel.startswith("tests/fuzz/obj/") and rel.endswith(".o"):
        # The fuzzing programs' objects, compiled by clang beside the build:
        # their path below obj/ is their source's.
        return rel[len("tests/fuzz/obj/"):-2]
    m = re.search(r"^(.*)/CMakeFiles/[^/]+\.dir/(.+)\.o$", path)
    if not m:
        return None
    mirror = os.path.relpath(m.group(1), build_dir)
    rel = m.group(2).replace("__/", "../")
    source = os.path.normpath(os.path.join(mirror, rel))
    if source.startswith(".."):
        return None
    return source if os.path.exists(os.path.join(source_dir, source)) else None


def check_programs(linkmaps, build_dir, source_dir, libs, fakes, replaces, strong, standin):
    """The per-program problems, over what each program's linker really took."""
    problems = []
    table = ObjectTable()
    lib_sources = {}
    for objects in libs.values():
        for obj in objects:
            lib_sources[os.path.basename(obj)] = lib_sources.get(os.path.basename(obj), set()) | {source_of(obj)}
    real = set(strong)
    # Stand-ins are the weak least bodies of *_standins files, not the inline
    # library code those files also emit.
    standins = set()
    for objects in libs.values():
        for obj in objects:
            if source_of(obj).endswith("_standins.cpp"):
                for d in table.table[table.object(obj)]:
                    if d.binding == "w" and not d.once_per_program:
                        standins.add(d.name)
    programs = 0
    for map_path in sorted(glob.glob(os.path.join(linkmaps, "*.map"))):
        program = os.path.basename(map_path)[:-4]
        programs += 1
        entries = []  # (key, kind, source)
        counts = defaultdict(int)
        for archive, item in linked_inputs(map_path, build_dir):
            if archive:
                index = counts[(archive, item)]
                counts[(archive, item)] += 1
                key = table.archive_member(archive, item, index)
                if key is None:
                    continue
                sources = lib_sources.get(item, {item})
                source = sorted(sources)[0] if len(sources) == 1 else "%s (%s)" % (item, os.path.basename(archive))
                if os.path.basename(archive).startswith(("libvn_", "liblumo_")) or archive.endswith("_game.a"):
                    entries.append((key, "lib", source))
                else:
                    entries.append((key, "own", source))
                continue
            key = table.object(item)
            source = object_source(item, build_dir, source_dir) or os.path.relpath(item, build_dir)
            if FAKE_SOURCE.match(source):
                kind = "fake"
            elif source.startswith(("src/", "lumo/", "mods/", "generated/")) or "/generated/" in source:
                kind = "lib"
            else:
                kind = "own"
            entries.append((key, kind, source))

        linked_sources = {source for _, _, source in entries}
        for key, kind, source in entries:
            if kind != "fake":
                continue
            group = FAKE_SOURCE.match(source).group(1)
            for f in replaces.get(group, []):
                if f in linked_sources:
                    problems.append((program, "links the fake group '%s' beside %s, which the group replaces" %
                                     (group, f)))

        by_name = defaultdict(list)
        for key, kind, source in entries:
            for d in table.table.get(key, []):
                by_name[d.name].append((d, kind, source))
        for name, defs in by_name.items():
            # Inline and template definitions are emitted once in every object
            # that uses them and the linker keeps one; the sanitizers' checks
            # make their sizes differ from object to object, so only their
            # meeting a definition of another kind is a fault.
            if len(defs) > 1 and not all(d.once_per_program for d, _, _ in defs):
                takers = [x for x in defs if not (x[0].binding == "w" and not x[0].once_per_program and
                                                  x[2].endswith("_standins.cpp"))]
                overridden = len(takers) < len(defs)
                if not (overridden and len(takers) == 1 and takers[0][1] == "fake"):
                    problems.append((name, "is defined %d times in program %s: %s" % (
                        len(defs), program,
                        ", ".join("%s (%s %s)" % (s, k, "inline" if d.once_per_program else
                                                  "weak" if d.binding == "w" else "strong")
                                  for d, k, s in defs))))
            for d, kind, source in defs:
                if kind == "own" and (name in real or name in standins):
                    what = "real code" if name in real else "a stand-in"
                    problems.append((name, "is defined by %s of program %s but is %s of the libraries (%s): "
                                           "take it from a fake group in tests/fakes" %
                                     (source, program, what, ", ".join(strong.get(name) or standin.get(name)))))
    return problems, programs


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    manifest, linkmaps = sys.argv[1], sys.argv[2]
    build_dir = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(manifest)), ".."))
    source_dir = (os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else
                  os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
    libs, fakes, replaces, tests = {}, {}, {}, {}
    with open(manifest, encoding="utf-8") as fh:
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

    program_problems, programs = check_programs(linkmaps, build_dir, source_dir, libs, fakes, replaces, strong,
                                                standin)
    problems.extend(program_problems)
    seen = set()
    unique = []
    for p in problems:
        if p not in seen:
            seen.add(p)
            unique.append(p)
    readable = demangle(name for name, _ in unique)
    for name, text in unique:
        print("%s %s" % (readable.get(name, name), text))
    checked = sum(len(v) for v in libs.values())
    print("%d library objects, %d fake groups, %d linked programs checked; %d problems" %
          (checked, len(fakes), programs, len(unique)))
    if programs == 0:
        print("no linker maps in %s: every program is linked with -Map there" % linkmaps)
        return 1
    return 1 if unique else 0


if __name__ == "__main__":
    sys.exit(main())
