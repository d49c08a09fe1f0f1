#!/usr/bin/env python3
"""Companion files end to end, on the corridor disc (its first room has the player standing in it).

  ext_save_test.py PROGRAM WORKDIR DRIVER

- The program (PROGRAM) with --test-save-after in a fresh configuration home
  (no mod runs), on the demo disc and on the corridor disc, writes the card
  and no companion folder: nothing asks for one.
- The companion-file test program (DRIVER "run", the same program with a
  Junk wallet mod and an outfits mod that buys the coat for 10 Junk at the
  first free field frame), with the same switches and its mods on, writes
  the card and its first companion file: a file of the layout's header,
  generation 1, the save's name, the sections "test/wardrobe" (the coat,
  bought once) and "vn_host/transactions" (the coat's receipt), CRCs good;
  the card's mod tail links exactly that file; the save's commit promoted the
  coat into the outfits profile.
- A second process (DRIVER "load") with the profile removed loads the save:
  both sections come back (the wardrobe holds the coat, 90 Junk), the
  receipt is promoted into the profile at the load and none is pending.
- With one byte of the companion file flipped the load is refused: the game's
  record, the wallet and the wardrobe stay as the fresh process had them and
  the profile gains nothing.
- The test program's run with one file call of its save failing (the
  companion file's write: the block is refused; the card's write or its move
  into place: the save fails) ends with status 2 and leaves no card, no
  companion file and no coat: the save was abandoned, and the companion file
  written for it went with it.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc, title_command  # noqa: E402
import ext_runs as ext  # noqa: E402

SAVE_AFTER = 200  # vertical blanks after the title: the player is free on the field by then
FRAME_LIMIT = 260


def save_run(command, home, status=0, disc=None, **env):
    """A run of `command` (program and switches) with the test save on `disc`
    (the corridor disc unless given); it must end with `status` (then the
    completed process)."""
    full = title_command(command + ["--headless", "--disc", disc or DISC, "--frame-limit", str(FRAME_LIMIT),
                                    "--test-save-after", str(SAVE_AFTER)])
    run = subprocess.run(full, env=ext.env_for(home, **env), capture_output=True, text=True, timeout=300)
    if status != 0:
        if run.returncode != status:
            raise SystemExit("%s ended with %d, not %d:\n%s" % (command[0], run.returncode, status, run.stderr[-3000:]))
        return run
    if run.returncode != 0 or "Test save: wrote" not in run.stderr:
        raise SystemExit("%s ended with %d without a written test save:\n%s" % (command[0], run.returncode,
                                                                             run.stderr[-3000:]))
    return run


def main(argv):
    global DISC
    if len(argv) != 4:
        raise SystemExit(__doc__)
    program, work, driver = argv[1:]
    for tool in (program, driver):
        if not os.access(tool, os.X_OK):
            raise SystemExit("no program at %s" % tool)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    DISC = build_disc(work, ext.ROOMS) + ".iso"
    failures = []

    # The program itself, on the demo disc and on the corridor disc: no mod
    # asks for a companion file.
    demo_work = os.path.join(work, "demo")
    os.makedirs(demo_work)
    demo = build_disc(demo_work, "demo") + ".iso"
    for name, disc in (("demo", demo), ("corridor", DISC)):
        home = ext.make_home(work, "program-" + name, mods_on=False)
        save_run([program], home, disc=disc)
        card = os.path.join(ext.card_folder(home), ext.SLOT_A)
        if not os.path.exists(card):
            failures.append("the program's test save on the %s disc wrote no card" % name)
        if os.path.exists(ext.ext_folder(home)):
            failures.append("the program's test save on the %s disc made a companion folder: %r" % (
                name, os.listdir(ext.ext_folder(home))))

    # The test program: the coat bought before the save.
    home = logged_home = ext.make_home(work, "driver")
    log_path = os.path.join(work, "driver.calls")
    save_run([driver, "run"], home, VN_FILE_CALL_LOG=log_path)
    with open(log_path) as f:
        log = [l.rstrip("\n") for l in f]
    card_path = os.path.join(ext.card_folder(home), ext.SLOT_A)
    card = ext.read(card_path)
    why = ext.check_block(card_path)
    if why:
        failures.append("the test program's card: %s" % why)
    files = sorted(os.listdir(ext.ext_folder(home))) if os.path.isdir(ext.ext_folder(home)) else []
    if files != [ext.ext_name(1)]:
        raise SystemExit("\n".join(failures + ["the companion folder holds %r, not generation 1 alone" % files]))
    companion_path = os.path.join(ext.ext_folder(home), ext.ext_name(1))
    companion = ext.read(companion_path)
    try:
        parsed = ext.parse_vnx(companion)
    except ValueError as e:
        raise SystemExit("\n".join(failures + ["the companion file does not read: %s" % e]))
    keys = [s["key"] for s in parsed["sections"]]
    if (parsed["generation"], parsed["name"], parsed["previous"], keys) != (1, ext.SLOT_A, 0, ext.EXT_SECTIONS):
        failures.append("the companion file holds generation %d of %r (previous %d), sections %r" % (
            parsed["generation"], parsed["name"], parsed["previous"], keys))
    sections = {s["key"]: s for s in parsed["sections"]}
    if "test/wardrobe" in sections and ext.wardrobe(sections["test/wardrobe"]["data"].hex()) != (ext.COAT, 1):
        failures.append("the wardrobe section holds %r" % ext.wardrobe(sections["test/wardrobe"]["data"].hex()))
    receipts = sections.get("vn_host/transactions", {"data": b""})["data"]
    if len(receipts) != 1408 or receipts[:13] != b"test/outfits\0" or receipts[48:57] != b"vn1/coat\0" or \
            receipts[112] != 1:
        failures.append("the transactions section holds no receipt for the coat: %r" % receipts[:116])
    link = ext.link_of(card)
    if link != (1, len(companion), parsed["crc"], 2):
        failures.append("the card links %r, not the companion file (1, %d, %#x, 2)" % (link, len(companion),
                                                                                        parsed["crc"]))
    if ext.profile_owned(home) != 1:
        failures.append("the committed save did not promote the coat into the profile")

    # A second process restores both sections and promotes the receipt.
    os.remove(os.path.join(home, ext.PROFILE))
    state, _, _ = ext.load(driver, DISC, home)
    expected = {"card": ext.SLOT_A, "loaded": 1, "junk": ext.JUNK_START - ext.COAT_PRICE, "owned": 1, "pending": 0,
                "wardrobe_available": 1}
    got = {k: state[k] for k in expected}
    if got != expected or ext.wardrobe(state["wardrobe"]) != (ext.COAT, 1):
        failures.append("the load gave %r, not %r with the coat in the wardrobe" % (state, expected))

    # One flipped byte in the companion file refuses the load.
    os.remove(os.path.join(home, ext.PROFILE))
    damaged = bytearray(companion)
    damaged[len(damaged) // 2] ^= 0x01
    with open(companion_path, "wb") as f:
        f.write(bytes(damaged))
    state, _, _ = ext.load(driver, DISC, home)
    expected = {"card": ext.SLOT_A, "loaded": 0, "junk": ext.JUNK_START, "owned": 0, "pending": 0,
                "wardrobe_available": 0, "record_changed": 0}
    got = {k: state[k] for k in expected}
    if got != expected or ext.wardrobe(state["wardrobe"]) != ("", 0):
        failures.append("the load of a damaged companion file gave %r, not %r" % (state, expected))
    if os.path.exists(os.path.join(home, ext.PROFILE)):
        failures.append("the refused load wrote the profile")

    failures += failed_saves(driver, work, log, logged_home)
    if failures:
        raise SystemExit("\n".join(failures))
    return 0


def failed_saves(driver, work, log, logged_home):
    """The same run with one file call of its save failing: a refused block
    (the companion file cannot be written) or a card that cannot be written
    or moved into place ends the run with status 2 and its line, and leaves
    no card, no companion file (the one already written for it is removed when
    the save is abandoned) and no coat in the profile. `log` is the call log
    of the save in `logged_home`."""
    card_temp = os.path.join("memory-cards", "bu00", "." + ext.SLOT_A + ".tmp")
    companion_temp = os.path.join("memory-cards", "bu00", ".vn-ext", ext.ext_name(1) + ".tmp.")
    cases = [  # (what fails, the call's log line starts with, the outcome printed)
        ("the companion file's write", "write ", companion_temp, "refused"),
        ("the card's write", "write ", card_temp, "failed to write"),
        ("the card's move into place", "rename ", card_temp, "failed to write"),
    ]
    failures = []
    for what, verb, path, outcome in cases:
        home = ext.make_home(work, "fail")
        calls = [k for k, line in enumerate(log, 1) if line.startswith(verb + os.path.join(logged_home, path))]
        if not calls:
            failures.append("%s: the run never calls it" % what)
            continue
        run = save_run([driver, "run"], home, status=2, VN_FAIL_FILE_CALL=calls[0])
        if "Test save: %s " % outcome not in run.stderr:
            failures.append("%s failing: the run did not say %r:\n%s" % (what, outcome, run.stderr[-2000:]))
        left = sorted(os.listdir(ext.card_folder(home)))
        companions = sorted(os.listdir(ext.ext_folder(home))) if os.path.isdir(ext.ext_folder(home)) else []
        if left not in ([], [".vn-ext"]) or companions or ext.profile_owned(home):
            failures.append("%s failing left the card folder %r, the companion folder %r and the coat owned %d" % (
                what, left, companions, ext.profile_owned(home)))
    return failures


if __name__ == "__main__":
    sys.exit(main(sys.argv))
