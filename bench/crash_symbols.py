#!/usr/bin/env python3
"""Writes an assembler file of COUNT tiny local functions, each with its own
function symbol, so that a program linking it carries that many more entries
in its symbol table without a compiler having to see them.

  crash_symbols.py COUNT OUT
"""
import os
import sys


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    count = int(argv[1])
    if count < 1:
        raise SystemExit("COUNT must be at least 1")
    lines = ["\t.text\n"]
    for k in range(count):
        name = "crash_bench_symbol_%06d" % k
        # A local function of one instruction, with its type and size, as a
        # compiler leaves a static function in the symbol table.
        lines.append("\t.type %s, @function\n%s:\n\tret\n\t.size %s, .-%s\n" % (name, name, name, name))
    lines.append('\t.section .note.GNU-stack,"",@progbits\n')
    temp = argv[2] + ".tmp"
    with open(temp, "w") as f:
        f.writelines(lines)
    os.replace(temp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
