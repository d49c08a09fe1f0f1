#!/usr/bin/env python3
"""The link check against small programs built here, laid out as the build lays
out its objects, archives and linker maps: each kind of second definition it
must name is named, and what is allowed passes."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "one_definition.py")

# Sources of a little tree: a library with a real function, a stand-in and an
# inline function; a fake group; and the programs' own sources.
LIBRARY = {
    "src/main/real.cpp": "int Real() { return 1; }\n"
                         "inline int Shared(int x) { return x + 1; }\n"
                         "int UsesShared(int x) { return Shared(x); }\n",
    "src/main/thing_standins.cpp": "__attribute__((weak)) int StandIn() { return 0; }\n",
}
FAKES = {"tests/fakes/thing_fake.cpp": "int StandIn() { return 7; }\n"}
REPLACES = {"thing": []}

CASES = [
    # (name, the program's own source, fake groups linked, expected words or None for a pass)
    ("a program's own copy of real code", "int Real() { return 2; }\nint main() { return Real(); }\n",
     [], "is defined by tests/prog/prog.cpp of program prog but is real code"),
    ("a program's own stand-in", "int StandIn() { return 3; }\nint main() { return StandIn(); }\n",
     [], "is defined by tests/prog/prog.cpp of program prog but is a stand-in"),
    ("a weak copy beside the real function",
     "__attribute__((weak)) int Real() { return 2; }\nint UsesShared(int);\n"
     "int main() { return Real() + UsesShared(1); }\n", [], "is defined 2 times in program prog"),
    ("an inline copy of a real function",
     "inline int Real() { return 5; }\nint UsesShared(int);\n"
     "int main() { return Real() + UsesShared(1); }\n", [], "is defined 2 times in program prog"),
    ("the same inline function", "inline int Shared(int x) { return x + 1; }\nint UsesShared(int);\n"
     "int main() { return Shared(2) + UsesShared(1); }\n", [], None),
    ("a fake taking over a stand-in", "int StandIn();\nint Real();\nint main() { return StandIn() + Real(); }\n",
     ["thing"], None),
]


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True)


def build_case(root, own, groups):
    src, build = os.path.join(root, "src"), os.path.join(root, "build")
    for rel, text in {**LIBRARY, **FAKES, "tests/prog/prog.cpp": own}.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write(text)
    objects = {}
    for rel in list(LIBRARY) + list(FAKES) + ["tests/prog/prog.cpp"]:
        if rel.startswith("tests/fakes/"):
            obj = os.path.join(build, "tests/CMakeFiles/fakes_thing.dir/fakes", os.path.basename(rel) + ".o")
        elif rel.startswith("tests/prog/"):
            obj = os.path.join(build, "tests/prog/CMakeFiles/prog.dir/prog.cpp.o")
        else:
            obj = os.path.join(build, "CMakeFiles/vn_lib.dir", rel + ".o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        run(["g++", "-O0", "-c", os.path.join(src, rel), "-o", obj], build)
        objects[rel] = obj
    lib_objects = [objects[r] for r in LIBRARY]
    run(["ar", "qc", "libvn_lib.a"] + lib_objects, build)
    os.makedirs(os.path.join(build, "linkmaps"), exist_ok=True)
    inputs = [os.path.relpath(objects["tests/prog/prog.cpp"], build)]
    if groups:
        inputs.append(os.path.relpath(objects["tests/fakes/thing_fake.cpp"], build))
    run(["g++", "-Wl,-Map=linkmaps/prog.map"] + inputs + ["libvn_lib.a", "-o", "tests/prog/prog"], build)
    os.makedirs(os.path.join(build, "tests"), exist_ok=True)
    with open(os.path.join(build, "tests", "one_definition.txt"), "w") as f:
        f.write("lib\tvn_lib\t%s\n" % ";".join(lib_objects))
        f.write("fake\tthing\t%s\n" % objects["tests/fakes/thing_fake.cpp"])
        f.write("replaces\tthing\t%s\n" % ";".join(REPLACES["thing"]))
        f.write("test\tprog\t%s\n" % objects["tests/prog/prog.cpp"])
    return subprocess.run([sys.executable, CHECK, os.path.join(build, "tests", "one_definition.txt"),
                           os.path.join(build, "linkmaps"), src], capture_output=True, text=True)


def main():
    failures = 0
    for name, own, groups, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="linkcheck-") as root:
            result = build_case(root, own, groups)
        text = result.stdout + result.stderr
        ok = (result.returncode == 0) if expected is None else (result.returncode == 1 and expected in text)
        print("%s: %s" % ("ok" if ok else "FAILED", name))
        if not ok:
            failures += 1
            print("  expected %s; the check said (exit %d):\n%s" %
                  ("a pass" if expected is None else repr(expected), result.returncode,
                   "".join("    " + line + "\n" for line in text.splitlines())))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
