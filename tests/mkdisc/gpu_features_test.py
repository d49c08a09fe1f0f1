#!/usr/bin/env python3
"""End to end: the GPU renderer's optional picture features on the demo disc.

  gpu_features_test.py PROGRAM WORKDIR DISPLAY_FILE

Runs the program on the demo disc with the hidden GPU window at internal
resolution 2 with the widescreen view and frame interpolation on, to its
frame limit: it must end with status 0 and the state line of the frame limit.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import after_title, display_run_setup, title_command  # noqa: E402

FRAME_LIMIT = 140


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", DISPLAY=display)
    env.pop("LUMO_HEADLESS", None)
    command = title_command([program, "--headless-gpu", "--internal-resolution", "2", "--widescreen", "1",
                             "--frame-interpolation", "1", "--disc", base + ".cue", "--frame-limit", str(FRAME_LIMIT)])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise SystemExit("the program stopped with %d:\n%s" % (out.returncode, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit or after_title(limit[-1], base + ".cue").get("vblanks") != FRAME_LIMIT:
        raise SystemExit("no state line at the frame limit:\n%s" % out.stdout[-2000:])
    print("the demo run ends at its frame limit with widescreen and interpolation at resolution 2")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
