#!/usr/bin/env python3
"""End to end: the travel map's runs end the same on the GPU renderer as on
the software rasterizer.

  travel_map_gpu_test.py PROGRAM WORKDIR DISPLAY_FILE NEW_GAME_DRIVER

Builds the travel room sets' discs into WORKDIR and runs every run of
travel_map_runs.py (confirm twice to room 46, right and confirm twice to
room 374, the introductory flight, the soft-reset chord, a frame limit in
the map) headless on the
software rasterizer on the ISO and with "--headless-gpu" (LUMO_HEADLESS=gpu,
the OpenGL renderer on a hidden window) on the X display named in
DISPLAY_FILE, on ISO, BIN/CUE and CHD. Each GPU run must print the same
state lines as the software run, its drivers' checks must hold, and it must
end with the same state line.

The runs are about the map, not the title, which costs the GPU runs several
seconds each: every run but the soft-reset chord's (whose game restarts
through the title) is NEW_GAME_DRIVER, the program with the title's new-game
row taken at once, in both renderers alike.
"""
import concurrent.futures
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import travel_map_runs as runs  # noqa: E402
from headless_run import FORMS, build_disc, headless_env  # noqa: E402

WORKERS = 4
# The runs that go back to the title.
TITLE_RUNS = ("chord",)


def state_lines(out):
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    program, work, display_file, new_game = argv[1:]
    with open(display_file) as f:
        display = f.read().strip()
    shutil.rmtree(work, ignore_errors=True)
    discs = {rooms: build_disc(os.path.join(work, rooms), rooms) for rooms in {r.rooms for r in runs.RUNS.values()}}
    jobs = [(name, "--headless", FORMS[0]) for name in runs.RUNS]
    jobs += [(name, "--headless-gpu", form) for name in runs.RUNS for form in FORMS]

    def start(job):
        name, mode, form = job
        env = headless_env(work, "%s%s-%s" % (name, mode, form[1:]))
        env.pop("LUMO_HEADLESS")  # the mode switch sets it
        if mode == "--headless-gpu":
            env["DISPLAY"] = display
        title = name in TITLE_RUNS
        return runs.run(program if title else new_game, discs[runs.RUNS[name].rooms] + form, mode, env,
                        runs.RUNS[name], title=title)

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = dict(zip(jobs, pool.map(start, jobs)))
    failures = []
    for name in runs.RUNS:
        software = state_lines(results[(name, "--headless", FORMS[0])][1])
        for form in FORMS:
            driver, out = results[(name, "--headless-gpu", form)]
            where = "%s on the GPU, %s" % (name, form)
            failures += ["%s: %s" % (where, f) for f in runs.CHECKS[name](driver)]
            gpu = state_lines(out)
            if gpu[-1] != software[-1]:
                failures.append("%s: the last state line differs from the software run's:\n  software %s\n  gpu      %s"
                                % (where, runs.describe(software[-1]), runs.describe(gpu[-1])))
            differ = [k for k, (a, b) in enumerate(zip(software, gpu)) if a != b]
            if len(gpu) != len(software) or differ:
                at = differ[0] if differ else min(len(gpu), len(software))
                failures.append("%s: %d state lines against the software run's %d, first difference at line %d" % (
                    where, len(gpu), len(software), at))
        print("%s: the GPU runs end as the software run does: %s" % (name, runs.describe(software[-1])))
    if failures:
        raise SystemExit("\n".join(failures))
    print("every travel map run ends with the same state lines on the GPU renderer, on every form")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
