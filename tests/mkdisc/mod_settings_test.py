#!/usr/bin/env python3
"""End to end: a player's vn_mods.ini decides which mods run. A headless run on
the demo disc with a configuration home holding a settings file starts the mod
host from it: "All mods" on, the economy and the collection off, battle
rewards on (but it needs the economy), and no key for the mods split off the
older ones, which start from their older mod's value through the aliases. The
mod log holds exactly the start lines this file implies, the run ends with
status 0, and the file is byte for byte what it was (a headless run never
saves).

  mod_settings_test.py PROGRAM WORKDIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc, title_command  # noqa: E402
from mod_logs_test import BUILT_IN, HOST_SERVICES, LANG_SERVICES, MOD_SERVICES  # noqa: E402

FRAME_LIMIT = 120

# A comment, keys of the page, a key no row claims (a blank before its "="),
# a CR LF line and no final line feed: all must survive the run untouched.
SETTINGS = (b"# Mods panel settings (page/label=value)\n"
            b"Manage mods/All mods=1\n"
            b"Manage mods/DU Devidizadido: economy=0\n"
            b"Manage mods/DU Devidizadido: collection=0\n"
            b"Manage mods/DU Devidizadido: battle rewards=1\r\n"
            b"Old page/Some option =7\n"
            b"Manage mods/Cheats=0")

# The mods' toggles the file gives, directly or through an alias; the others
# keep their default, on.
ALIASES = [  # (new key, legacy key), in the order the host declares them
    ("DU Devidizadido: wardrobe", "DU Devidizadido: collection"),
    ("DU Devidizadido: battle rewards", "DU Devidizadido: economy"),
    ("DU Devidizadido: Mod Catalog", "DU Devidizadido: economy"),
    ("DU Devidizadido: shops", "DU Devidizadido: economy"),
]
STORED = {"DU Devidizadido: economy": 0, "DU Devidizadido: collection": 0, "DU Devidizadido: battle rewards": 1,
          "Cheats": 0}
REQUIRES = {"vn_rewards": ["vn_economy"], "vn_shops": ["vn_economy"]}


def expected_lines():
    lines = ["host: mod host started (mod API 1, headless)"]
    toggles = dict(STORED)
    for key, legacy in ALIASES:
        if legacy in toggles and key not in toggles:
            toggles[key] = toggles[legacy]
            lines.append("host: setting Manage mods/%s starts from Manage mods/%s (%d)" % (key, legacy,
                                                                                        toggles[legacy]))
    lines += ["host: service %s v1" % name for name in HOST_SERVICES]
    running = set()
    for mod_id, name, version in BUILT_IN:
        lines += ["%s: service %s v1" % (mod_id, service) for service in MOD_SERVICES.get(mod_id, ())]
        if not toggles.get(name, 1):
            lines.append("%s: inactive (off): pages only" % mod_id)
        elif any(r not in running for r in REQUIRES.get(mod_id, [])):
            lines.append("%s: inactive (a mod it needs is off): pages only" % mod_id)
        else:
            running.add(mod_id)
            if mod_id == "vn_lang":
                # Its two services come first, then the language: without packs
                # the game's own text.
                lines += ["vn_lang: service %s v1" % service for service in LANG_SERVICES]
                lines.append("vn_lang: language: the game's own text")
            lines.append("%s: started %s %s" % (mod_id, name, version))
    lines.append("host: registry generation 1: content 0, effects 0, catalog 0, shop 0 ready")
    return lines


def fail(message):
    raise SystemExit("mod_settings_test: " + message)


def main(argv):
    if len(argv) != 3:
        fail("usage: mod_settings_test.py PROGRAM WORKDIR")
    program, work = argv[1], os.path.abspath(argv[2])
    shutil.rmtree(work, ignore_errors=True)
    base = build_disc(work, "demo")
    home = os.path.join(work, "config")
    os.makedirs(home)
    ini = os.path.join(home, "vn_mods.ini")
    with open(ini, "wb") as f:
        f.write(SETTINGS)
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)
    command = title_command([program, "--headless", "--frame-limit", str(FRAME_LIMIT), "--disc", base + ".iso"])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300, cwd=work)
    if out.returncode != 0:
        fail("the run ended with status %d:\n%s" % (out.returncode, out.stderr))

    with open(os.path.join(home, "vn_mods.log"), encoding="utf-8") as f:
        got = f.read().splitlines()
    want = expected_lines()
    if got != want:
        fail("vn_mods.log differs:\n  expected:\n    %s\n  got:\n    %s" % ("\n    ".join(want), "\n    ".join(got)))
    with open(ini, "rb") as f:
        after = f.read()
    if after != SETTINGS:
        fail("vn_mods.ini changed during a headless run:\n  before: %r\n  after:  %r" % (SETTINGS, after))
    leftovers = [n for n in os.listdir(home) if n.startswith("vn_mods.ini.")]
    if leftovers:
        fail("files left beside vn_mods.ini: %s" % leftovers)
    print("mod_settings_test: %d start lines, the settings file unchanged" % len(want))


if __name__ == "__main__":
    main(sys.argv)
