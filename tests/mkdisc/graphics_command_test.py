#!/usr/bin/env python3
"""End to end: the harness's "graphics" command on the hidden GPU window.

  graphics_command_test.py PROGRAM WORKDIR DISPLAY_FILE

Runs the program on the demo disc's ISO form with --headless-gpu and a
control point. At the control point "graphics 1 1 0" asks for geometry
correction and antialiasing on and model filtering off: the state line 8
vertical blanks later shows exactly those in its "graphics". The same values
again change nothing: the next state line's "graphics" is the same. Then
"quit" ends the run with status 0.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import display_run_setup  # noqa: E402

CONTROL_AT = 40
FRAME_LIMIT = 400


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", DISPLAY=display)
    env.pop("LUMO_HEADLESS", None)
    command = [program, "--headless-gpu", "--disc", base + ".iso", "--geometry-correction", "0",
               "--antialiasing", "0", "--model-filtering", "1", "--control-at", str(CONTROL_AT),
               "--frame-limit", str(FRAME_LIMIT)]
    child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    stops = []
    for line in child.stdout:
        if not line.startswith("{"):
            continue
        state = json.loads(line)
        if state.get("event") != "control":
            continue
        stops.append(state)
        child.stdin.write("quit\n" if len(stops) == 3 else "graphics 1 1 0\n")
        child.stdin.flush()
        if len(stops) == 3:
            break
    err = child.stderr.read()
    status = child.wait(timeout=300)
    if status != 0:
        raise SystemExit("the program stopped with %d:\n%s" % (status, err[-3000:]))
    if len(stops) != 3:
        raise SystemExit("%d control points, expected 3:\n%s" % (len(stops), err[-3000:]))
    picked = [{k: s["graphics"][k] for k in ("geometry", "antialiasing", "filtering")} for s in stops]
    if [s["vblanks"] for s in stops] != [CONTROL_AT, CONTROL_AT + 8, CONTROL_AT + 16]:
        raise SystemExit("control points at %s" % [s["vblanks"] for s in stops])
    if picked[0] != {"geometry": 0, "antialiasing": 0, "filtering": 1}:
        raise SystemExit("the run starts with %s, not the switches' values" % picked[0])
    if picked[1] != {"geometry": 1, "antialiasing": 1, "filtering": 0}:
        raise SystemExit("after graphics 1 1 0 the state line shows %s" % picked[1])
    if picked[2] != picked[1] or stops[2]["graphics"] != stops[1]["graphics"]:
        raise SystemExit("the same values again changed the picture: %s, then %s" % (stops[1]["graphics"],
                                                                                   stops[2]["graphics"]))
    print("graphics 1 1 0 sets the three options the state line shows; the same values again change nothing")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
