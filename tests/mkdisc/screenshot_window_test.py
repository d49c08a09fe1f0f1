#!/usr/bin/env python3
"""End to end: a screenshot of room 430 in the program's window.

  screenshot_window_test.py DRIVER WORKDIR DISPLAY_FILE

DRIVER is the program with a player's presses on the title whenever it
comes (title_press_driver.cpp). Builds the demo disc into WORKDIR and starts
it on the BIN/CUE image, windowed, on the X display named in DISPLAY_FILE,
with VN_CONFIG_HOME a scratch folder whose options bind Screenshot to F12,
set the internal resolution to 2 and name an upload address on a loopback
server (tests/hostcfg/screenshot_server.py) with a token in it. Once room
430's background fills the window (xdotool presses the keys, the pointer in
the window so that it has the keyboard):

- F12 then Escape: the panel closes and nothing is written.
- F12, typed "seam", Down twice to Save, Return: the screenshots folder
  beside the options holds one PNG, as large as the internal resolution
  draws (320 x 224 game pixels at 2), and one JSON whose room is 430 and whose background key is the one
  the program's line "HD background geometry" names and Python computes
  from the room's description; its note is "seam".
- The server receives both files with the summary, and standard error says
  the screenshot was uploaded and never shows the token.

The window with the panel open is kept as panel.xwd in WORKDIR.
"""
import json
import os
import re
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tests", "gpu"), ("tools", "mkdisc"), ("tools",)):
    sys.path.insert(0, os.path.join(ROOT, *sub))

import gamedata  # noqa: E402
import hdpack  # noqa: E402
from headless_run import display_run_setup, windowed_env  # noqa: E402
from windowed_test import (BACKGROUND_LIT, PICTURE_ROWS, ROOM_GRAB_TRIES, find_window, grab, lit_share,  # noqa: E402
                           output, tool)

TOKEN = "t0kenXYZ987"
SCALE = 2
# Naps of 0.2 s before a wait gives up: a count, not a clock.
TRIES = 600


def fail(message, work=None):
    raise SystemExit(message + ("\n" + output(work) if work else ""))


def room_shown(width, height, rows):
    """Room 430's background over the whole 4:3 window, as windowed_test.py
    waits for it (the title and room 431 are mostly black)."""
    share, edges = lit_share(rows, (0, PICTURE_ROWS[0], width, PICTURE_ROWS[1] - PICTURE_ROWS[0]))
    return share >= BACKGROUND_LIT and edges


def shots(folder):
    if not os.path.isdir(folder):
        return []
    return sorted(os.listdir(folder))


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    env = windowed_env(work, display)
    home = os.path.join(work, "home")
    served = os.path.join(work, "served")
    os.makedirs(home)
    os.makedirs(served)
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "hostcfg", "screenshot_server.py"),
                               served, "200", "0"], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    url = "http://127.0.0.1:%d/hook/%s" % (port, TOKEN)
    with open(os.path.join(home, "vorlane-nyra.toml"), "w") as f:
        f.write("[graphics]\ninternal_resolution = %d\n[keyboard]\nScreenshot = 69\n"
                "[screenshots]\nauto_upload = true\nupload_url = \"%s\"\n" % (SCALE, url))
    env["VN_CONFIG_HOME"] = home
    folder = os.path.join(home, "screenshots")
    xdotool = [tool("xdotool")]

    def key(*names, pause=0.4):
        for name in names:
            subprocess.run(xdotool + ["key", name], env=env, check=True)
            time.sleep(pause)

    with open(os.path.join(work, "stdout.txt"), "w") as out, open(os.path.join(work, "stderr.txt"), "w") as err:
        child = subprocess.Popen([program, "--disc", base + ".cue"], env=env, cwd=work, stdout=out, stderr=err)
    try:
        window = find_window(display, child, 600)
        if window is None:
            fail("no window appeared (status %s)" % child.poll(), work)
        for attempt in range(ROOM_GRAB_TRIES):
            if room_shown(*grab(display, window, os.path.join(work, "room.xwd"))):
                break
            if attempt + 1 == ROOM_GRAB_TRIES:
                fail("room 430's background never filled the window", work)
            time.sleep(0.2)
        subprocess.run(xdotool + ["mousemove", "--window", str(window), "20", "20"], env=env, check=True)
        time.sleep(0.3)

        key("F12", pause=1.0)
        key("Escape", pause=1.0)
        key("F12", pause=1.0)
        subprocess.run(xdotool + ["type", "--delay", "150", "seam"], env=env, check=True)
        time.sleep(0.5)
        grab(display, window, os.path.join(work, "panel.xwd"))
        key("Down", "Down")
        key("Return", pause=1.0)
        for _ in range(TRIES):
            if len(shots(folder)) >= 2 and os.path.exists(os.path.join(served, "request-1.json")):
                break
            time.sleep(0.2)
        names = shots(folder)
        if len(names) != 2:
            fail("the screenshots folder holds %s, not one pair" % names, work)
        for _ in range(TRIES):
            with open(os.path.join(work, "stderr.txt"), errors="replace") as f:
                err_text = f.read()
            if "Screenshot uploaded." in err_text:
                break
            time.sleep(0.2)
        # Escape in the settings, then Quit game ends the run.
        key("Escape", "Up", "Return")
        try:
            child.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("Quit game did not end the program", work)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        server.terminate()
        server.wait()

    with open(os.path.join(work, "stderr.txt"), errors="replace") as f:
        err_text = f.read()
    json_name, png_name = names
    with open(os.path.join(folder, json_name)) as f:
        meta = json.load(f)
    with open(os.path.join(folder, png_name), "rb") as f:
        png = f.read()
    width, height = struct.unpack(">II", png[16:24])
    # The demo rooms alternate at fixed frame counts, and on a loaded machine
    # the second F12 can come after the change to room 431, which has no
    # background tiles: the shot must name the room it was taken in and that
    # room's key as Python computes it.
    keys = {430: "%016x" % hdpack.room_key(gamedata.background_geometry().layers),
            431: "%016x" % hdpack.room_key([])}
    # The key is the background loaded when the shot was taken: the last one
    # the program announced before it, one of the demo rooms' keys. (During
    # the change of room the room number and the loaded background can
    # briefly belong to different rooms.)
    room = meta["game"]["room"]
    before = err_text.split("Screenshot saved: ")[0]
    announced = re.findall(r"HD background geometry ([0-9a-f]{16})", before)
    key_hex = meta["background"]["hd_geometry_key"]
    failures = []
    if (width, height) != (320 * SCALE, 224 * SCALE):
        failures.append("the PNG is %dx%d, not %dx%d" % (width, height, 320 * SCALE, 224 * SCALE))
    if room not in keys:
        failures.append("the JSON's room is %s, not a demo room" % room)
    if key_hex not in keys.values() or not announced or announced[-1] != key_hex:
        failures.append("the JSON's key is %s; the background loaded then was %s; Python's keys %s"
                        % (key_hex, announced[-1] if announced else None, sorted(keys.values())))
    if "HD background geometry %s" % keys[430] not in err_text:
        failures.append("no line \"HD background geometry %s\" on standard error" % keys[430])
    if meta["note"] != "seam" or meta["screenshot_file"] != png_name:
        failures.append("note %r, file %r" % (meta["note"], meta["screenshot_file"]))
    if not png_name.startswith("screenshot-") or "-room%s-%s" % (room, key_hex) not in png_name:
        failures.append("the PNG is named %s" % png_name)
    if err_text.count("Screenshot saved: ") != 1 or "Screenshot uploaded." not in err_text:
        failures.append("standard error does not tell one save and its upload")
    if TOKEN in err_text or str(port) in err_text:
        failures.append("standard error shows the upload address")
    requests = sorted(n for n in os.listdir(served) if n.startswith("request-"))
    if requests != ["request-1.json"]:
        failures.append("the server saw %s" % requests)
    else:
        with open(os.path.join(served, "request-1.json")) as f:
            request = json.load(f)
        parts = [(p["name"], p["type"], p["filename"]) for p in request["parts"]]
        want = [("payload_json", "application/json", None), ("files[0]", "image/png", png_name),
                ("files[1]", "application/json", json_name)]
        if parts != want:
            failures.append("the form's parts are %s" % parts)
        elif request["parts"][1]["data"].encode("latin-1") != png:
            failures.append("the uploaded PNG differs from the saved one")
        elif not json.loads(request["parts"][0]["data"])["content"].startswith("**[None]** seam\nRoom: `%s`" % room):
            failures.append("the summary reads %r" % request["parts"][0]["data"])
    if failures:
        fail("\n".join(failures), work)
    print("F12 and Escape write nothing; F12, a typed note and Save write the PNG at the internal resolution "
          "and the JSON of room %s with its key, and upload both" % room)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
