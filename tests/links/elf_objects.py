"""Reads what the link check needs from relocatable ELF objects and archives.

The symbols of an object with their sections and COMDAT groups, and, from the
object's DWARF, the place (file and line) each definition of a chosen set of
symbols was declared at. Reading the files directly is much faster than
running binutils over them (an object of a test that uses GoogleMock has some
twenty thousand sections, and its DWARF dumped as text runs to tens of
megabytes), and it gives what the tools do not print together: the group a
section belongs to and the relocations the debug sections hold.

Only 64-bit little-endian objects (the build's) are read.
"""
import array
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


# ---------------------------------------------------------------- DWARF

DW_TAG_subprogram, DW_TAG_variable = 0x2e, 0x34
CLASS_TAGS = (0x02, 0x13, 0x17)  # class, structure, union
DW_AT_sibling, DW_AT_location, DW_AT_stmt_list, DW_AT_low_pc = 0x01, 0x02, 0x10, 0x11
DW_AT_comp_dir, DW_AT_abstract_origin, DW_AT_decl_file, DW_AT_decl_line = 0x1b, 0x31, 0x3a, 0x3b
DW_AT_declaration, DW_AT_specification, DW_AT_str_offsets_base, DW_AT_addr_base = 0x3c, 0x47, 0x72, 0x73
DW_AT_GNU_addr_base = 0x2133
WANTED_ATTRS = {DW_AT_sibling, DW_AT_location, DW_AT_stmt_list, DW_AT_low_pc, DW_AT_comp_dir,
                DW_AT_abstract_origin, DW_AT_decl_file, DW_AT_decl_line, DW_AT_declaration, DW_AT_specification,
                DW_AT_str_offsets_base, DW_AT_addr_base, DW_AT_GNU_addr_base}

# Forms of a fixed size (DWARF 32-bit format, 8-byte addresses).
FIXED = {0x01: 8, 0x05: 2, 0x06: 4, 0x07: 8, 0x0b: 1, 0x0c: 1, 0x0e: 4, 0x10: 4, 0x11: 1, 0x12: 2, 0x13: 4,
         0x14: 8, 0x17: 4, 0x19: 0, 0x1c: 4, 0x1d: 4, 0x1e: 16, 0x1f: 4, 0x20: 8, 0x21: 0, 0x24: 8, 0x25: 1,
         0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1, 0x2a: 2, 0x2b: 3, 0x2c: 4, 0x1f20: 4, 0x1f21: 4}
FORM_STRING, FORM_BLOCK, FORM_BLOCK1, FORM_BLOCK2, FORM_BLOCK4 = 0x08, 0x09, 0x0a, 0x03, 0x04
FORM_SDATA, FORM_UDATA, FORM_REF_UDATA, FORM_INDIRECT, FORM_EXPRLOC = 0x0d, 0x0f, 0x15, 0x16, 0x18
FORM_STRX, FORM_ADDRX, FORM_LOCLISTX, FORM_RNGLISTX = 0x1a, 0x1b, 0x22, 0x23
FORM_GNU_ADDR_INDEX, FORM_GNU_STR_INDEX = 0x1f01, 0x1f02
LEB_FORMS = {FORM_SDATA, FORM_UDATA, FORM_REF_UDATA, FORM_STRX, FORM_ADDRX, FORM_LOCLISTX, FORM_RNGLISTX,
             FORM_GNU_ADDR_INDEX, FORM_GNU_STR_INDEX}
REF_FORMS = {0x11, 0x12, 0x13, 0x14, FORM_REF_UDATA}
STR_INDEX_FORMS = {FORM_STRX, 0x25, 0x26, 0x27, 0x28, FORM_GNU_STR_INDEX}
ADDR_INDEX_FORMS = {FORM_ADDRX, 0x29, 0x2a, 0x2b, 0x2c, FORM_GNU_ADDR_INDEX}
DW_OP_addr, DW_OP_addrx, DW_OP_GNU_addr_index = 0x03, 0xa1, 0xfb


def uleb(buf, at):
    result = shift = 0
    while True:
        b = buf[at]
        at += 1
        result |= (b & 0x7f) << shift
        if b < 0x80:
            return result, at
        shift += 7


def sleb(buf, at):
    result = shift = 0
    while True:
        b = buf[at]
        at += 1
        result |= (b & 0x7f) << shift
        shift += 7
        if b < 0x80:
            if b & 0x40:
                result -= 1 << shift
            return result, at


def _any_in(offsets, start, end):
    """True when a sorted list holds an offset in [start, end)."""
    i = bisect.bisect_left(offsets, start)
    return i < len(offsets) and offsets[i] < end


class Abbrev:
    __slots__ = ("tag", "children", "attrs", "size", "sibling_plan", "sibling_size")

    def __init__(self, tag, children, attrs):
        self.tag, self.children, self.attrs = tag, children, attrs
        # The size of the whole entry when every form has a fixed size, so
        # that an entry of no interest is stepped over at once.
        sizes = [FIXED.get(form) for _, form, _ in attrs]
        self.size = None if None in sizes else sum(sizes)
        # The steps to the sibling link, so that a subtree of no interest is
        # stepped over without decoding its entry: byte counts for runs of
        # fixed-size forms, -(form + 1) for the others.
        self.sibling_plan = self.sibling_size = None
        plan, run = [], 0
        for (name, form, _), size in zip(attrs, sizes):
            if name == DW_AT_sibling:
                if form in (0x11, 0x12, 0x13, 0x14):
                    self.sibling_plan = plan + [run] if run else plan
                    self.sibling_size = size
                break
            if size is None:
                if run:
                    plan.append(run)
                    run = 0
                plan.append(-form - 1)
            else:
                run += size


class DebugSection:
    """A debug section's bytes with its relocations applied where read (in
    an object, a reference to another debug section or to code is a
    relocation whose addend holds the value). The relocations are kept as
    arrays, sorted by offset: an object's debug information holds tens of
    thousands of them and only a few are read."""

    def __init__(self, obj, name, copy=True):
        self.obj = obj
        self.section = obj.by_name.get(name)
        if self.section and self.section.flags & SHF_COMPRESSED:
            copy = True  # read whole, once inflated
        # String sections are read in place: a few of their strings are wanted.
        self.start = obj.base + self.section.offset if self.section else 0
        self.end = self.start + self.section.size if self.section else 0
        self.bytes = obj.data(self.section) if self.section and copy else b""
        rows = array.array("Q")
        if self.section:
            for i in obj._rela_for.get(self.section.index, []):
                h = obj.shdrs[i]
                at = obj.base + h[4]
                rows.frombytes(obj.buf[at:at + h[5] // RELA.size * RELA.size])
        if sys.byteorder != "little":
            rows.byteswap()
        self.offsets, self.infos, self.addends = rows[0::3], rows[1::3], rows[2::3]
        if list(self.offsets) != sorted(self.offsets):
            order = sorted(range(len(self.offsets)), key=self.offsets.__getitem__)
            self.offsets = array.array("Q", (self.offsets[i] for i in order))
            self.infos = array.array("Q", (self.infos[i] for i in order))
            self.addends = array.array("Q", (self.addends[i] for i in order))

    def _reloc(self, at):
        i = bisect.bisect_left(self.offsets, at)
        if i < len(self.offsets) and self.offsets[i] == at:
            addend = self.addends[i]
            return self.infos[i] >> 32, addend - (1 << 64) if addend >= 1 << 63 else addend
        return None

    def word(self, at, size):
        reloc = self._reloc(at)
        if reloc is not None:
            index, addend = reloc
            values = self.obj.symbol_values
            return (values[index] if index < len(values) else 0) + addend
        return int.from_bytes(self.bytes[at:at + size], "little")

    def target(self, at):
        """(section index, offset) the relocated address at this offset names, or None."""
        reloc = self._reloc(at)
        if reloc is None:
            return None
        index, addend = reloc
        if index >= len(self.obj.symbol_values):
            return None
        return (self.obj.symbol_sections[index], self.obj.symbol_values[index] + addend)

    def offsets_naming(self, addresses):
        """The sorted offsets of the relocations naming one of the addresses."""
        sections = {a[0] for a in addresses}
        shndx = self.obj.symbol_sections
        near = {i for i in range(len(shndx)) if shndx[i] in sections}
        out = []
        for i in [i for i, info in enumerate(self.infos) if info >> 32 in near]:
            if self.target(self.offsets[i]) in addresses:
                out.append(self.offsets[i])
        return out

    def cstr(self, at):
        if not self.bytes:
            buf = self.obj.buf
            end = buf.find(b"\0", self.start + at, self.end)
            return bytes(buf[self.start + at:end if end >= 0 else self.end]).decode("utf-8", "replace")
        end = self.bytes.find(b"\0", at)
        return self.bytes[at:end if end >= 0 else None].decode("utf-8", "replace")


class Unit:
    __slots__ = ("offset", "end", "version", "abbrevs", "first_die", "str_offsets_base", "addr_base", "files",
                 "comp_dir")


class Dwarf:
    """Finds, for chosen addresses of an object, the declaration place of the
    definition the debug information gives there."""

    def __init__(self, obj):
        self.obj = obj
        self.info = DebugSection(obj, ".debug_info")
        self.abbrev = obj.by_name.get(".debug_abbrev")
        self.abbrev_bytes = obj.data(self.abbrev) if self.abbrev else b""
        self._str = None
        self._line_str = None
        self._str_offsets = None
        self._addr = None
        self._line = None
        self._abbrev_tables = {}

    # Sections read only when a form needs them.
    def _section(self, attr, name):
        if getattr(self, attr) is None:
            setattr(self, attr, DebugSection(self.obj, name, copy=name not in (".debug_str", ".debug_line_str")))
        return getattr(self, attr)

    def _abbrevs(self, offset):
        table = self._abbrev_tables.get(offset)
        if table is not None:
            return table
        buf, at, table = self.abbrev_bytes, offset, {}
        while True:
            code, at = uleb(buf, at)
            if code == 0:
                break
            tag, at = uleb(buf, at)
            children = buf[at]
            at += 1
            attrs = []
            while True:
                name, at = uleb(buf, at)
                form, at = uleb(buf, at)
                value = None
                if form == 0x21:
                    value, at = sleb(buf, at)
                if name == 0 and form == 0:
                    break
                attrs.append((name, form, value))
            table[code] = Abbrev(tag, children, attrs)
        self._abbrev_tables[offset] = table
        return table

    def units(self):
        buf, at = self.info.bytes, 0
        while at + 11 <= len(buf):
            length = int.from_bytes(buf[at:at + 4], "little")
            if length >= 0xfffffff0:
                return  # 64-bit DWARF is not written by the build's compilers
            u = Unit()
            u.offset, u.end = at, at + 4 + length
            u.version = int.from_bytes(buf[at + 4:at + 6], "little")
            if u.version >= 5:
                unit_type = buf[at + 6]
                abbrev_offset = self.info.word(at + 8, 4)
                header = 12
                if unit_type in (2, 6):
                    header += 12  # a type unit: signature and type offset
                elif unit_type in (4, 5):
                    header += 8  # skeleton and split units: the unit id
            else:
                abbrev_offset = self.info.word(at + 6, 4)
                header = 11
            u.abbrevs = self._abbrevs(abbrev_offset)
            u.first_die = at + header
            u.str_offsets_base = 8
            u.addr_base = 8
            u.files = None
            u.comp_dir = ""
            yield u
            at = u.end

    def _attr_value(self, u, form, at, implicit):
        """(value, offset after). Strings come back as str, references as
        section offsets, addresses as (section index, offset) targets,
        blocks as (start, length)."""
        buf = self.info.bytes
        if form == FORM_INDIRECT:
            form, at = uleb(buf, at)
            return self._attr_value(u, form, at, implicit)
        if form == FORM_STRING:
            end = buf.find(b"\0", at)
            return buf[at:end].decode("utf-8", "replace"), end + 1
        if form == 0x0e:  # strp
            return self._section("_str", ".debug_str").cstr(self.info.word(at, 4)), at + 4
        if form == 0x1f:  # line_strp
            return self._section("_line_str", ".debug_line_str").cstr(self.info.word(at, 4)), at + 4
        if form in STR_INDEX_FORMS:
            if form in (FORM_STRX, FORM_GNU_STR_INDEX):
                index, end = uleb(buf, at)
            else:
                size = FIXED[form]
                index, end = int.from_bytes(buf[at:at + size], "little"), at + size
            offsets = self._section("_str_offsets", ".debug_str_offsets")
            where = offsets.word(u.str_offsets_base + 4 * index, 4)
            return self._section("_str", ".debug_str").cstr(where), end
        if form == 0x01:  # addr
            return ("addr", at), at + 8
        if form in ADDR_INDEX_FORMS:
            if form in (FORM_ADDRX, FORM_GNU_ADDR_INDEX):
                index, end = uleb(buf, at)
            else:
                size = FIXED[form]
                index, end = int.from_bytes(buf[at:at + size], "little"), at + size
            return ("addrx", index), end
        if form in REF_FORMS:
            if form == FORM_REF_UDATA:
                value, end = uleb(buf, at)
            else:
                size = FIXED[form]
                value, end = int.from_bytes(buf[at:at + size], "little"), at + size
            return u.offset + value, end
        if form == 0x10:  # ref_addr
            return self.info.word(at, 4), at + 4
        if form == 0x21:  # implicit_const
            return implicit, at
        if form == 0x19:  # flag_present
            return 1, at
        if form == FORM_SDATA:
            return sleb(buf, at)
        if form in LEB_FORMS:
            return uleb(buf, at)
        if form == FORM_EXPRLOC or form == FORM_BLOCK:
            length, start = uleb(buf, at)
            return ("block", start, length), start + length
        if form in (FORM_BLOCK1, FORM_BLOCK2, FORM_BLOCK4):
            size = {FORM_BLOCK1: 1, FORM_BLOCK2: 2, FORM_BLOCK4: 4}[form]
            length = int.from_bytes(buf[at:at + size], "little")
            return ("block", at + size, length), at + size + length
        size = FIXED.get(form)
        if size is None:
            raise FormatError("%s: DWARF form 0x%x is not read" % (self.obj.label, form))
        if size in (1, 2, 4, 8):
            return self.info.word(at, size), at + size
        return None, at + size

    def _skip(self, form, at):
        size = FIXED.get(form)
        if size is not None:
            return at + size
        buf = self.info.bytes
        if form == FORM_STRING:
            return buf.find(b"\0", at) + 1
        if form in LEB_FORMS:
            while buf[at] & 0x80:
                at += 1
            return at + 1
        if form in (FORM_EXPRLOC, FORM_BLOCK):
            length, at = uleb(buf, at)
            return at + length
        if form in (FORM_BLOCK1, FORM_BLOCK2, FORM_BLOCK4):
            size = {FORM_BLOCK1: 1, FORM_BLOCK2: 2, FORM_BLOCK4: 4}[form]
            return at + size + int.from_bytes(buf[at:at + size], "little")
        if form == FORM_INDIRECT:
            form, at = uleb(buf, at)
            return self._skip(form, at)
        raise FormatError("%s: DWARF form 0x%x is not read" % (self.obj.label, form))

    def die(self, u, at):
        """(abbrev or None for a null entry, {attr: value}, offset after the attributes)."""
        code, at = uleb(self.info.bytes, at)
        if code == 0:
            return None, None, at
        abbrev = u.abbrevs.get(code)
        if abbrev is None:
            raise FormatError("%s: DWARF abbreviation %d missing" % (self.obj.label, code))
        values = {}
        for name, form, implicit in abbrev.attrs:
            if name in WANTED_ATTRS:
                values[name], at = self._attr_value(u, form, at, implicit)
            else:
                at = self._skip(form, at)
        return abbrev, values, at

    def _files(self, u, stmt_list):
        """The line table's file names of a unit, as full paths where the
        table gives their folders."""
        line = self._section("_line", ".debug_line")
        buf, at = line.bytes, stmt_list
        if at + 10 > len(buf):
            return []
        version = int.from_bytes(buf[at + 4:at + 6], "little")
        at += 6
        if version >= 5:
            at += 2  # address and segment selector sizes
        header_length = int.from_bytes(buf[at:at + 4], "little")
        at += 4
        program = at + header_length
        at += 4 if version >= 4 else 3  # min_inst_length, [max_ops], default_is_stmt, line_base, line_range
        opcode_base = buf[at]
        at += 1 + (opcode_base - 1)
        if version >= 5:
            def entries(at):
                count = buf[at]
                at += 1
                formats = []
                for _ in range(count):
                    kind, at = uleb(buf, at)
                    form, at = uleb(buf, at)
                    formats.append((kind, form))
                n, at = uleb(buf, at)
                rows = []
                for _ in range(n):
                    row = {}
                    for kind, form in formats:
                        if form == FORM_STRING:
                            end = buf.find(b"\0", at)
                            value, at = buf[at:end].decode("utf-8", "replace"), end + 1
                        elif form == 0x1f:
                            value = self._section("_line_str", ".debug_line_str").cstr(line.word(at, 4))
                            at += 4
                        elif form == 0x0e:
                            value = self._section("_str", ".debug_str").cstr(line.word(at, 4))
                            at += 4
                        elif form in (FORM_UDATA,):
                            value, at = uleb(buf, at)
                        elif form in (0x0b, 0x05, 0x06, 0x07, 0x1e):
                            size = FIXED[form]
                            value, at = int.from_bytes(buf[at:at + size], "little"), at + size
                        elif form == FORM_BLOCK:
                            length, at = uleb(buf, at)
                            value, at = None, at + length
                        else:
                            raise FormatError("%s: line table form 0x%x is not read" % (self.obj.label, form))
                        row[kind] = value
                    rows.append(row)
                return rows, at
            dirs, at = entries(at)
            files, at = entries(at)
            dir_names = [d.get(1, "") for d in dirs]
            out = []
            for f in files:
                name, d = f.get(1, ""), f.get(2, 0)
                folder = dir_names[d] if d < len(dir_names) else ""
                out.append(os.path.join(u.comp_dir, folder, name))
            return out
        dir_names = [u.comp_dir]
        while buf[at] != 0:
            end = buf.find(b"\0", at)
            dir_names.append(buf[at:end].decode("utf-8", "replace"))
            at = end + 1
        at += 1
        out = [None]  # file numbers count from 1 before DWARF 5
        while at < program and buf[at] != 0:
            end = buf.find(b"\0", at)
            name = buf[at:end].decode("utf-8", "replace")
            at = end + 1
            d, at = uleb(buf, at)
            _, at = uleb(buf, at)
            _, at = uleb(buf, at)
            folder = dir_names[d] if d < len(dir_names) else ""
            out.append(os.path.join(u.comp_dir, folder, name))
        return out

    def _decl(self, u, values, cache):
        """(file, line) of a definition: its own, or its declaration's when it
        completes one (a member defined in its class, an out-of-line copy of
        an inline function)."""
        file = values.get(DW_AT_decl_file)
        line = values.get(DW_AT_decl_line)
        seen = 0
        while (file is None or line is None) and seen < 8:
            ref = values.get(DW_AT_abstract_origin, values.get(DW_AT_specification))
            if ref is None:
                break
            if ref not in cache:
                _, cache[ref], _ = self.die(u, ref)
            values = cache[ref] or {}
            if file is None:
                file = values.get(DW_AT_decl_file)
            if line is None:
                line = values.get(DW_AT_decl_line)
            seen += 1
        if file is None or line is None or not u.files or file >= len(u.files) or u.files[file] is None:
            return None
        return (u.files[file], line)

    def places(self, addresses):
        """{(section index, offset): (file, line, comp_dir)} for the
        subprograms and variables the debug information defines at the
        addresses given (each a definition's section and offset)."""
        if not self.info.section or not addresses:
            return {}
        obj, found = self.obj, {}
        # The offsets in .debug_info of the relocations that name a wanted
        # address: the entries holding them are the ones to read, and a
        # subtree holding none is stepped over by its sibling link.
        wanted = self.info.offsets_naming(addresses)
        addr = None
        for u in self.units():
            cache = {}
            at = u.first_die
            abbrev, values, at = self.die(u, at)
            if abbrev is None:
                continue
            u.comp_dir = values.get(DW_AT_comp_dir) or ""
            if isinstance(u.comp_dir, tuple):
                u.comp_dir = ""
            u.str_offsets_base = values.get(DW_AT_str_offsets_base, 8)
            u.addr_base = values.get(DW_AT_addr_base, values.get(DW_AT_GNU_addr_base, 8))
            stmt = values.get(DW_AT_stmt_list)
            u.files = self._files(u, stmt) if isinstance(stmt, int) else []
            # Indexed addresses (clang) are resolved through .debug_addr.
            wanted_index = {}
            if self.obj.by_name.get(".debug_addr") is not None:
                addr = addr or self._section("_addr", ".debug_addr")
                for reloc_at in addr.offsets_naming(addresses):
                    if reloc_at >= u.addr_base and (reloc_at - u.addr_base) % 8 == 0:
                        wanted_index[(reloc_at - u.addr_base) // 8] = addr.target(reloc_at)
            if not abbrev.children:
                continue
            lo = bisect.bisect_left(wanted, u.offset)
            hi = bisect.bisect_left(wanted, u.end)
            if lo == hi and not wanted_index:
                continue
            # The entries enclosing the current one: a lambda's call operator
            # has no place of its own, its closure type has (a namespace's
            # place is only where this unit first opened it).
            parents = [(abbrev.tag, values)]
            while parents and at < u.end:
                start = at
                code, after_code = uleb(self.info.bytes, at)
                if code == 0:
                    parents.pop()
                    at = after_code
                    continue
                a = u.abbrevs.get(code)
                if a is None:
                    raise FormatError("%s: DWARF abbreviation %d missing" % (obj.label, code))
                definition = a.tag == DW_TAG_subprogram or a.tag == DW_TAG_variable
                if not a.children:
                    # Entries with no children are stepped over whole unless
                    # they may be a wanted definition.
                    if a.size is not None:
                        end = after_code + a.size
                        if not definition or (not wanted_index and not _any_in(wanted, start, end)):
                            at = end
                            continue
                    elif not definition:
                        at = after_code
                        for _, form, _ in a.attrs:
                            at = self._skip(form, at)
                        continue
                elif a.sibling_plan is not None and not wanted_index:
                    at_sibling = after_code
                    for step in a.sibling_plan:
                        at_sibling = at_sibling + step if step >= 0 else self._skip(-step - 1, at_sibling)
                    sibling = u.offset + int.from_bytes(self.info.bytes[at_sibling:at_sibling + a.sibling_size],
                                                        "little")
                    if not _any_in(wanted, start, sibling):
                        at = sibling  # nothing wanted below
                        continue
                a, values, at = self.die(u, start)
                sibling = values.get(DW_AT_sibling)
                if sibling is not None and not wanted_index and not _any_in(wanted, start, sibling):
                    at = sibling  # nothing wanted below
                    continue
                if definition and not values.get(DW_AT_declaration):
                    targets = self._targets(u, values, start, at, wanted, wanted_index)
                    if targets:
                        place = self._decl(u, values, cache)
                        for tag, parent in reversed(parents):
                            if place is not None or tag not in CLASS_TAGS:
                                break
                            place = self._decl(u, parent, cache)
                        if place is not None:
                            for t in targets:
                                found.setdefault(t, place + (u.comp_dir,))
                if a.children:
                    parents.append((a.tag, values))
        return found

    def _targets(self, u, values, start, end, wanted, wanted_index):
        """The wanted addresses a subprogram or variable entry is the definition at."""
        out = []
        i = bisect.bisect_left(wanted, start)
        while i < len(wanted) and wanted[i] < end:
            out.append(self.info.target(wanted[i]))
            i += 1
        if wanted_index:
            for key in (DW_AT_low_pc, DW_AT_location):
                v = values.get(key)
                if isinstance(v, tuple) and v[0] == "addrx" and v[1] in wanted_index:
                    out.append(wanted_index[v[1]])
                elif isinstance(v, tuple) and v[0] == "block" and v[2] > 0:
                    op = self.info.bytes[v[1]]
                    if op in (DW_OP_addrx, DW_OP_GNU_addr_index):
                        index, _ = uleb(self.info.bytes, v[1] + 1)
                        if index in wanted_index:
                            out.append(wanted_index[index])
        return out
