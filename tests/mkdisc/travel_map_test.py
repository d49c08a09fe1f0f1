#!/usr/bin/env python3
"""End to end: a room sends the game to the travel map, the pad picks a
destination and the map sends the game on to that room, on every disc form.

  travel_map_test.py PROGRAM WORKDIR

Builds the travel room sets' discs (tools/mkdisc --rooms travel, travel-open,
travel-intro) into WORKDIR and runs the headless program (LUMO_HEADLESS=1,
LUMO_AUDIO_CLOCK=video, a fresh configuration home per run) under the
drivers of travel_map_runs.py, on ISO, BIN/CUE and CHD and a second time on
the ISO, the runs side by side:
  - confirm: from room 431 (cursor on destination 7) the control stream's
    confirm starts the approach and does not leave; a second confirm leaves
    15 map frames later for room 46 (m0046i): through the end sequence's
    wait (word 1 = 999, the field's 224-line display) into the room, whose
    one actor the next state line holds;
  - right: every destination enabled, the pad schedule's right, confirm and
    confirm reach room 374 (m0374i) the same way;
  - intro: story word 74 = 128 plays the introductory flight with its four
    captions; after its 1200 ticks the state shows 0xA80650C8;
  - chord: L1, L2, R1, R2, select and start held leave the map at once,
    without the end sequence: the title is asked for with word 1 = the map's
    code, and the game restarts through the title and room 431 into the map;
  - limit: the frame limit alone ends a run inside the map.
Inside the map the harness keeps stopping where asked: the state lines show
m0000i, word 1 as the room set it and a 240-line display of the draw slot's
buffer. Every run's standard output is the same on the three forms and in
the second run.
"""
import concurrent.futures
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import travel_map_runs as runs  # noqa: E402
from headless_run import FORMS, build_disc, headless_env, program_run_setup  # noqa: E402

WORKERS = 4


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    discs = {}
    for rooms in sorted({r.rooms for r in runs.RUNS.values()}):
        discs[rooms] = build_disc(os.path.join(work, rooms), rooms)
    jobs = [(name, form, take) for name in runs.RUNS for form in FORMS for take in (1, 2)
            if take == 1 or form == FORMS[0]]

    def start(job):
        name, form, take = job
        label = "%s-%s-%d" % (name, form[1:], take)
        env = headless_env(work, label)
        return runs.run(program, discs[runs.RUNS[name].rooms] + form, "--headless", env, runs.RUNS[name])

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = dict(zip(jobs, pool.map(start, jobs)))
    failures = []
    for name in runs.RUNS:
        driver, out = results[(name, FORMS[0], 1)]
        failures += ["%s: %s" % (name, f) for f in runs.CHECKS[name](driver)]
        for job in jobs:
            if job[0] == name and job != (name, FORMS[0], 1) and results[job][1] != out:
                failures.append("%s: the standard output on %s (run %d) differs from %s's first run's" % (
                    name, job[1], job[2], FORMS[0]))
        print("%s: %d stops, the map entered at vertical blank %s, the last stop %s" % (
            name, len(driver.stops), driver.entered, runs.describe(driver.stops[-1])))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the travel map runs reach their rooms, the flight's end and the restart, the same on every form "
          "and in two runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
