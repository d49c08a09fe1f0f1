#!/usr/bin/env python3
"""End to end: a headless run on the demo disc with a fresh configuration home
starts the mod host with no settings file, so "All mods" is Off and only the
language mod runs; the mod log in that home holds exactly the start lines,
standard error carries the same lines with the "[mods] " prefix, and the run
ends with status 0.

  mod_logs_test.py PROGRAM WORKDIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc, title_command  # noqa: E402

FRAME_LIMIT = 120

# The built-in mods in start order: (id, name, version). Only the language
# mod runs with "All mods" Off; every other one initialises for its pages.
BUILT_IN = [
    ("vn_qol", "DU Devidizadido: quality of life", "0.10.0"),
    ("vn_rebalance", "DU Devidizadido: rebalance", "0.10.0"),
    ("vn_economy", "DU Devidizadido: economy", "0.10.0"),
    ("vn_rewards", "DU Devidizadido: battle rewards", "0.10.0"),
    ("vn_catalog", "DU Devidizadido: Mod Catalog", "0.10.0"),
    ("vn_shops", "DU Devidizadido: shops", "0.10.0"),
    ("vn_collection", "DU Devidizadido: collection", "0.10.0"),
    ("vn_wardrobe", "DU Devidizadido: wardrobe", "0.10.0"),
    ("vn_stacks", "DU Devidizadido: stacked items", "0.10.0"),
    ("vn_warp", "Warp", "0.1"),
    ("vn_quicksave", "Quick save", "0.1"),
    ("vn_cheats", "Cheats", "0.1"),
    ("vn_phone", "Phone Calls", "0.2"),
    ("vn_lang", "Language packs", "0.1"),
]


# The language mod's services, published as it starts.
LANG_SERVICES = ("translations", "interface_text")
# Services other built-in mods publish in their start-up, which runs whether
# or not the mod then runs.
MOD_SERVICES = {"vn_economy": ("junk", "wallet", "costume_rules")}
HOST_SERVICES = ("profile_transactions", "content_registry", "inventory_actions", "equipment_effects",
                 "equipment_guard", "catalog_entries", "economy_shop", "economy_policy")


def expected_lines():
    lines = ["host: mod host started (mod API 1, headless)"]
    # The host's own services, published before any mod starts.
    lines += ["host: service %s v1" % name for name in HOST_SERVICES]
    lines.append("host: All mods off (Manage mods): pages browsable, the game plays as the original "
                 "(a picked language aside)")
    for mod_id, name, version in BUILT_IN:
        if mod_id == "vn_lang":
            # Its two services come first, then the language: without packs
            # the game's own text.
            lines += ["vn_lang: service %s v1" % service for service in LANG_SERVICES]
            lines.append("vn_lang: language: the game's own text")
            lines.append("%s: started %s %s" % (mod_id, name, version))
        else:
            lines += ["%s: service %s v1" % (mod_id, service) for service in MOD_SERVICES.get(mod_id, ())]
            lines.append("%s: inactive (off): pages only" % mod_id)
    # The content registry sealed with nothing declared.
    lines.append("host: registry generation 1: content 0, effects 0, catalog 0, shop 0 ready")
    return lines


def fail(message):
    raise SystemExit("mod_logs_test: " + message)


def main(argv):
    if len(argv) != 3:
        fail("usage: mod_logs_test.py PROGRAM WORKDIR")
    program, work = argv[1], os.path.abspath(argv[2])
    shutil.rmtree(work, ignore_errors=True)
    base = build_disc(work, "demo")
    home = os.path.join(work, "config")
    os.makedirs(home)
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)
    command = title_command([program, "--headless", "--frame-limit", str(FRAME_LIMIT), "--disc", base + ".iso"])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300,
                         cwd=work)
    if out.returncode != 0:
        fail("the run ended with status %d:\n%s" % (out.returncode, out.stderr))

    log_path = os.path.join(home, "vn_mods.log")
    if not os.path.isfile(log_path):
        fail("no vn_mods.log in the configuration home; it holds: %s" % sorted(os.listdir(home)))
    with open(log_path, encoding="utf-8") as f:
        text = f.read()
    want = expected_lines()
    got = text.splitlines()
    if got != want:
        fail("vn_mods.log differs:\n  expected:\n    %s\n  got:\n    %s" % ("\n    ".join(want), "\n    ".join(got)))
    if not text.endswith("\n"):
        fail("vn_mods.log does not end its last line")

    # The same lines reach standard error, in the same order, prefixed.
    stderr_mods = [l for l in out.stderr.splitlines() if l.startswith("[mods] ")]
    if stderr_mods[:len(want)] != ["[mods] " + l for l in want]:
        fail("standard error's mod lines differ:\n    %s" % "\n    ".join(stderr_mods))

    # The logs stay in the configuration home, not in the working directory.
    if os.path.exists(os.path.join(work, "vn_mods.log")):
        fail("a vn_mods.log was written to the working directory")
    print("mod_logs_test: %d start lines, status 0" % len(want))


if __name__ == "__main__":
    main(sys.argv)
