"""What the language mod's process tests share: the pack writer, the stub
dialog program, small packs and selection files, and reading a file whole."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
VNLANG = os.path.join(ROOT, "tools", "vnlang.py")
STUB = os.path.join(ROOT, "tests", "hostcfg", "stub_zenity")


def pack(out, lang, name, entries):
    """A vnlang.py "text" item: a version-1 pack of `entries` one-letter texts."""
    return {"out": out, "kind": "text", "base": "v1", "lang": lang, "name": name,
            "entries": [{"key": "k%d" % i, "text": "2BFF"} for i in range(entries)]}


def selection(lang, name):
    """The 52 bytes of a selection file naming the pack."""
    b = bytearray(52)
    b[0:4] = b"PLS1"
    b[4:4 + len(lang)] = lang.encode()
    b[20:20 + len(name)] = name.encode()
    return bytes(b)


def read(path):
    with open(path, "rb") as f:
        return f.read()
