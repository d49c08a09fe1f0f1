#!/usr/bin/env python3
"""Builds the project's synthetic game disc from nothing but its formats.

    python3 tools/mkdisc/mkdisc.py --disc 1|2|both --out DIR [--forms iso,bin,chd]

Writes into DIR, for the name N (vn-disc1, vn-disc2 or vn-both):
  N.tree/       the file tree (identity files, SYSTEM.CNF, executable, VN.IMG)
  N.iso         plain 2048-byte ISO9660 image made by xorriso from the tree
  N.bin, N.cue  the same sectors as MODE2/2352 Form 1 raw sectors
  N.chd         the BIN/CUE compressed by chdman
The ISO is always made (the other forms are made from it). Time stamps are
fixed, so the same builder makes the same images byte for byte.

    python3 tools/mkdisc/mkdisc.py ... --rooms contact

    python3 tools/mkdisc/mkdisc.py ... --xa

adds the XA audio file VNXA.XA (xa.py): Form 2 audio sectors of two
interleaved channels in the BIN and CHD forms, a placeholder of the same
length in the ISO, and the decode of each channel as N.xa-ch0.s16 and
N.xa-ch1.s16 (interleaved 16-bit left/right frames at 37800 Hz). Without it
nothing of the XA file is made.

Every disc also carries the movies of its identity (disc 1: \FMV1\FMV000.STR
and FMV001.STR; disc 2: \FMV2\FMV018.STR) and the boot display's audio file
\VNBOOT.XA (movies.py): raw sectors in the BIN and CHD forms, placeholders of
the same length in the ISO.

With VN_MKDISC_CACHE naming a folder, a disc made there once is copied from
it when the same disc is asked for again with the builder unchanged (`make
test` sets it for its run); the movies' frames and the boot display's
pictures, encoded once, are kept there too for the other discs made through
it.

The game's contents come from gamedata.py: the rooms are one of
gamedata.ROOM_SETS, by default the demo rooms (map number, room type, player
bank, the scripts of its actor types and the actors it spawns); give a Room
more scripts to fill a room, and `classes` ((class slot, console address)
pairs the loader binds natively for that room) to give it a class directory.

    python3 tools/mkdisc/mkdisc.py ... --rooms roomlib

builds the room-library variant: room 431 sends a new game on to room 22,
whose class directory binds slots 70, 73 and 75 to entries 0, 4 and 2 of the
room library's actor-control table; its modelled actor's script starts a
glide (75), a hop (73) and a swoop (70) owned by itself, configures each,
links the signal word and waits for its 0, then asks for idle room 430.
"""

import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cdsector  # noqa: E402
import gamedata  # noqa: E402
import mkstr  # noqa: E402
import movies  # noqa: E402
import xa  # noqa: E402

FORMS = ("iso", "bin", "chd")
VOLUME_ID = "VN_DEMO"
# Fixed time stamps, so the same builder makes the same ISO.
SOURCE_DATE_EPOCH = "946684800"


def disc_name(disc):
    return "vn-both" if disc == "both" else "vn-disc%d" % disc


def write_tree(files, root):
    if os.path.exists(root):
        shutil.rmtree(root)
    for path, data in sorted(files.items()):
        target = os.path.join(root, *path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    stamp = (int(SOURCE_DATE_EPOCH), int(SOURCE_DATE_EPOCH))
    for folder, _, names in os.walk(root):
        for name in names:
            os.utime(os.path.join(folder, name), stamp)
        os.utime(folder, stamp)


def run(command):
    env = dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stderr.write(result.stdout.decode("utf-8", "replace"))
        raise SystemExit("mkdisc: %s failed (%d)" % (command[0], result.returncode))


def make_iso(tree, iso):
    """Plain ISO9660 (no extensions: the engine reads only the primary directory records)."""
    run(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "1", "-V", VOLUME_ID, "-o", iso, tree])


def _directory_records(iso, extent, size):
    directory = iso[extent * cdsector.USER_DATA_BYTES:extent * cdsector.USER_DATA_BYTES + size]
    at = 0
    while at < len(directory):
        length = directory[at]
        if length == 0:  # records do not cross sectors: skip to the next one
            at = (at // cdsector.USER_DATA_BYTES + 1) * cdsector.USER_DATA_BYTES
            continue
        name = directory[at + 33:at + 33 + directory[at + 32]].decode("ascii", "replace").split(";")[0]
        yield name, int.from_bytes(directory[at + 2:at + 6], "little"), int.from_bytes(directory[at + 10:at + 14],
                                                                                       "little")
        at += length


def iso_file(iso, path):
    """First sector of the file at `path` (a tuple of names) in the ISO image (bytes)."""
    pvd = 16 * cdsector.USER_DATA_BYTES
    root = iso[pvd + 156:pvd + 156 + 34]
    extent, size = int.from_bytes(root[2:6], "little"), int.from_bytes(root[10:14], "little")
    for name in path:
        for record_name, record_extent, record_size in _directory_records(iso, extent, size):
            if record_name == name:
                extent, size = record_extent, record_size
                break
        else:
            raise SystemExit("mkdisc: %s is not in the image" % "/".join(path))
    return extent


def iso_root_file(iso, name):
    """First sector of the file `name` in the root directory of the ISO image (bytes)."""
    return iso_file(iso, (name,))


def make_bin(iso, bin_path, cue_path, raw_sectors=None):
    with open(iso, "rb") as f:
        data = f.read()
    with open(bin_path + ".part", "wb") as out:
        cdsector.iso_to_bin(data, out, raw_sectors)
    os.replace(bin_path + ".part", bin_path)
    with open(cue_path, "w", newline="\n") as f:
        f.write(cdsector.cue_sheet(os.path.basename(bin_path)))


def make_chd(cue, chd):
    if os.path.exists(chd):
        os.remove(chd)
    run(["chdman", "createcd", "-i", cue, "-o", chd])


def build(disc, out, forms, rooms="demo", with_xa=False):
    os.makedirs(out, exist_ok=True)
    base = os.path.join(out, disc_name(disc))
    files = gamedata.file_tree(disc, gamedata.ROOM_SETS[rooms])
    if with_xa:
        files[(xa.DISC_FILE_NAME,)] = xa.disc_placeholder()
    raw_files = movies.raw_files(disc)
    for path, count, _ in raw_files:
        files[path] = mkstr.placeholder(count, path[-1])
    write_tree(files, base + ".tree")
    # Each form is made under a temporary name and renamed when all are
    # complete, the CUE sheet last, so a failed or interrupted build never
    # leaves a sheet that looks finished.
    with tempfile.TemporaryDirectory(dir=out) as work:
        made = {"iso": os.path.join(work, "disc.iso")}
        make_iso(base + ".tree", made["iso"])
        with open(made["iso"], "rb") as f:
            iso = f.read()
        raw_sectors = {}
        for path, count, sectors_at in raw_files:
            sectors, made_count = sectors_at(iso_file(iso, path))
            assert made_count == count, path
            raw_sectors.update(sectors)
        if with_xa:
            xa_sectors, decodes = xa.disc_file(iso_root_file(iso, xa.DISC_FILE_NAME))
            raw_sectors.update(xa_sectors)
            for channel, frames in enumerate(decodes):
                made["xa-ch%d.s16" % channel] = os.path.join(work, "xa-ch%d.s16" % channel)
                with open(made["xa-ch%d.s16" % channel], "wb") as f:
                    f.write(xa.frames_bytes(frames))
        if "bin" in forms or "chd" in forms:
            made["bin"] = os.path.join(work, os.path.basename(base) + ".bin")
            made["cue"] = os.path.join(work, os.path.basename(base) + ".cue")
            make_bin(made["iso"], made["bin"], made["cue"], raw_sectors)
            if "chd" in forms:
                made["chd"] = os.path.join(work, "disc.chd")
                make_chd(made["cue"], made["chd"])
            if "bin" not in forms:
                del made["bin"], made["cue"]
        for form in ("iso", "xa-ch0.s16", "xa-ch1.s16", "chd", "bin", "cue"):
            if form in made:
                os.replace(made[form], base + "." + form)
    return base


# What a disc is made from besides the arguments: the builder itself, the
# tables it reads and the engine's header of the image layout.
_HERE = os.path.dirname(os.path.abspath(__file__))
_TOP = os.path.dirname(os.path.dirname(_HERE))


def _inputs():
    return (sorted(glob.glob(os.path.join(_HERE, "*.py"))) + sorted(glob.glob(os.path.join(_TOP, "tools", "data", "*")))
            + [os.path.join(_TOP, "src", "main", "cdrom", "game_image.h")])


def cached_build(disc, out, forms, rooms="demo", with_xa=False, cache=None):
    """build(), through the folder `cache` when one is given: a disc made once
    from the same arguments and the same builder is copied from there rather
    than made again (test runs ask for the same few discs many times). Each
    entry is made in a folder of its own and renamed into place whole, so
    builders running side by side never see half an entry."""
    if not cache:
        return build(disc, out, forms, rooms, with_xa)
    # The builder's sources, whose pictures the cache may keep for other discs.
    sources = hashlib.sha256()
    for path in _inputs():
        sources.update(os.path.relpath(path, _TOP).encode() + b"\0")
        with open(path, "rb") as f:
            sources.update(hashlib.sha256(f.read()).digest())
    key = hashlib.sha256(repr((disc, sorted(forms), rooms, with_xa)).encode())
    key.update(sources.digest())
    entry = os.path.join(cache, key.hexdigest()[:32])
    if not os.path.isdir(entry):
        os.makedirs(cache, exist_ok=True)
        work = tempfile.mkdtemp(prefix=".making-", dir=cache)
        movies.use_picture_store(cache, work, sources.hexdigest()[:32])
        try:
            build(disc, work, forms, rooms, with_xa)
            os.rename(work, entry)
        except OSError:
            if not os.path.isdir(entry):
                raise
        finally:
            movies.use_picture_store(None, None, None)
            if os.path.isdir(work):
                shutil.rmtree(work)
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(entry)):
        if name.startswith(movies.PICTURE_PREFIX):
            continue
        source, target = os.path.join(entry, name), os.path.join(out, name)
        if os.path.isdir(source):
            if os.path.exists(target):
                shutil.rmtree(target)
            shutil.copytree(source, target)
        else:
            shutil.copy2(source, target)
    return os.path.join(out, disc_name(disc))


def parse_disc(text):
    if text == "both":
        return "both"
    if text in ("1", "2"):
        return int(text)
    raise argparse.ArgumentTypeError("expected 1, 2 or both")


def parse_forms(text):
    forms = [f for f in text.split(",") if f]
    for f in forms:
        if f not in FORMS:
            raise argparse.ArgumentTypeError("unknown form %r (expected iso, bin, chd)" % f)
    return set(forms)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Build the synthetic game disc.")
    parser.add_argument("--disc", type=parse_disc, default=1, help="1, 2 or both (one image carrying both identities)")
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--forms", type=parse_forms, default=set(FORMS), help="comma list of iso, bin, chd")
    parser.add_argument("--rooms", choices=sorted(gamedata.ROOM_SETS), default="demo",
                        help="the rooms: demo (two rooms that send the game to each other), contact (two "
                             "actors meet and their contact threads send the game on), battle (the player fights a "
                             "battle against an enemy to victory under the pad), battle-cutoff (a script runs a "
                             "battle, cuts it off and leaves on its end code), inventory (a script runs inventory commands and "
                             "branches on their answers), sprites (a room script puts a flip-book and a fading "
                             "sprite over a background), effects (the player's script starts every built-in effect, "
                             "one every 120 frames; effects-quiet: the same room starting none; glints: the same room starting the "
                             "battle action glints 108-113), travel (room 431 "
                             "sends the game to the travel map, whose destinations 7 and 8 are rooms 46 and 374; "
                             "travel-open: every destination enabled; travel-intro: the introductory flight), save (the first room's driver opens the memory-card "
                             "dialog in save mode, as a save point does), movie (room 431 sends the game to 430, which plays movie 0 "
                             "and sends it back; then 431 asks for the boot display), boot (431 asks for the boot display at once), "
                             "menu (the player in room 431, whose script sets the menu's feature mask, gives "
                             "items of every kind and plays an effect at pan 64 once a second), roomlib (room 431 "
                             "sends the game to room 22, whose class directory binds room-library actor classes to "
                             "slots 70, 73 and 75; its actor glides, hops and swoops through them, then the game "
                             "goes to idle room 430), roomattacks (room 431 sends the game to room 234, then on to 411, 380 and 390, whose "
                             "class directories bind room attack programs; in each an enemy enters a battle and "
                             "attacks the player with the room's programs in turn), storage (the player in room 431 with guns, an armour and "
                             "ammunition; its script opens the special storage screen, later the full-bag screen), "
                             "progression (the player in room 431; its script grants bonus points through the "
                             "level-up result panel, then opens the name entry for the player's name), "
                             "junk (the player in room 431; its script gives Junk three times and Super Junk "
                             "once, then stands still), "
                             "roomfx (room 431 sends the game to room 146, whose enemy starts the ground eruption "
                             "and the falling burst in a battle while the player's script walks through them; the "
                             "game walks on to rooms 174 and 186, whose enemies start the drop field and the glow "
                             "orb, and the twelve-element line and the orbit set), modules (room 431 sends "
                             "the game through the room module rooms, each binding the directory "
                             "tools/room_bindings.tsv gives it: 272 keeps and puts back its display areas, 273's "
                             "boss hovers, chooses and sweeps), modules-small (room 431 sends the game through "
                             "rooms 5, 86, 123 and 256 with their directories; an enemy in battle starts each "
                             "room's effect: the sparks and beacon, the seeker bomb, the pulse rings, the scatter; "
                             "modules-small-quiet: the same, 256's enemy starting nothing), "
                             "bosses (room 431 sends the game through rooms 318, 350 and 404 with their "
                             "directories; an enemy in battle starts each room's attacks), "
                             "scenes (room 431 sends the game through the event scene rooms 418, 428, 430 and 432 "
                             "with their directories; an enemy in battle plays each scene's effects) or "
                             "another set of "
                             "gamedata.ROOM_SETS")
    parser.add_argument("--xa", action="store_true",
                        help="add the XA audio file VNXA.XA (Form 2 audio on the raw forms) and its decodes")
    args = parser.parse_args(argv)
    # VN_MKDISC_CACHE names a folder where made discs are kept for the next
    # request of the same disc (the test run sets it).
    print(cached_build(args.disc, args.out, args.forms, args.rooms, args.xa, os.environ.get("VN_MKDISC_CACHE")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
