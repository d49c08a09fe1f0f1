#!/usr/bin/env python3
"""The link check against small programs built here, laid out as the build lays
out its objects, archives and linker maps: each kind of second definition it
must name is named, and what is allowed passes."""
import os
import subprocess
import sys
import tempfile
from collections import namedtuple

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "one_definition.py")

# Sources of a little tree: a library with a real function, a stand-in, an
# inline function from a header and a class with inline virtual functions; a
# fake group; and the programs' own sources. Everything is compiled with
# debug information, as the test build is.
LIBRARY = {
    "src/main/shared.h": "inline int Shared(int x) { return x + 1; }\n"
                         "struct Shape { virtual int Sides() { return 3; } virtual ~Shape() {} };\n",
    "src/main/real.cpp": "#include \"shared.h\"\n"
                         "int Real() { return 1; }\n"
                         "int UsesShared(int x) { return Shared(x); }\n"
                         "int UsesShape() { Shape s; Shape* p = &s; return p->Sides(); }\n",
    "src/main/thing_standins.cpp": "__attribute__((weak)) int StandIn() { return 0; }\n",
}
FAKES = {"tests/fakes/thing_fake.cpp": "int StandIn() { return 7; }\n"}
REPLACES = {"thing": []}
# A library whose hook is a weak body outside the stand-in files.
WEAK_HOOK = {"src/main/hooks.cpp": "__attribute__((weak)) int Hook() { return 0; }\n"
                                   "int CallHook() { return Hook(); }\n"}

# A case: the program's own source, the fake groups it links, the words the
# check must say (None for a pass), library sources added, and whether the
# library's objects were compiled in another checkout of the tree (the
# compiler cache hands such objects over: their paths are relative to a build
# folder that is not this one), compiler options added, and the program's
# source it is rebuilt from once the check has passed on the first (the
# check's second answer is the one that counts).
Case = namedtuple("Case", "name own groups expected library elsewhere flags then",
                  defaults=((), None, {}, False, (), None))
SAME_HEADER = ("#include \"shared.h\"\nint UsesShared(int);\nint UsesShape();\n"
               "int main() { Shape s; return Shared(2) + UsesShared(1) + UsesShape() + s.Sides(); }\n")

CASES = [
    Case("a program's own copy of real code", "int Real() { return 2; }\nint main() { return Real(); }\n",
         expected="is defined by tests/prog/prog.cpp of program prog but is real code"),
    Case("a program's own stand-in", "int StandIn() { return 3; }\nint main() { return StandIn(); }\n",
         expected="is defined by tests/prog/prog.cpp of program prog but is a stand-in"),
    Case("a weak copy beside the real function",
         "__attribute__((weak)) int Real() { return 2; }\nint UsesShared(int);\n"
         "int main() { return Real() + UsesShared(1); }\n", expected="is defined 2 times in program prog"),
    # The fuzzing programs put each function in a section of its own: a
    # strong function there is still no inline one.
    Case("a weak copy beside the real function, each in a section of its own",
         "__attribute__((weak)) int Real() { return 2; }\nint UsesShared(int);\n"
         "int main() { return Real() + UsesShared(1); }\n", expected="is defined 2 times in program prog",
         flags=("-ffunction-sections", "-fdata-sections")),
    Case("an inline copy of a real function",
         "inline int Real() { return 5; }\nint UsesShared(int);\n"
         "int main() { return Real() + UsesShared(1); }\n", expected="is defined 2 times in program prog"),
    Case("the same inline function from the same header", SAME_HEADER),
    Case("the same inline function, the library compiled in another checkout", SAME_HEADER, elsewhere=True),
    Case("a fake taking over a stand-in", "int StandIn();\nint Real();\nint main() { return StandIn() + Real(); }\n",
         groups=["thing"]),
    # The linker keeps one copy of an inline function: the library's
    # UsesShared would run this body.
    Case("an inline function redefined with another body",
         "inline int Shared(int x) { return x + 2; }\nint UsesShared(int);\n"
         "int main() { return Shared(2) + UsesShared(1); }\n",
         expected="Shared(int) is defined by tests/prog/prog.cpp at tests/prog/prog.cpp:1 and by the library's "
                  "src/main/real.cpp at src/main/shared.h:1"),
    Case("an inline function redefined, the debug information compressed",
         "inline int Shared(int x) { return x + 2; }\nint UsesShared(int);\n"
         "int main() { return Shared(2) + UsesShared(1); }\n", flags=("-gz",),
         expected="Shared(int) is defined by tests/prog/prog.cpp at tests/prog/prog.cpp:1 and by the library's "
                  "src/main/real.cpp at src/main/shared.h:1"),
    # The places read are kept between runs, but not for an object rebuilt
    # since.
    Case("an inline function redefined in a rebuilt object", SAME_HEADER,
         then="inline int Shared(int x) { return x + 2; }\nint UsesShared(int);\n"
              "int main() { return Shared(2) + UsesShared(1); }\n",
         expected="Shared(int) is defined by tests/prog/prog.cpp at tests/prog/prog.cpp:1"),
    # The same for a vtable, which the debug information does not describe:
    # the library's Shape would call this class's Edges for its Sides.
    Case("a class of the library's name with other virtual functions",
         "struct Shape { virtual int Edges() { return 4; } virtual ~Shape() {} };\nint UsesShape();\n"
         "int main() { Shape s; Shape* p = &s; return p->Edges() + UsesShape(); }\n",
         expected="vtable for Shape has other contents in tests/prog/prog.cpp than in the library's "
                  "src/main/real.cpp"),
    # A strong definition quietly takes over a weak body that is not a
    # listed stand-in.
    Case("a strong definition over a weak body outside the stand-in files",
         "int Hook() { return 5; }\nint CallHook();\nint main() { return CallHook(); }\n",
         expected="Hook() is a weak definition in src/main/hooks.cpp", library=WEAK_HOOK),
    Case("a weak definition in a program's own source",
         "__attribute__((weak)) int Extra() { return 1; }\nint main() { return Extra(); }\n",
         expected="Extra() is a weak definition in tests/prog/prog.cpp"),
]


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True)


def write_tree(src, files):
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write(text)


def build_case(root, case):
    src, build = os.path.join(root, "src"), os.path.join(root, "build")
    library = {**LIBRARY, **case.library}
    write_tree(src, {**library, **FAKES, "tests/prog/prog.cpp": case.own})
    if case.elsewhere:
        write_tree(os.path.join(root, "other", "src"), library)
        os.makedirs(os.path.join(root, "other", "build"))
    sources = [r for r in list(library) + list(FAKES) + ["tests/prog/prog.cpp"] if r.endswith(".cpp")]
    objects = {}

    def compile_source(rel):
        if rel.startswith("tests/fakes/"):
            obj = os.path.join(build, "tests/CMakeFiles/fakes_thing.dir/fakes", os.path.basename(rel) + ".o")
        elif rel.startswith("tests/prog/"):
            obj = os.path.join(build, "tests/prog/CMakeFiles/prog.dir/prog.cpp.o")
        else:
            obj = os.path.join(build, "CMakeFiles/vn_lib.dir", rel + ".o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        # Paths relative to the build folder, as the compiler cache writes them.
        cwd = os.path.join(root, "other", "build") if case.elsewhere and rel in library else build
        run(["g++", "-O0", "-g", *case.flags, "-I", "../src/src/main", "-c", os.path.join("../src", rel), "-o", obj],
            cwd)
        objects[rel] = obj

    def link():
        inputs = [os.path.relpath(objects["tests/prog/prog.cpp"], build)]
        if case.groups:
            inputs.append(os.path.relpath(objects["tests/fakes/thing_fake.cpp"], build))
        run(["g++", "-Wl,-Map=linkmaps/prog.map"] + inputs + ["libvn_lib.a", "-o", "tests/prog/prog"], build)

    def check():
        return subprocess.run([sys.executable, CHECK, os.path.join(build, "tests", "one_definition.txt"),
                               os.path.join(build, "linkmaps"), src], capture_output=True, text=True)

    for rel in sources:
        compile_source(rel)
    lib_objects = [objects[r] for r in library if r.endswith(".cpp")]
    run(["ar", "qc", "libvn_lib.a"] + lib_objects, build)
    os.makedirs(os.path.join(build, "linkmaps"), exist_ok=True)
    link()
    os.makedirs(os.path.join(build, "tests"), exist_ok=True)
    with open(os.path.join(build, "tests", "one_definition.txt"), "w") as f:
        f.write("lib\tvn_lib\t%s\n" % ";".join(lib_objects))
        f.write("fake\tthing\t%s\n" % objects["tests/fakes/thing_fake.cpp"])
        f.write("replaces\tthing\t%s\n" % ";".join(REPLACES["thing"]))
        f.write("test\tprog\t%s\n" % objects["tests/prog/prog.cpp"])
    result = check()
    if case.then is None or result.returncode != 0:
        return result
    write_tree(src, {"tests/prog/prog.cpp": case.then})
    compile_source("tests/prog/prog.cpp")
    link()
    return check()


def main():
    failures = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix="linkcheck-") as root:
            result = build_case(root, case)
        text = result.stdout + result.stderr
        expected = case.expected
        ok = (result.returncode == 0) if expected is None else (result.returncode == 1 and expected in text)
        print("%s: %s" % ("ok" if ok else "FAILED", case.name))
        if not ok:
            failures += 1
            print("  expected %s; the check said (exit %d):\n%s" %
                  ("a pass" if expected is None else repr(expected), result.returncode,
                   "".join("    " + line + "\n" for line in text.splitlines())))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
