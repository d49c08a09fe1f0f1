#!/usr/bin/env python3
"""Writes a "VNMC" save tail (880 bytes) holding the records given, packed by
the independent model tools/vn_tail.py (zero window, writer API 1, revision 1).

    make_tail.py OUT [--record NAME VERSION HEX]...

Exit status 0 when written; 2 when the model is missing or the arguments or
records are wrong.
"""

import os
import sys


def main(argv):
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    if not os.path.isfile(os.path.join(tools, "vn_tail.py")):
        print("make_tail.py: the model %s is missing" % os.path.join(tools, "vn_tail.py"), file=sys.stderr)
        return 2
    sys.path.insert(0, tools)
    import vn_tail

    if len(argv) < 2 or (len(argv) - 2) % 4 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    records = []
    for i in range(2, len(argv), 4):
        if argv[i] != "--record":
            print(__doc__, file=sys.stderr)
            return 2
        records.append((argv[i + 1], int(argv[i + 2]), bytes.fromhex(argv[i + 3])))
    try:
        tail = vn_tail.pack(records)
    except ValueError as e:
        print("make_tail.py: %s" % e, file=sys.stderr)
        return 2
    with open(argv[1], "wb") as f:
        f.write(tail)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
