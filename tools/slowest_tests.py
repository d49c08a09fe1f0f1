#!/usr/bin/env python3
"""Prints the slowest tests of a CTest run from its JUnit report, then how many
passed and failed.

  slowest_tests.py REPORT.xml [COUNT]
"""
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        print("slowest tests: no report (%s)" % e, file=sys.stderr)
        return 0
    cases = [(float(c.get("time", "0")), c.get("name", "?"), c.get("status", "")) for c in root.iter("testcase")]
    cases.sort(reverse=True)
    print("The %d slowest tests:" % min(count, len(cases)))
    for seconds, name, status in cases[:count]:
        print("  %8.1f s  %s%s" % (seconds, name, "" if status in ("run", "") else "  (%s)" % status))
    failed = sum(1 for _, _, status in cases if status == "fail")
    print("tests: %d passed, %d failed" % (len(cases) - failed, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
