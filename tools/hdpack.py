#!/usr/bin/env python3
"""HD background packs written from first principles: room and entry keys,
layout files, packs (zip with manifest), catalogs and installed packs.

Used by the tests as an independent model of what the game reads and checks,
and by artists to lay out a preview folder.

  hdpack.py key DESCRIPTION.json...     room key and entry keys of backgrounds
  hdpack.py layout SPECS.json           layout files from records
  hdpack.py case NAME --home H --served S --origin O
                                        an installed old pack under H and the
                                        server's catalog and zip for case NAME
  hdpack.py sha LENGTHS...              SHA-256 of the test pattern's prefixes

A background description is a list of layers: {"group", "base": [x, y],
"tiles": [{"x", "y", "depth", "u", "v", "page": [x, y], "clut": [x, row],
"blend", "semi"}]} (tools/mkdisc/geometry.py's Layer and Tile).
"""

import hashlib
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mkdisc"))
import geometry  # noqa: E402

FNV_BASIS = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def fnv(h, data):
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & MASK
    return h


def room_key(layers):
    """FNV-1a 64 over every layer: view byte, tile count, base, tile words,
    texture records."""
    h = FNV_BASIS
    for layer in layers:
        h = fnv(h, bytes([layer.group]) + struct.pack("<HHH", len(layer.tiles), layer.base[0] & 0xFFFF,
                                                      layer.base[1] & 0xFFFF))
        h = fnv(h, b"".join(struct.pack("<I", geometry.tile_word(t)) for t in layer.tiles))
        h = fnv(h, b"".join(geometry.texture_record(t) for t in layer.tiles))
    return h


def entry_key(key, j):
    return fnv(key, struct.pack("<I", j))


def layers_from_json(items):
    layers = []
    for item in items:
        tiles = [geometry.Tile(x=t["x"], y=t["y"], depth=t["depth"], u=t["u"], v=t["v"], page=tuple(t["page"]),
                               clut=tuple(t["clut"]), blend=t.get("blend", 0), semi=t.get("semi", False))
                 for t in item.get("tiles", [])]
        layers.append(geometry.Layer(group=item.get("group", 0), base=tuple(item.get("base", (0, 0))), tiles=tiles))
    return layers


def layout(version, records):
    """A layout file: records of {"group", "key", "span": [left, right, top,
    bottom], "kind", "tiles": [[x, y], ...], "depths": [...]}."""
    out = (b"VNW1" if version == 1 else b"VNW2") + struct.pack("<I", len(records))
    for r in records:
        tiles = r["tiles"]
        out += struct.pack("<IIQiiii", r["group"], r.get("count", len(tiles)), r["key"], *r["span"])
        if version == 2:
            out += struct.pack("<I", r.get("kind", 0))
        out += b"".join(struct.pack("<hh", x, y) for x, y in tiles)
        out += b"".join(struct.pack("<H", d) for d in r.get("depths", []))
    return out


def sha(data):
    return hashlib.sha256(data).hexdigest()


# ---- packs ----

KEY_A = "00000000000000a1"
KEY_B = "00000000000000b2"


def pack_files(tag=b""):
    """A small pack's files: two atlases with references, a layout and a title."""
    return {
        KEY_A + ".webp": b"art A " + tag,
        KEY_A + ".ref.png": b"ref A " + tag,
        KEY_B + ".png": b"art B " + tag,
        KEY_B + ".ref.png": b"ref B " + tag,
        KEY_A + "-wide.bin": b"VNW1" + bytes(4),
        "title.png": b"title " + tag,
    }


def manifest(version, files):
    return {
        "version": version,
        "atlases": [
            {"file": KEY_A + ".webp", "atlas_sha256": sha(files[KEY_A + ".webp"]),
             "reference_file": KEY_A + ".ref.png", "reference_sha256": sha(files[KEY_A + ".ref.png"])},
            {"file": KEY_B + ".png", "atlas_sha256": sha(files[KEY_B + ".png"]),
             "reference_file": KEY_B + ".ref.png", "reference_sha256": sha(files[KEY_B + ".ref.png"])},
        ],
        "extras": [{"file": n, "sha256": sha(files[n])} for n in (KEY_A + "-wide.bin", "title.png")],
    }


def write_zip(entries, symlinks=()):
    """entries: list of (name, bytes); returns the zip's bytes."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if name in symlinks:
                info.external_attr = (0o120777 << 16)
            else:
                info.external_attr = (0o100644 << 16)
            z.writestr(info, data)
    return buf.getvalue()


def add_encrypted(zip_bytes, name, data):
    """Adds `name` encrypted with the zip program."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "p.zip")
        with open(path, "wb") as f:
            f.write(zip_bytes)
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
        subprocess.run(["zip", "-q", "-P", "secret", path, name], cwd=tmp, check=True)
        with open(path, "rb") as f:
            return f.read()


def patch_declared_size(zip_bytes, name, size):
    """Rewrites the uncompressed size `name` declares in both headers."""
    out = bytearray(zip_bytes)
    encoded = name.encode()
    at = 0
    while True:
        at = out.find(b"PK\x03\x04", at)
        if at < 0:
            break
        n = struct.unpack_from("<H", out, at + 26)[0]
        if bytes(out[at + 30:at + 30 + n]) == encoded:
            struct.pack_into("<I", out, at + 22, size)
        at += 4
    at = 0
    while True:
        at = out.find(b"PK\x01\x02", at)
        if at < 0:
            break
        n = struct.unpack_from("<H", out, at + 28)[0]
        if bytes(out[at + 46:at + 46 + n]) == encoded:
            struct.pack_into("<I", out, at + 24, size)
        at += 4
    return bytes(out)


def install(home, version, files, tag):
    """An installed pack under the home's pack folder and its active.json."""
    root = os.path.join(home, "mods", "upscale")
    os.makedirs(root, exist_ok=True)
    zip_sha = sha(tag)
    folder = os.path.join(root, "v%s-%s-old" % (version, zip_sha[:16]))
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest(version, files), f)
    with open(os.path.join(root, "active.json"), "w") as f:
        json.dump({"directory": folder, "version": version, "sha256": zip_sha}, f, separators=(",", ":"))
    return folder, zip_sha


def case(name, home, served, origin):
    """Writes the old install and what the server answers for case `name`."""
    old_files = pack_files(b"old")
    install(home, "1.0", old_files, b"old zip")
    version = "2.0"
    files = pack_files(b"new")
    man = manifest(version, files)
    entries = [("manifest.json", json.dumps(man).encode())] + sorted(files.items())
    symlinks = ()
    data = None
    if name == "extra":
        entries.append((KEY_B + "-under.bin", b"unlisted"))
    elif name == "duplicate":
        entries = [e for e in entries if e[0] != "title.png"] + [(KEY_A + ".webp", files[KEY_A + ".webp"])]
    elif name == "foldered":
        entries = [(("sub/" + n) if n == "title.png" else n, d) for n, d in entries]
    elif name == "symlink":
        symlinks = ("title.png",)
    elif name == "oversized":
        big = bytes((64 << 20) + 1)
        files["title.png"] = big
        man = manifest(version, files)
        entries = [("manifest.json", json.dumps(man).encode())] + sorted(files.items())
    elif name == "other-manifest-version":
        man["version"] = "2.1"
        entries[0] = ("manifest.json", json.dumps(man).encode())
    elif name == "too-few":
        entries = entries[:1]
    if name == "encrypted":
        data = write_zip([e for e in entries if e[0] != "title.png"])
        data = add_encrypted(data, "title.png", files["title.png"])
    else:
        data = write_zip(entries, symlinks)
    if name == "lying-size":
        data = patch_declared_size(data, "title.png", len(files["title.png"]) + 7)
    cat = {"format": "webp-reference-png", "required_features": ["underlay-v1"], "version": version,
           "sha256": sha(data), "url": "%s/upscale-v%s.zip" % (origin, version), "size": len(data)}
    served_name = "upscale-v%s.zip" % version
    if name == "url-other":
        cat["url"] = "http://127.0.0.2:1/upscale-v2.0.zip"
    elif name == "url-version":
        cat["url"] = "%s/upscale-v2.1.zip" % origin
    elif name == "version-letter":
        cat["version"] = "2.0a"
    elif name == "version-no-dot":
        cat["version"] = "20"
    elif name == "version-long":
        cat["version"] = "1." + "0" * 19
    elif name == "format":
        cat["format"] = "png"
    elif name == "features-unknown":
        cat["required_features"] = ["underlay-v1", "moving-v1"]
    elif name == "features-not-array":
        cat["required_features"] = "underlay-v1"
    elif name == "sha-upper":
        cat["sha256"] = cat["sha256"].upper()
    elif name == "size-zero":
        cat["size"] = 0
    elif name == "short":
        cat["size"] = len(data) + 100
    elif name == "long":
        cat["size"] = len(data) - 100
    elif name == "wrong-hash":
        cat["sha256"] = sha(data + b"x")
    elif name == "up-to-date":
        # The installed pack is the catalog's.
        shutil.rmtree(os.path.join(home, "mods"))
        install(home, version, files, data)
        cat["sha256"] = sha(data)
    elif name == "not-json":
        cat = None
    os.makedirs(served, exist_ok=True)
    with open(os.path.join(served, "catalog.json"), "w") as f:
        f.write(json.dumps(cat) if cat is not None else "{not json")
    with open(os.path.join(served, served_name), "wb") as f:
        f.write(data)
    return 0


def pattern(n):
    return bytes((i * 7 + (i >> 8) * 13) & 0xFF for i in range(n))


def main(argv):
    if argv[1] == "key":
        # One line per description: the room key, then each entry key.
        for path in argv[2:]:
            with open(path) as f:
                layers = layers_from_json(json.load(f))
            k = room_key(layers)
            print(" ".join("%016x" % v for v in [k] + [entry_key(k, j) for j in range(len(layers))]))
        return 0
    if argv[1] == "layout":
        # A list of {"path", "version", "records", "trailer" (hex bytes after
        # the last record), "cut" (bytes dropped from the end)}.
        with open(argv[2]) as f:
            specs = json.load(f)
        for spec in specs:
            data = layout(spec["version"], spec["records"]) + bytes.fromhex(spec.get("trailer", ""))
            if spec.get("cut"):
                data = data[:-spec["cut"]]
            with open(spec["path"], "wb") as f:
                f.write(data)
        return 0
    if argv[1] == "case":
        opts = dict(zip(argv[3::2], argv[4::2]))
        return case(argv[2], opts["--home"], opts["--served"], opts["--origin"])
    if argv[1] == "sha":
        longest = max(int(a) for a in argv[2:])
        data = pattern(longest)
        for a in argv[2:]:
            print(a, sha(data[:int(a)]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
