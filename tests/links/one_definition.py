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

Over every object of the build it fails when
  - a weak definition (__attribute__((weak)), #pragma weak) sits anywhere but
    in a *_standins.cpp file: a weak body is a stand-in, and a strong
    definition anywhere would take it over unseen. (Inline functions,
    template instances, vtables and other vague-linkage definitions are weak
    too, but sit in COMDAT groups; they are not weak definitions here.)

And in every linked program (test binaries, drivers, thread-sanitizer and
fuzz-replay programs, benchmarks, the game itself), over every kind of
definition (strong, weak, inline and template, unique), when
  - a symbol is defined by more than one object the program links, except
    inline and template definitions met only by their like (one is emitted
    in each object that uses them), and a fake's definition taking over a
    library's weak stand-in;
  - an inline or template definition (any COMDAT one: functions, variables,
    vtables, typeinfo) of the program's own objects or of a fake differs from
    the library's copy: declared at another place (file and line, from the
    debug information), or, for data the debug information does not
    describe, with other contents. The linker keeps one copy of the group,
    so the library would run the test's body;
  - an object of the program's own (not a library's, not a fake group's)
    defines a symbol that is real code or a stand-in of the libraries: a
    program that needs a neighbour's stand-in takes it from tests/fakes;
  - a fake links beside a source file its group replaces.

The places are read in parallel and kept per object in a cache beside the
manifest (one_definition.places), so that a rerun reads the debug
information of changed objects only.
"""
import concurrent.futures
import glob
import hashlib
import os
import pickle
import re
import struct
import subprocess
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elf_objects  # noqa: E402

OBJECT_SOURCE = re.compile(r"\.dir/(.+)\.o$")
IGNORED_PREFIXES = ("__odr_asan", "__asan", "__ubsan", "__sancov", "_GLOBAL_", "__tsan", "__dso_handle",
                    "DW.ref.", "__gxx_personality", "_fini", "_init")


def _reader_version():
    """The cache holds what this code read: a change to it reads afresh."""
    digest = hashlib.sha1()
    for module in (__file__, elf_objects.__file__):
        with open(module, "rb") as fh:
            digest.update(fh.read())
    return digest.hexdigest()


CACHE_VERSION = _reader_version()


def source_of(obj):
    m = OBJECT_SOURCE.search(obj)
    return os.path.normpath(m.group(1)) if m else obj


def demangle(names):
    names = sorted(set(names))
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


class Definition:
    __slots__ = ("binding", "comdat", "name")

    def __init__(self, binding, comdat, name):
        self.binding, self.comdat, self.name = binding, comdat, name

    @property
    def once_per_program(self):
        """An inline or template definition: every object that uses it emits one."""
        return self.comdat or self.binding == "u"

    @property
    def strong(self):
        return self.binding == "g" and not self.comdat

    @property
    def explicit_weak(self):
        """A weak definition written as one, not a vague-linkage one."""
        return self.binding == "w" and not self.comdat


BINDINGS = {elf_objects.STB_GLOBAL: "g", elf_objects.STB_WEAK: "w", elf_objects.STB_GNU_UNIQUE: "u"}


def global_definitions(obj):
    out = []
    for name, bind, _, shndx, _, _ in obj.global_rows():
        binding = BINDINGS.get(bind)
        if binding is None or name.startswith(IGNORED_PREFIXES):
            continue
        out.append(Definition(binding, obj.in_comdat(shndx), name))
    return out


class ObjectTable:
    """The global definitions of objects and archive members, read once each."""

    def __init__(self):
        self.table = {}  # path or "archive(member#n)" -> [Definition]
        self.members = {}  # archive -> {member name: [keys in archive order]}

    def archive_member(self, archive, member, index=0):
        if archive not in self.members:
            buf, index_rows = elf_objects.archive_index(archive)
            per_member = defaultdict(list)
            for name, offset, size in index_rows:
                key = "%s(%s#%d)" % (archive, name, len(per_member[name]))
                per_member[name].append((key, offset, size))
            self.members[archive] = (buf, per_member)
        buf, per_member = self.members[archive]
        rows = per_member.get(member, [])
        if index >= len(rows):
            return None
        key, offset, size = rows[index]
        if key not in self.table:
            obj = elf_objects.archive_member(buf, archive, member, offset, size)
            self.table[key] = global_definitions(obj) if obj is not None else []
        return key

    def object(self, path):
        if path not in self.table:
            try:
                obj = elf_objects.ElfObject(elf_objects.read_file(path), label=path)
            except (OSError, elf_objects.FormatError) as e:
                raise SystemExit("cannot read %s: %s" % (path, e))
            self.table[path] = global_definitions(obj)
        return path

    def definitions(self, objects):
        """(object, Definition) of every global definition of the objects."""
        return [(path, d) for path in objects for d in self.table[self.object(path)]]


FAKE_SOURCE = re.compile(r"^tests/fakes/(\w+)_fake\.cpp$")
MEMBER_LINE = re.compile(r"^(\S+\.a)\(([^)]+)\)")


def linked_inputs(map_path, build_dir):
    """(archive or None, path or member) of every project object the map's program links."""
    inputs = []
    with open(map_path, encoding="utf-8", errors="replace") as fh:
        text = fh.read()
    # The archive members pulled in are listed first; the objects named on
    # the command line come as LOAD lines at the head of the memory map (the
    # discarded sections between the two and the map after are not read).
    if text.startswith("Archive member included"):
        end = len(text)
        for heading in ("\nMerging program properties", "\nAs-needed library", "\nDiscarded input",
                        "\nMemory Configuration"):
            at = text.find(heading)
            if 0 <= at < end:
                end = at
        for line in text[:end].splitlines():
            m = MEMBER_LINE.match(line)
            if m:
                archive = os.path.normpath(os.path.join(build_dir, m.group(1)))
                if archive.startswith(build_dir + os.sep):
                    inputs.append((archive, m.group(2)))
    at = text.find("\nLinker script and memory map\n")
    while at >= 0:
        start = at + 1
        at = text.find("\n", start)
        line = text[start:at if at >= 0 else None]
        if line.startswith("Linker script"):
            continue
        if line.startswith("LOAD "):
            line = line.rstrip()
            if line.endswith(".o"):
                path = os.path.normpath(os.path.join(build_dir, line[5:].strip()))
                if path.startswith(build_dir + os.sep):
                    inputs.append((None, path))
        elif line.strip() and not line.startswith(("START GROUP", "END GROUP")):
            break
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


# ------------------------------------------------------------- COMDAT places

def _split_key(key):
    """(file, member name or None, member index) of a table key."""
    m = re.match(r"^(.*\.a)\((.*)#(\d+)\)$", key)
    if m:
        return m.group(1), m.group(2), int(m.group(3))
    return key, None, 0


def _stamp(path):
    st = os.stat(path)
    return (st.st_size, st.st_mtime_ns)


def read_places(job):
    """For one file (an object, or an archive and some of its members): the
    place of each wanted symbol's definition, {key: {name: result}}, where a
    result is ("place", file, line, comp_dir), ("content", digest) for data
    the debug information does not describe, ("error", text) when the file
    cannot be read, or None."""
    path, wanted = job
    objects = {}
    try:
        if path.endswith(".a"):
            buf, rows = elf_objects.archive_index(path)
            counts = defaultdict(int)
            for name, offset, size in rows:
                key = "%s(%s#%d)" % (path, name, counts[name])
                counts[name] += 1
                if key in wanted:
                    objects[key] = elf_objects.archive_member(buf, path, name, offset, size)
        else:
            objects[path] = elf_objects.ElfObject(elf_objects.read_file(path), label=path)
    except (OSError, elf_objects.FormatError) as e:
        return {key: {name: ("error", str(e)) for name in names} for key, names in wanted.items()}
    out = {}
    for key, names in wanted.items():
        obj = objects.get(key)
        result = out[key] = {name: None for name in names}
        if obj is None:
            continue
        try:
            at = {}
            symbols = {}
            for s in obj.global_symbols():
                if s.name in result:
                    at.setdefault((s.shndx, s.value), []).append(s.name)
                    symbols[s.name] = s
            places = elf_objects.Dwarf(obj).places(set(at))
            for address, names_there in at.items():
                place = places.get(address)
                for name in names_there:
                    if place is not None:
                        result[name] = ("place",) + place
                    elif symbols[name].type != elf_objects.STT_FUNC:
                        digest = hashlib.sha1(repr(obj.content(symbols[name])).encode()).hexdigest()
                        result[name] = ("content", digest)
        except (elf_objects.FormatError, IndexError, ValueError, struct.error) as e:
            # A damaged or unexpected object fails the check by name rather
            # than leaving its definitions unchecked.
            text = str(e) or type(e).__name__
            out[key] = {name: ("error", text) for name in names}
    return out


class PlaceCache:
    """Places per object file, kept while the file is unchanged."""

    def __init__(self, path):
        self.path = path
        self.entries = {}
        try:
            with open(path, "rb") as fh:
                version, entries = pickle.load(fh)
            if version == CACHE_VERSION:
                self.entries = entries
        except (OSError, EOFError, pickle.UnpicklingError, ValueError, TypeError, AttributeError):
            pass
        self.changed = False
        self.used = set()

    def lookup(self, file, stamp, key, names):
        self.used.add(file)
        entry = self.entries.get(file)
        if entry is None or entry[0] != stamp:
            return None
        known = entry[1].get(key, {})
        if all(n in known for n in names):
            return {n: known[n] for n in names}
        return None

    def store(self, file, stamp, results):
        self.used.add(file)
        entry = self.entries.get(file)
        if entry is None or entry[0] != stamp:
            entry = self.entries[file] = (stamp, {})
        for key, values in results.items():
            entry[1].setdefault(key, {}).update(values)
        self.changed = True

    def save(self):
        # Objects no program links any more are forgotten.
        stale = set(self.entries) - self.used
        if not self.changed and not stale:
            return
        for file in stale:
            del self.entries[file]
        tmp = "%s.%d.tmp" % (self.path, os.getpid())
        try:
            with open(tmp, "wb") as fh:
                pickle.dump((CACHE_VERSION, self.entries), fh, protocol=pickle.HIGHEST_PROTOCOL)
            os.replace(tmp, self.path)
        except OSError:
            pass


def find_places(requests, cache):
    """{key: {name: result}} for the requested {key: set of names}."""
    by_file = defaultdict(dict)
    for key, names in requests.items():
        file, _, _ = _split_key(key)
        by_file[file][key] = names
    results, jobs = {}, []
    for file, wanted in by_file.items():
        stamp = _stamp(file)
        missing = {}
        for key, names in wanted.items():
            hit = cache.lookup(file, stamp, key, names)
            if hit is None:
                missing[key] = sorted(names)
            else:
                results[key] = hit
        if missing:
            jobs.append((os.path.getsize(file), file, stamp, missing))
    jobs.sort(reverse=True)  # the largest first, for an even spread over the workers
    if jobs:
        workers = min(len(jobs), len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else
                      (os.cpu_count() or 1))
        if workers > 1:
            with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
                done = list(pool.map(read_places, [(file, missing) for _, file, _, missing in jobs]))
        else:
            done = [read_places((file, missing)) for _, file, _, missing in jobs]
        for (_, file, stamp, _), found in zip(jobs, done):
            cache.store(file, stamp, found)
            results.update(found)
    return results


def expected_cwd(comp_dir, build_dir):
    """The folder of this build an object was compiled in. The compiler
    cache may hand over an object compiled in another checkout's build (its
    paths are kept relative to the checkout), whose recorded folder is that
    checkout's: the same folder of this build is taken instead."""
    if comp_dir == build_dir or comp_dir.startswith(build_dir + os.sep) or not os.path.isabs(comp_dir):
        return comp_dir
    parts = comp_dir.strip(os.sep).split(os.sep)
    for i in range(1, len(parts) + 1):
        tail = os.path.join(build_dir, *parts[i:])
        if os.path.isdir(tail):
            return tail
    return comp_dir


def place_name(result, build_dir, source_dir):
    """(path, line) of a place result, the path relative to the source tree when in it."""
    _, path, line, comp_dir = result
    if comp_dir and path.startswith(comp_dir.rstrip(os.sep) + os.sep):
        path = os.path.join(expected_cwd(comp_dir, build_dir), os.path.relpath(path, comp_dir))
    path = os.path.normpath(path)
    if path.startswith(source_dir + os.sep):
        path = os.path.relpath(path, source_dir)
    return path, line


def comdat_problems(collisions, table_sources, cache, build_dir, source_dir):
    """The COMDAT definitions of programs' own objects and fakes that differ
    from the library's copy. collisions: [(program, name, own key, lib key)]."""
    requests = defaultdict(set)
    for _, name, own, lib in collisions:
        requests[own].add(name)
        requests[lib].add(name)
    found = find_places(requests, cache)
    differing = defaultdict(list)  # (name, own source, own place, lib source, lib place) -> [program]
    unreadable = {}
    uncompared = 0
    for program, name, own, lib in collisions:
        a, b = found.get(own, {}).get(name), found.get(lib, {}).get(name)
        for key, r in ((own, a), (lib, b)):
            if r is not None and r[0] == "error":
                unreadable[key] = r[1]
        if a is None or b is None or a[0] != b[0]:
            uncompared += a is None or b is None
            continue
        if a[0] == "place":
            pa, pb = place_name(a, build_dir, source_dir), place_name(b, build_dir, source_dir)
            if pa != pb:
                differing[(name, table_sources[own], "%s:%d" % pa, table_sources[lib], "%s:%d" % pb)].append(
                    program)
        elif a[0] == "content" and a[1] != b[1]:
            differing[(name, table_sources[own], None, table_sources[lib], None)].append(program)
    problems = []
    for key, text in sorted(unreadable.items()):
        problems.append((table_sources[key], "could not be read for the inline definitions it shares with the "
                                             "libraries: %s" % text))
    for (name, own_source, own_place, lib_source, lib_place), programs in sorted(differing.items()):
        where = ", ".join(sorted(programs)[:3]) + (" and %d more" % (len(programs) - 3) if len(programs) > 3 else "")
        if own_place:
            problems.append((name, "is defined by %s at %s and by the library's %s at %s, in program %s: the "
                                   "linker keeps one copy for the whole program, so the library's code would use "
                                   "the other definition" % (own_source, own_place, lib_source, lib_place, where)))
        else:
            problems.append((name, "has other contents in %s than in the library's %s, in program %s: the "
                                   "linker keeps one copy for the whole program" % (own_source, lib_source, where)))
    return problems, uncompared


def weak_problems(definitions_with_sources):
    """Weak definitions written as such outside the stand-in files."""
    problems = []
    for source, d in definitions_with_sources:
        if d.explicit_weak and not source.endswith("_standins.cpp"):
            problems.append((d.name, "is a weak definition in %s: weak bodies are stand-ins and live only in "
                                     "*_standins.cpp files (a strong definition anywhere would take this one "
                                     "over unseen)" % source))
    return problems


def check_programs(linkmaps, build_dir, source_dir, libs, table, replaces, strong, standin, cache, weak_checked):
    """The per-program problems, over what each program's linker really took."""
    problems = []
    lib_sources = {}
    lib_paths = {}
    for objects in libs.values():
        for obj in objects:
            base = os.path.basename(obj)
            lib_sources[base] = lib_sources.get(base, set()) | {source_of(obj)}
            lib_paths.setdefault(base, []).append(obj)
    real = set(strong)
    # Stand-ins are the weak least bodies of *_standins files, not the inline
    # library code those files also emit.
    standins = set()
    for objects in libs.values():
        for obj in objects:
            if source_of(obj).endswith("_standins.cpp"):
                for d in table.table[table.object(obj)]:
                    if d.explicit_weak:
                        standins.add(d.name)
    programs = 0
    collisions = []  # (program, name, own or fake key, library key)
    key_sources = {}
    for map_path in sorted(glob.glob(os.path.join(linkmaps, "*.map"))):
        program = os.path.basename(map_path)[:-4]
        programs += 1
        entries = []  # (key, kind, source)
        counts = defaultdict(int)
        for archive, item in linked_inputs(map_path, build_dir):
            if archive:
                index = counts[(archive, item)]
                counts[(archive, item)] += 1
                sources = lib_sources.get(item, {item})
                source = sorted(sources)[0] if len(sources) == 1 else "%s (%s)" % (item, os.path.basename(archive))
                library = os.path.basename(archive).startswith(("libvn_", "liblumo_")) or archive.endswith("_game.a")
                # A library member is read from the library's own object when
                # its name says which one it is (a program's archive of the
                # game holds copies of them).
                paths = lib_paths.get(item, []) if library else []
                key = table.object(paths[0]) if len(paths) == 1 else table.archive_member(archive, item, index)
                if key is not None:
                    entries.append((key, "lib" if library else "own", source))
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

        for key, _, source in entries:
            key_sources.setdefault(key, source)
            if key not in weak_checked:
                weak_checked.add(key)
                problems.extend(weak_problems((source, d) for d in table.table.get(key, [])))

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
                by_name[d.name].append((d, kind, source, key))
        for name, defs in by_name.items():
            # Inline and template definitions are emitted once in every object
            # that uses them and the linker keeps one; the sanitizers' checks
            # make their sizes differ from object to object, so their meeting
            # a definition of another kind is a fault, and among themselves
            # the copies of the program's own objects and fakes are compared
            # with the library's below.
            if len(defs) > 1 and not all(d.once_per_program for d, _, _, _ in defs):
                takers = [x for x in defs if not (x[0].explicit_weak and x[2].endswith("_standins.cpp"))]
                overridden = len(takers) < len(defs)
                if not (overridden and len(takers) == 1 and takers[0][1] == "fake"):
                    problems.append((name, "is defined %d times in program %s: %s" % (
                        len(defs), program,
                        ", ".join("%s (%s %s)" % (s, k, "inline" if d.once_per_program else
                                                  "weak" if d.binding == "w" else "strong")
                                  for d, k, s, _ in defs))))
            elif len(defs) > 1:
                library = sorted(key for d, kind, _, key in defs if kind == "lib")
                if library:
                    for d, kind, _, key in defs:
                        if kind != "lib":
                            collisions.append((program, name, key, library[0]))
            for d, kind, source, _ in defs:
                if kind == "own" and (name in real or name in standins):
                    what = "real code" if name in real else "a stand-in"
                    problems.append((name, "is defined by %s of program %s but is %s of the libraries (%s): "
                                           "take it from a fake group in tests/fakes" %
                                     (source, program, what, ", ".join(strong.get(name) or standin.get(name)))))
    comdat, uncompared = comdat_problems(collisions, key_sources, cache, build_dir, source_dir)
    problems.extend(comdat)
    if uncompared:
        # Without debug information (a build without -g) an inline function's
        # copies cannot be told apart; the test build always has it.
        print("note: %d inline definitions shared with the libraries could not be compared (no debug "
              "information for them)" % uncompared)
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

    table = ObjectTable()
    strong = defaultdict(list)  # name -> [source]
    standin = defaultdict(list)
    problems = []
    for objects in libs.values():
        for path, d in table.definitions(objects):
            source = source_of(path)
            if d.strong:
                strong[d.name].append(source)
            elif d.explicit_weak and source.endswith("_standins.cpp"):
                standin[d.name].append(source)
    weak_checked = set()
    for objects in list(libs.values()) + list(fakes.values()) + list(tests.values()):
        for path in objects:
            weak_checked.add(table.object(path))
            source = object_source(path, build_dir, source_dir) or source_of(path)
            problems.extend(weak_problems((source, d) for d in table.table[path]))

    for name, places in sorted(standin.items()):
        if name in strong:
            problems.append((name, "has a stand-in in %s and a real definition in %s" %
                             (", ".join(places), ", ".join(strong[name]))))
    for name, places in sorted(strong.items()):
        if len(places) > 1:
            problems.append((name, "is defined in %s" % " and ".join(places)))
    for group, objects in sorted(fakes.items()):
        replaced = set(replaces.get(group, []))
        for _, d in table.definitions(objects):
            if not d.strong or d.name not in strong:
                continue
            outside = [s for s in strong[d.name] if s not in replaced]
            if outside:
                problems.append((d.name, "is faked by the group '%s' but is real code in %s, which the group "
                                         "does not replace whole" % (group, ", ".join(outside))))
    for test, objects in sorted(tests.items()):
        for path, d in table.definitions(objects):
            if d.strong and d.name in strong:
                problems.append((d.name, "is defined by the test source %s of %s and is real code in %s" %
                                 (source_of(path), test, ", ".join(strong[d.name]))))

    cache = PlaceCache(os.path.join(os.path.dirname(os.path.abspath(manifest)), "one_definition.places"))
    program_problems, programs = check_programs(linkmaps, build_dir, source_dir, libs, table, replaces, strong,
                                                standin, cache, weak_checked)
    cache.save()
    problems.extend(program_problems)
    # One line for each problem, however many symbols it stands for (a
    # constructor's or destructor's variants read alike).
    readable = demangle(name for name, _ in problems)
    unique, seen = [], set()
    for name, text in problems:
        line = "%s %s" % (readable.get(name, name), text)
        if line not in seen:
            seen.add(line)
            unique.append(line)
    for line in unique:
        print(line)
    checked = sum(len(v) for v in libs.values())
    print("%d library objects, %d fake groups, %d linked programs checked; %d problems" %
          (checked, len(fakes), programs, len(unique)))
    if programs == 0:
        print("no linker maps in %s: every program is linked with -Map there" % linkmaps)
        return 1
    return 1 if unique else 0


if __name__ == "__main__":
    sys.exit(main())
