"""Runs of the companion-file test program (ext_save_driver) and readers of
what they leave in a configuration home: the card, its companion files and
the outfits mod's profile, for the end-to-end and kill-sweep tests."""
import json
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK_SAVE = os.path.join(ROOT, "tools", "check_save.py")
VN_TAIL = os.path.join(ROOT, "tools", "vn_tail.py")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import vn_ext  # noqa: E402

# The rooms the runs play: the corridor's first room has the player standing
# in it, so that a game is loaded and free on the field (the demo rooms have
# no player, and no purchase could be made there).
ROOMS = "corridor"
SLOT_A = "DAZADE-073150000000A"  # card 1's first slot, where the test save goes
COAT = "vn1/coat"
COAT_PRICE = 10
JUNK_START = 100
WARDROBE_KEY_FIELD = 60
PROFILE = "test_outfits.dat"
EXT_SECTIONS = ["test/wardrobe", "vn_host/transactions"]  # in the file's order
# The two test mods run only with "All mods" on.
MODS_ON = b"Manage mods/All mods=1\n"
TAIL_OFFSET, TAIL_SIZE = 7312, 880


def make_home(work, name, mods_on=True):
    """A fresh configuration home; with `mods_on` its settings turn the mods on."""
    home = os.path.join(work, "home-" + name)
    if os.path.exists(home):
        import shutil
        shutil.rmtree(home)
    os.makedirs(home)
    if mods_on:
        with open(os.path.join(home, "vn_mods.ini"), "wb") as f:
            f.write(MODS_ON)
    return home


def env_for(home, **extra):
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)
    for key in ("VN_FILE_CALL_LOG", "VN_KILL_AFTER_FILE_CALL"):
        env.pop(key, None)
    env.update({k: str(v) for k, v in extra.items()})
    return env


def card_folder(home):
    return os.path.join(home, "memory-cards", "bu00")


def ext_folder(home):
    return os.path.join(card_folder(home), ".vn-ext")


def ext_name(generation):
    return "%s.%08x.vnx" % (SLOT_A, generation)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def load(driver, disc, home, save=False, timeout=120):
    """A fresh process loading card 1's newest save: (ext_load line, ext_listing
    line or None, the completed process)."""
    command = [driver, "load", disc] + (["save"] if save else [])
    run = subprocess.run(command, env=env_for(home), capture_output=True, text=True, timeout=timeout)
    lines = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
    loaded = [l for l in lines if l.get("event") == "ext_load"]
    listing = [l for l in lines if l.get("event") == "ext_listing"]
    if run.returncode != 0 or not loaded:
        raise SystemExit("the load in %s failed (status %d):\n%s%s" % (home, run.returncode, run.stdout[-2000:],
                                                                    run.stderr[-3000:]))
    return loaded[0], (listing[0] if listing else None), run


def check_block(path):
    """tools/check_save.py's verdict on the card file at `path`: None when
    valid, else why not."""
    run = subprocess.run([sys.executable, CHECK_SAVE, path], capture_output=True, text=True, timeout=60)
    return None if run.returncode == 0 else "tools/check_save.py refuses it: %s" % run.stdout.strip()


def wardrobe(hex_bytes):
    """(item key, purchase count) of the wardrobe section's bytes."""
    data = bytes.fromhex(hex_bytes)
    key = data[:WARDROBE_KEY_FIELD].split(b"\0", 1)[0].decode("ascii", "replace")
    return key, struct.unpack_from("<I", data, WARDROBE_KEY_FIELD)[0]


def profile_owned(home, item=COAT):
    """The bits the outfits profile in `home` grants `item` (0 without a file)."""
    path = os.path.join(home, PROFILE)
    if not os.path.exists(path):
        return 0
    for line in read(path).decode("ascii", "replace").splitlines():
        key, _, bits = line.partition(" ")
        if key == item and bits.isdigit():
            return int(bits)
    return 0


def parse_vnx(data):
    """The header and sections of a companion file, read by the independent
    reader tools/vn_ext.py (every rule of the format and the file CRC); raises
    ValueError naming the first thing that is wrong. Section data as bytes;
    "crc" is the CRC-32 of the whole file, as a link record holds it."""
    parsed = vn_ext.parse(data)
    for section in parsed["sections"]:
        section["data"] = bytes.fromhex(section["data"])
    parsed["crc"] = zlib.crc32(data)
    return parsed


def link_of(card):
    """(generation, size, CRC-32, count) of the companion link in the card
    block's mod tail (tools/vn_tail.py reads the tail), or None."""
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".tail") as tail:
        tail.write(card[TAIL_OFFSET:TAIL_OFFSET + TAIL_SIZE])
        tail.flush()
        run = subprocess.run([sys.executable, VN_TAIL, "parse", tail.name], capture_output=True, text=True,
                             timeout=60)
    if run.returncode != 0:
        raise SystemExit("tools/vn_tail.py failed: %s" % run.stderr)
    for entry in json.loads(run.stdout.splitlines()[0])["entries"]:
        b = bytes.fromhex(entry["bytes"])
        if entry["size"] == 20 and b[:4] == b"\x01\x01\x00\x00" and b[17:20] == b"\0\0\0":
            gen, size, crc = struct.unpack_from("<III", b, 4)
            return gen, size, crc, b[16]
    return None
