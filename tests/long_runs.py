"""How many cases a long randomised run takes. VN_LONG_RUNS decides for every
such run: unset, each takes its quick count (what the test build runs, a few
seconds each); "full" takes the full counts (`make soak`); a number takes that
many cases."""
import os
import sys


def cases(quick, full):
    value = os.environ.get("VN_LONG_RUNS", "")
    if not value:
        return min(quick, full)
    if value == "full":
        return full
    if value.isdigit() and 0 < int(value) <= 1_000_000_000:
        return int(value)
    print('VN_LONG_RUNS=%s is neither "full" nor a count of cases: taking %d' % (value, min(quick, full)),
          file=sys.stderr)
    return min(quick, full)
