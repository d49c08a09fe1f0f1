#!/usr/bin/env python3
"""End to end: the GPU renderer on a hidden window runs the demo disc as the
software rasterizer does.

  headless_gpu_test.py PROGRAM WORKDIR DISPLAY_FILE

Builds the demo disc into WORKDIR and runs the program on it twice with the
same frame limit and a video-memory dump: once with "--headless" (software
rasterizer) and once with "--headless-gpu" on the X display named in
DISPLAY_FILE. The state line at the frame limit must be the same, and so must
the two dumps, which the program reads back from each backend's video memory.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import display_run_setup, title_command  # noqa: E402

FRAME_LIMIT = 140


def run(program, disc, mode, dump, display):
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video")
    env.pop("LUMO_HEADLESS", None)
    if display:
        env["DISPLAY"] = display
    command = title_command([program, mode, "--disc", disc, "--frame-limit", str(FRAME_LIMIT), "--dump-vram", dump])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise SystemExit("%s %s stopped with %d:\n%s" % (program, mode, out.returncode, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit:
        raise SystemExit("%s: no state line at the frame limit:\n%s" % (mode, out.stdout))
    return limit[-1]


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    dumps = {mode: os.path.join(work, "vram%s.bin" % mode) for mode in ("--headless", "--headless-gpu")}
    software = run(program, base + ".cue", "--headless", dumps["--headless"], None)
    gpu = run(program, base + ".cue", "--headless-gpu", dumps["--headless-gpu"], display)
    failures = []
    if software != gpu:
        failures.append("state lines differ:\n  software %s\n  gpu      %s" % (json.dumps(software), json.dumps(gpu)))
    with open(dumps["--headless"], "rb") as a, open(dumps["--headless-gpu"], "rb") as b:
        sa, sb = a.read(), b.read()
    if len(sa) != 1024 * 512 * 2 or sa != sb:
        differing = sum(1 for i in range(0, min(len(sa), len(sb)), 2) if sa[i:i + 2] != sb[i:i + 2])
        failures.append("video-memory dumps differ (%d and %d bytes, %d pixels differ)" % (len(sa), len(sb),
                                                                                           differing))
    if failures:
        raise SystemExit("\n".join(failures))
    print("both backends end the demo run with the same state line and video memory")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
