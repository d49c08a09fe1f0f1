"""Reads what the link check needs from relocatable ELF objects and archives.

The symbols of an object with their sections and COMDAT groups. Reading the
files directly is faster than running binutils over them (an object of a test
that uses GoogleMock has some twenty thousand sections), and it gives what the
tools do not print together: the group a section belongs to.

Only 64-bit little-endian objects (the build's) are read.
"""
import bisect
import mmap
import os
import struct
import sys
import zlib

SHT_SYMTAB, SHT_RELA, SHT_NOBITS, SHT_GROUP, SHT_SYMTAB_SHNDX = 2, 4, 8, 17, 18
SHF_ALLOC, SHF_GROUP, SHF_COMPRESSED = 0x2, 0x200, 0x800
GRP_COMDAT = 1
SHN_UNDEF, SHN_LORESERVE, SHN_XINDEX = 0, 0xff00, 0xffff
STB_LOCAL, STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE = 0, 1, 2, 10
STT_FUNC, STT_SECTION, STT_FILE = 2, 3, 4

EHDR = struct.Struct("<16sHHIQQQIHHHHHH")
SHDR = struct.Struct("<IIQQQQIIQQ")
SYM = struct.Struct("<IBBHQQ")
RELA = struct.Struct("<QQq")


class FormatError(Exception):
    pass


class Section:
    __slots__ = ("index", "name", "type", "flags", "offset", "size", "link", "info", "entsize")

    def __init__(self, index, name, type_, flags, offset, size, link, info, entsize):
        self.index, self.name, self.type, self.flags = index, name, type_, flags
        self.offset, self.size, self.link, self.info, self.entsize = offset, size, link, info, entsize


class Symbol:
    __slots__ = ("name", "bind", "type", "shndx", "value", "size")

    def __init__(self, name, bind, type_, shndx, value, size):
        self.name, self.bind, self.type, self.shndx, self.value, self.size = name, bind, type_, shndx, value, size


class ElfObject:
    """One relocatable object: a file, or a member of an archive (a window of
    the archive's bytes). Section headers are kept as read; names, symbols
    and relocations are decoded when first asked for."""

    def __init__(self, buf, base=0, size=None, label="?"):
        self.buf, self.base, self.label = buf, base, label
        self.size = len(buf) - base if size is None else size
        if self.size < EHDR.size or bytes(buf[base:base + 4]) != b"\x7fELF":
            raise FormatError("%s: not an ELF object" % label)
        ident = bytes(buf[base:base + 16])
        if ident[4] != 2 or ident[5] != 1:
            raise FormatError("%s: not a 64-bit little-endian ELF object" % label)
        (_, _, _, _, _, _, shoff, _, _, _, _, shentsize, shnum, shstrndx) = EHDR.unpack_from(buf, base)
        if shoff == 0 or shentsize != SHDR.size:
            raise FormatError("%s: no section headers" % label)
        first = SHDR.unpack_from(buf, base + shoff)
        if shnum == 0:
            shnum = first[5]
        if shstrndx == SHN_XINDEX:
            shstrndx = first[6]
        start = base + shoff
        if start + shnum * SHDR.size > base + self.size:
            raise FormatError("%s: section headers run off the end" % label)
        # (name, type, flags, addr, offset, size, link, info, addralign, entsize)
        self.shdrs = list(SHDR.iter_unpack(buf[start:start + shnum * SHDR.size]))
        self.shstrndx = shstrndx
        # A section in a group carries the flag; the rare group that is not
        # a COMDAT one has its members' marks taken off.
        self.grouped = bytearray(1 if h[2] & SHF_GROUP else 0 for h in self.shdrs)
        self._rela_for = {}
        self.symtab = None
        for i in [i for i, h in enumerate(self.shdrs) if h[1] in (SHT_GROUP, SHT_RELA, SHT_SYMTAB)]:
            h = self.shdrs[i]
            if h[1] == SHT_SYMTAB:
                self.symtab = i
            elif h[1] == SHT_RELA:
                self._rela_for.setdefault(h[7], []).append(i)
            elif h[5] >= 4 and not struct.unpack_from("<I", buf, base + h[4])[0] & GRP_COMDAT:
                for member in struct.unpack_from("<%dI" % (h[5] // 4), buf, base + h[4])[1:]:
                    if member < shnum:
                        self.grouped[member] = 0
        self._sections = {}
        self._by_name = None
        self._symbols = None
        self._symbol_arrays = None
        self._relocations = {}

    def section(self, index):
        s = self._sections.get(index)
        if s is None:
            name, type_, flags, _, offset, size, link, info, _, entsize = self.shdrs[index]
            s = self._sections[index] = Section(index, self._section_name(name), type_, flags, offset, size, link,
                                                info, entsize)
        return s

    def _section_name(self, at):
        names = self.shdrs[self.shstrndx]
        start = self.base + names[4] + at
        end = self.buf.find(b"\0", start, self.base + names[4] + names[5])
        if end < 0:
            raise FormatError("%s: a section name runs off the end" % self.label)
        return bytes(self.buf[start:end]).decode("utf-8", "replace")

    @property
    def by_name(self):
        """The sections that are not loaded (debug information and the like), by name."""
        if self._by_name is None:
            names = self.shdrs[self.shstrndx]
            table = bytes(self.buf[self.base + names[4]:self.base + names[4] + names[5]])
            self._by_name = {}
            for i in [i for i, h in enumerate(self.shdrs) if not h[2] & SHF_ALLOC and h[1] != SHT_GROUP and
                      not (h[1] == SHT_RELA and not table.startswith(b".rela.debug", h[0]))]:
                at = self.shdrs[i][0]
                self._by_name.setdefault(table[at:table.find(b"\0", at)].decode("utf-8", "replace"), i)
        return _SectionsByName(self)

    def data(self, section, start=0, length=None):
        if section.flags & SHF_COMPRESSED:
            # Debug sections compressed by -gz: a header, then the zlib stream.
            raw = bytes(self.buf[self.base + section.offset:self.base + section.offset + section.size])
            kind, _, size, _ = struct.unpack_from("<IIQQ", raw)
            if kind != 1:
                raise FormatError("%s: %s is compressed in a way not read (%d)" % (self.label, section.name, kind))
            whole = zlib.decompress(raw[24:])
            if len(whole) != size:
                raise FormatError("%s: %s inflates to the wrong size" % (self.label, section.name))
            return whole[start:None if length is None else start + length]
        if section.type == SHT_NOBITS:
            return b"\0" * (section.size - start if length is None else length)
        end = section.size if length is None else min(section.size, start + length)
        return bytes(self.buf[self.base + section.offset + start:self.base + section.offset + end])

    def raw_symbols(self):
        """(name offset, info, shndx, value, size) of every symbol, and the string table."""
        if self.symtab is None:
            return [], b""
        index, symtab = self.symtab, self.shdrs[self.symtab]
        strtab = self.shdrs[symtab[6]]
        strings = bytes(self.buf[self.base + strtab[4]:self.base + strtab[4] + strtab[5]])
        count = symtab[5] // SYM.size
        at = self.base + symtab[4]
        rows = [(name, info, shndx, value, size) for name, info, _, shndx, value, size in
                SYM.iter_unpack(self.buf[at:at + count * SYM.size])]
        if any(r[2] == SHN_XINDEX for r in rows):
            xindex = next((h for h in self.shdrs if h[1] == SHT_SYMTAB_SHNDX and h[6] == index), None)
            if xindex is not None:
                extended = struct.unpack_from("<%dI" % (xindex[5] // 4), self.buf, self.base + xindex[4])
                rows = [(n, i, extended[k] if s == SHN_XINDEX and k < len(extended) else s, v, z)
                        for k, (n, i, s, v, z) in enumerate(rows)]
        return rows, strings

    def global_rows(self):
        """(name, binding, type, shndx, value, size) of the defined global,
        weak and unique symbols, read without decoding the local ones (most
        of an object's)."""
        if self.symtab is None:
            return []
        symtab = self.shdrs[self.symtab]
        if len(self.shdrs) >= SHN_LORESERVE:
            rows, strings = self.raw_symbols()  # section numbers may be extended
        else:
            strtab = self.shdrs[symtab[6]]
            strings = bytes(self.buf[self.base + strtab[4]:self.base + strtab[4] + strtab[5]])
            at = self.base + symtab[4]
            rows = [(name, info, shndx, value, size) for name, info, _, shndx, value, size in
                    SYM.iter_unpack(self.buf[at:at + symtab[5] // SYM.size * SYM.size])
                    if info >= 0x10 and shndx != SHN_UNDEF]
        out = []
        for name, info, shndx, value, size in rows:
            kind = info & 0xf
            if info < 0x10 or shndx == SHN_UNDEF or kind == STT_SECTION or kind == STT_FILE:
                continue
            out.append((strings[name:strings.find(b"\0", name)].decode("utf-8", "replace"), info >> 4, kind, shndx,
                        value, size))
        return out

    def global_symbols(self):
        """[Symbol] of the defined global, weak and unique symbols."""
        return [Symbol(*row) for row in self.global_rows()]

    @property
    def symbol_sections(self):
        if self._symbol_arrays is None:
            self._read_symbol_arrays()
        return self._symbol_arrays[0]

    @property
    def symbol_values(self):
        if self._symbol_arrays is None:
            self._read_symbol_arrays()
        return self._symbol_arrays[1]

    def _read_symbol_arrays(self):
        rows, _ = self.raw_symbols()
        self._symbol_arrays = ([r[2] for r in rows], [r[3] for r in rows])

    @property
    def symbols(self):
        if self._symbols is None:
            rows, strings = self.raw_symbols()
            out = []
            for name, info, shndx, value, size in rows:
                end = strings.find(b"\0", name)
                out.append(Symbol(strings[name:end].decode("utf-8", "replace"), info >> 4, info & 0xf, shndx,
                                  value, size))
            self._symbols = out
        return self._symbols

    def in_comdat(self, shndx):
        """True when a definition in this section sits in a COMDAT group: an
        inline or template definition, a vtable or typeinfo, an inline
        variable (vague linkage: each object that needs one emits one)."""
        return 0 < shndx < len(self.grouped) and self.grouped[shndx] == 1

    def relocations(self, target):
        """[(offset, symbol index, type, addend)] of the RELA sections applying to section index target."""
        if target not in self._relocations:
            rows = []
            for i in self._rela_for.get(target, []):
                h = self.shdrs[i]
                at = self.base + h[4]
                for offset, info, addend in RELA.iter_unpack(self.buf[at:at + h[5] // RELA.size * RELA.size]):
                    rows.append((offset, info >> 32, info & 0xffffffff, addend))
            rows.sort()
            self._relocations[target] = rows
        return self._relocations[target]

    def content(self, symbol):
        """The bytes of a data definition with the targets of its
        relocations (global ones by name, local ones by kind only): what two
        copies of a vtable or typeinfo must share to be one definition."""
        section = self.section(symbol.shndx)
        start, length = symbol.value, symbol.size
        targets = []
        rows = self.relocations(section.index)
        at = bisect.bisect_left(rows, (start,))
        while at < len(rows) and rows[at][0] < start + length:
            offset, index, type_, addend = rows[at]
            target = self.symbols[index] if index < len(self.symbols) else None
            if target is not None and target.bind != STB_LOCAL:
                targets.append((offset - start, type_, target.name, addend))
            else:
                targets.append((offset - start, type_, "(local)"))
            at += 1
        return (length, self.data(section, start, length), tuple(targets))


class _SectionsByName:
    def __init__(self, obj):
        self.obj = obj

    def get(self, name, default=None):
        index = self.obj._by_name.get(name)
        return default if index is None else self.obj.section(index)


def read_file(path):
    """The bytes of a file, mapped."""
    with open(path, "rb") as fh:
        if os.fstat(fh.fileno()).st_size == 0:
            return b""
        return mmap.mmap(fh.fileno(), 0, access=mmap.ACCESS_READ)


def archive_index(path):
    """(bytes, [(member name, offset, size)]) of an archive, in archive order."""
    buf = read_file(path)
    if bytes(buf[:8]) != b"!<arch>\n":
        raise FormatError("%s: not an archive (thin archives are not read)" % path)
    at, long_names, out = 8, b"", []
    while at + 60 <= len(buf):
        header = bytes(buf[at:at + 60])
        name = header[:16].decode("ascii", "replace").rstrip()
        size = int(header[48:58].decode("ascii").strip() or 0)
        body = at + 60
        if name == "//":
            long_names = bytes(buf[body:body + size])
        elif name not in ("/", "/SYM64/"):
            if name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                end = long_names.find(b"/\n", start)
                name = long_names[start:end if end >= 0 else None].decode("utf-8", "replace")
            elif name.endswith("/"):
                name = name[:-1]
            out.append((name, body, size))
        at = body + size + (size & 1)
    return buf, out


def archive_member(buf, path, name, offset, size):
    """The ElfObject of one archive member, or None when it is not one."""
    try:
        return ElfObject(buf, offset, size, "%s(%s)" % (path, name))
    except FormatError:
        return None
