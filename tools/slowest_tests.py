#!/usr/bin/env python3
"""Prints the slowest tests of a CTest run from its JUnit report, then how many
passed and failed.

  slowest_tests.py REPORT.xml [COUNT]
  slowest_tests.py REPORT.xml --costs FILE

With --costs it writes instead each test's time in CTest's cost-data form
(name, runs, seconds): `make test` gives a build tree without its own cost
data (a fresh clone) tests/ctest_costs.txt, so that CTest starts the longest
tests first and the short ones fill the cores at the end.
"""
import sys
import xml.etree.ElementTree as ET


def read_cases(path):
    root = ET.parse(path).getroot()
    return [(float(c.get("time", "0")), c.get("name", "?"), c.get("status", "")) for c in root.iter("testcase")]


def write_costs(cases, path):
    with open(path, "w") as out:
        for seconds, name, _ in sorted(cases, key=lambda c: c[1]):
            out.write("%s 1 %.2f\n" % (name, seconds))
        out.write("---\n")


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[1] == "--costs":
        write_costs(read_cases(args[0]), args[2])
        return 0
    if len(args) not in (1, 2):
        raise SystemExit(__doc__)
    count = int(args[1]) if len(args) == 2 else 10
    try:
        cases = read_cases(args[0])
    except (OSError, ET.ParseError) as e:
        print("slowest tests: no report (%s)" % e, file=sys.stderr)
        return 0
    cases.sort(reverse=True)
    print("The %d slowest tests:" % min(count, len(cases)))
    for seconds, name, status in cases[:count]:
        print("  %8.1f s  %s%s" % (seconds, name, "" if status in ("run", "") else "  (%s)" % status))
    failed = sum(1 for _, _, status in cases if status == "fail")
    print("tests: %d passed, %d failed" % (len(cases) - failed, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
