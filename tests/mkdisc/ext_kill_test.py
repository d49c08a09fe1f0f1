#!/usr/bin/env python3
"""A play killed after any file call leaves a card, a companion file and a
profile that agree.

  ext_kill_test.py DRIVER WORKDIR

DRIVER is the companion-file test program (ext_save_driver). Its "play" on
the corridor disc starts a new game, saves card 1's first slot (nothing bought
yet), buys the coat for 10 Junk, saves again (the card links its first
companion file, which holds the receipt) and, once that save is committed,
promotes the coat into the outfits profile. One full play with the call log
gives the number N of file calls; the log shows every replaced file (the
companion file, the card twice, the profile) written, committed, moved into
place and its folder committed, in that order.

Then for every n in 1..N a play in a fresh configuration home is killed
(SIGKILL, by itself) right after call n, and a fresh process loads card 1's
newest save:
- no card yet, or the first save's block, or the second's (whole, its CRC
  good: tools/check_save.py), and a card there is loaded (its link admitted);
- the coat is owned in the profile only when the loaded save paid for it
  (90 Junk, the wardrobe section holding the coat): a save still at 100 Junk
  leaves it unowned, and a save that paid owns it once loaded, its receipt
  promoted, none pending;
- one more save (the harness's test save) from the loaded game then leaves
  the companion folder holding the newest two generations of a save that
  had one, and adds no file to a save that had none.
"""
import concurrent.futures
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc  # noqa: E402
import ext_runs as ext  # noqa: E402

WORKERS = 2
PLAY_TIMEOUT = 120


def play(driver, disc, home, **env):
    return subprocess.run([driver, "play", disc], env=ext.env_for(home, **env), capture_output=True, text=True,
                          timeout=PLAY_TIMEOUT)


def calls_in_order(log):
    """Failures of the log's replaced files: each move onto a target (rename,
    rename-noreplace or link) must follow a write and then a commit of its
    source, and be followed by a commit of the target's folder. Returns
    (failures, targets moved)."""
    failures, targets = [], []
    for i, line in enumerate(log):
        verb, _, rest = line.partition(" ")
        if verb not in ("rename", "rename-noreplace", "link"):
            continue
        source, target = rest.split(" ")
        targets.append(target)
        before = log[:i]
        writes = [k for k, l in enumerate(before) if l == "write " + source]
        syncs = [k for k, l in enumerate(before) if l == "fsync " + source]
        folder = os.path.dirname(target)
        after = [k for k, l in enumerate(log[i + 1:]) if l == "fsync-folder " + folder]
        if not writes:
            failures.append("call %d moves %s, which was never written" % (i + 1, source))
        elif not syncs or syncs[-1] < writes[-1]:
            failures.append("call %d moves %s before it was committed after its last write" % (i + 1, source))
        if not after:
            failures.append("call %d moves %s onto %s, and the folder is never committed after" % (
                i + 1, source, target))
    return failures, targets


def full_play(driver, disc, work):
    """The full play: (its call log, the two card blocks it wrote, failures)."""
    home = ext.make_home(work, "full")
    log_path = os.path.join(work, "full.calls")
    if os.path.exists(log_path):
        os.remove(log_path)
    run = play(driver, disc, home, VN_FILE_CALL_LOG=log_path)
    if run.returncode != 0:
        raise SystemExit("the full play ended with %d:\n%s" % (run.returncode, run.stderr[-3000:]))
    if run.stderr.count("Test save: wrote") != 2:
        raise SystemExit("the full play did not write two saves:\n%s" % run.stderr[-3000:])
    with open(log_path) as f:
        log = [l.rstrip("\n") for l in f]
    failures, targets = calls_in_order(log)
    card = os.path.join(ext.card_folder(home), ext.SLOT_A)
    companion = os.path.join(ext.ext_folder(home), ext.ext_name(1))
    profile = os.path.join(home, ext.PROFILE)
    expected = [companion, card, profile]
    moved = [t for t in targets if t in expected]
    if moved != [card, companion, card, profile]:
        failures.append("the files moved into place are %r, not the first card, the companion file, the second "
                        "card and the profile" % targets)
    if ext.profile_owned(home) != 1:
        failures.append("after the full play the profile does not own the coat")
    return log, ext.read(card), failures


def sweep_one(driver, disc, work, n):
    """Kills a play after call n and loads what it left: (failures, kind of
    card, card bytes or None)."""
    name = "kill-%d" % n
    home = ext.make_home(work, name)
    run = play(driver, disc, home, VN_KILL_AFTER_FILE_CALL=n)
    where = "killed after call %d" % n
    if run.returncode != -signal.SIGKILL:
        return ["%s: the play ended with %r, not SIGKILL:\n%s" % (where, run.returncode, run.stderr[-2000:])], None, None
    folder = ext.card_folder(home)
    card_path = os.path.join(folder, ext.SLOT_A)
    card = ext.read(card_path) if os.path.exists(card_path) else None
    failures = []
    if card is not None:
        why = ext.check_block(card_path)
        if why:
            failures.append("%s: the card is damaged: %s" % (where, why))
    ext_dir = ext.ext_folder(home)
    before = sorted(os.listdir(ext_dir)) if os.path.isdir(ext_dir) else []
    link = ext.link_of(card) if card is not None else None
    owned_before = ext.profile_owned(home)

    state, listing, loading = ext.load(driver, disc, home, save=True)
    kind = "none" if card is None else ("new" if state["junk"] == ext.JUNK_START - ext.COAT_PRICE else "old")
    if card is None:
        if state["card"] is not None or state["loaded"]:
            failures.append("%s: no card on disk, yet the load read %r" % (where, state))
        if owned_before or state["owned"]:
            failures.append("%s: the coat is owned though no save paid for it" % where)
    else:
        if state["card"] != ext.SLOT_A or state["loaded"] != 1:
            failures.append("%s: the card was not loaded: %r\n%s" % (where, state, loading.stderr[-2000:]))
        if kind == "old":
            if state["junk"] != ext.JUNK_START or link is not None:
                failures.append("%s: the old save holds %d Junk and link %r" % (where, state["junk"], link))
            if owned_before or state["owned"] or state["pending"]:
                failures.append("%s: the coat is owned or pending (%d before the load, %r) though the loaded save "
                                "never paid" % (where, owned_before, state))
        else:
            if link is None or link[0] != 1:
                failures.append("%s: the paying save links %r, not generation 1" % (where, link))
            if ext.wardrobe(state["wardrobe"]) != (ext.COAT, 1) or not state["wardrobe_available"]:
                failures.append("%s: the paying save's wardrobe is %r" % (where, state))
            if state["owned"] != 1 or state["pending"] != 0:
                failures.append("%s: after loading the paying save the coat is owned %d, pending %d" % (
                    where, state["owned"], state["pending"]))
    # One more save from the loaded game.
    if card is not None:
        if "Test save: wrote" not in loading.stderr or listing is None:
            failures.append("%s: the save after the load failed:\n%s" % (where, loading.stderr[-2000:]))
        else:
            files = listing["files"]
            if kind == "new":
                if files != [ext.ext_name(1), ext.ext_name(2)]:
                    failures.append("%s: after one more save the companion folder holds %r" % (where, files))
            elif files != before:
                failures.append("%s: one more save of a save without a companion file changed the folder from %r "
                                "to %r" % (where, before, files))
    return failures, kind, card


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    driver, work = argv[1:]
    if not os.access(driver, os.X_OK):
        raise SystemExit("no program at %s" % driver)
    os.makedirs(work, exist_ok=True)
    for entry in os.listdir(work):
        if entry.startswith("home-"):
            import shutil
            shutil.rmtree(os.path.join(work, entry))
    disc = build_disc(work, ext.ROOMS) + ".iso"

    log, new_card, failures = full_play(driver, disc, work)
    calls = len(log)
    print("the full play makes %d file calls" % calls)
    seen = {"none": 0, "old": 0, "new": 0}
    blocks = {"new": new_card}
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        results = pool.map(lambda n: (n, sweep_one(driver, disc, work, n)), range(1, calls + 1))
        for n, (fails, kind, card) in results:
            failures += fails
            if kind is None:
                continue
            seen[kind] += 1
            if kind != "none" and blocks.setdefault(kind, card) != card:
                failures.append("killed after call %d: the %s card differs from another run's" % (n, kind))
    print("killed %d times: no card %d, the first save %d, the second save %d" % (
        calls, seen["none"], seen["old"], seen["new"]))
    for kind in seen:
        if not seen[kind]:
            failures.append("no kill left %s" % {"none": "no card", "old": "the first save",
                                                  "new": "the second save"}[kind])
    if failures:
        raise SystemExit("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
