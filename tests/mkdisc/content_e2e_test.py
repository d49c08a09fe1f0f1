#!/usr/bin/env python3
"""The host's content services end to end, on the corridor disc's CHD form
(its first room has the player standing in it).

  content_e2e_test.py WORKDIR DRIVER

- The test program (DRIVER "run": the game and the mod host with a test mod
  that registers the item "probe/gun" while it starts and grants it at the
  first free field frame) with --test-save-after: the grant succeeds as
  instance 1; the last state line's inventory holds the code 256 + its
  equipment record in the first bag slot that was free, and that record is
  the item the definition describes; the card's companion file holds the
  instance ledger ("vn_host/content", read by tools/vn_defs.py): one
  instance of "probe/gun", active, in that record, with the record's
  fingerprint, stamped over the card's equipment records.
- A second process (DRIVER "load") loads the card and inspects instance 1:
  active, in the same record, under its key.
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

from headless_run import build_disc, title_command  # noqa: E402
import ext_runs as ext  # noqa: E402
import vn_defs  # noqa: E402

SAVE_AFTER = 200
FRAME_LIMIT = 260
CARD_EQUIPMENT = 256 + 204  # the save record's equipment records in the card block


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    work, driver = argv[1:]
    if not os.access(driver, os.X_OK):
        raise SystemExit("no program at %s" % driver)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disc = build_disc(work, ext.ROOMS) + ".chd"
    home = ext.make_home(work, "content")
    command = title_command([driver, "run", "--headless", "--disc", disc, "--frame-limit", str(FRAME_LIMIT),
                             "--test-save-after", str(SAVE_AFTER)])
    run = subprocess.run(command, env=ext.env_for(home), capture_output=True, text=True, timeout=300)
    if run.returncode != 0 or "Test save: wrote" not in run.stderr:
        raise SystemExit("the run ended with %d without a written test save:\n%s%s" % (
            run.returncode, run.stdout[-2000:], run.stderr[-3000:]))
    lines = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
    failures = []
    grants = [l for l in lines if l.get("event") == "content_grant"]
    if len(grants) != 1 or grants[0]["result"] != 0 or grants[0]["id"] != 1:
        raise SystemExit("the grant: %r\n%s" % (grants, run.stderr[-3000:]))
    pool = grants[0]["pool"]
    states = [l for l in lines if "inventory" in l]
    if not states:
        raise SystemExit("no state line with the inventory:\n%s" % run.stdout[-2000:])
    inventory = states[-1]["inventory"]
    slots = inventory["slots"]
    code = 256 + pool
    if code not in slots:
        failures.append("the bag %r does not hold the granted code %d" % (slots, code))
    else:
        at = slots.index(code)
        # The first free slot at the grant: every slot before it holds an
        # item (the new game's bag, with the firearm taken out of it before).
        if any(s == 0 for s in slots[:at]):
            failures.append("the granted code %d is in bag slot %d, after a free one: %r" % (code, at, slots))
    records = bytes.fromhex(inventory["equipment_records"])
    record = records[32 * pool:32 * pool + 32]
    # The definition's fields over base item 1.
    want = {1: 4, 2: 1, 3: 0, 6: 1, 7: 12, 8: 3, 9: 6, 20: 1, 21: 1 * 32 + 2}
    wrong = {at: record[at] for at, v in want.items() if record[at] != v}
    if record[0] == 0 or wrong or record[14:16] != b"\x05\x00":
        failures.append("the granted record %s differs at %r" % (record.hex(), wrong))

    card = ext.read(os.path.join(ext.card_folder(home), ext.SLOT_A))
    files = sorted(os.listdir(ext.ext_folder(home))) if os.path.isdir(ext.ext_folder(home)) else []
    if files != [ext.ext_name(1)]:
        raise SystemExit("\n".join(failures + ["the companion folder holds %r" % files]))
    data = vn_defs.read_companion_section(os.path.join(ext.ext_folder(home), files[0]), "vn_host/content")
    ledger = vn_defs.parse_ledger(data) if data is not None else None
    if not ledger or "invalid" in ledger:
        raise SystemExit("\n".join(failures + ["the companion file holds no ledger: %r" % ledger]))
    equipment = card[CARD_EQUIPMENT:CARD_EQUIPMENT + 4096]
    saved = equipment[32 * pool:32 * pool + 32]
    expect = {"next_id": 2, "dict": [{"key": "probe/gun", "revision": 1, "kind": 1}],
              "instances": [{"id": 1, "dict": 0, "pool": pool, "state": 1, "flags": 0,
                             "fingerprint": vn_defs.fingerprint(saved)}],
              "effects": [], "stamp": vn_defs.stamp(equipment), "reserved": 0}
    if ledger != expect:
        failures.append("the ledger %r, not %r" % (ledger, expect))
    if saved != record:
        failures.append("the card's record %s is not the granted one %s" % (saved.hex(), record.hex()))

    load = subprocess.run([driver, "load", disc], env=ext.env_for(home), capture_output=True, text=True, timeout=120)
    loaded = [json.loads(l) for l in load.stdout.splitlines() if l.startswith('{"event":"content_load"')]
    if load.returncode != 0 or not loaded:
        failures.append("the load failed (%d):\n%s%s" % (load.returncode, load.stdout[-2000:], load.stderr[-3000:]))
    elif loaded[0] != {"event": "content_load", "loaded": 1, "result": 0, "state": 1, "pool": pool,
                       "key": "probe/gun"}:
        failures.append("the loaded instance: %r\n%s" % (loaded[0], load.stderr[-2000:]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("content services end to end: granted in record %d, saved, loaded back active" % pool)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
