"""A second, independent account of the 2D print layer: from the printers'
written rules, the menu-font layout rules and the small test pack's glyph
table and metrics (tests/draw/print_pack.h), it works out the packets a script
of printer calls builds, in the order they are built, and turns them into the
command records the console's command processor would see when the
ordering-table entry is drawn (the packet linked last first).

Records are (op, args) pairs of the command stream format of
tests/raster_diff/ref_raster.py: op 1 a primitive's words, op 2 a draw-mode
word, op 4 / op 5 the drawing area's corners.
"""

ARENA_BYTES = 16384
SPRITE_BYTES, QUAD_BYTES, PAGE_BYTES, AREA_BYTES = 32, 56, 24, 32

# Where the fonts live.
MENU_CLUT = 0x089C            # x 448, y 34
MENU_PAGE = 5                 # x 320, y 0, 4-bit, semi-transparency 0
GLYPH_PAGE = 7                # x 448, y 0
DIGIT_VARIANTS = ((0x395D, 132, 164), (0x3A1C, 204, 164))
BLANK_U, BLANK_V = 88, 164
MENU_SPACE = 15
MINUS_TEXT = 112
GLYPH_MINUS, GLYPH_PLUS = 82, 137
GLYPH_FILL, GLYPH_FRAME = 72, 73
GLYPH_COLON_WIDE, GLYPH_COLON_NARROW = 79, 155
GLYPH_PAGE_SPRITE = 119       # menu glyph code 256

# The test pack: 160 glyphs, 441 menu metrics, every system text is [40].
PACK_GLYPHS = 160
PACK_METRICS = 441
PACK_MINUS_CODE = 40


def pack_glyph(i):
    """(u, v, clut, width, height, mode) of glyph i of the test pack."""
    return ((8 + (i * 37) % 200) & 0xFF, (8 + (i * 11) % 150) & 0xFF,
            0x3800 + i, 4 + i % 9, 5 + i % 7, 0)


def pack_metric(f):
    return ((4 + f % 8) << 4 | f % 3) & 0xFF


def pack_system_text(index):
    return [PACK_MINUS_CODE] if 0 <= index < 113 else None


def xy(x, y):
    return (y & 0xFFFF) << 16 | (x & 0xFFFF)


class Letter:
    """One laid-out letter: offset from the pen, texture cell, size, page,
    squeezed width and advance."""

    def __init__(self, x, y, u, v, w, h, page, dw, advance):
        self.x, self.y, self.u, self.v = x, y, u, v
        self.w, self.h, self.page, self.dw, self.advance = w, h, page, dw, advance


class Printer:
    def __init__(self):
        self.cx = self.cy = 0
        self.stack = []
        self.set_color(0x808080)
        self.dimmed = 0
        self.variant = DIGIT_VARIANTS[0]
        self.box_width = 0
        self.pending_page = 0
        self.batch(0)
        self.records = []
        self.probes = []

    # -- the arena and the ordering-table entry -----------------------------

    def batch(self, left):
        self.room = left if left > 0 else ARENA_BYTES
        self.used = 0
        self.built = []  # lists of records, one per packet, in build order

    def flush(self):
        for packet in reversed(self.built):
            self.records.extend(packet)
        self.built = []

    def fits(self, size):
        # A packet must end strictly below the arena's end.
        return self.used + size < self.room

    def take(self, size, records):
        self.used += size
        self.built.append(records)

    def color_word(self, code):
        c = self.shaded if self.dimmed else self.color
        return (c & 0xFFFFFF) | code << 24

    def quad(self, x, y, w, h, us, vs, clut, tpage):
        """A textured quad; us and vs per corner: top left, top right, bottom
        left, bottom right."""
        if not self.fits(QUAD_BYTES):
            return False
        words = [self.color_word(0x2C),
                 xy(x, y), clut << 16 | (vs[0] & 0xFF) << 8 | (us[0] & 0xFF),
                 xy(x + w, y), tpage << 16 | (vs[1] & 0xFF) << 8 | (us[1] & 0xFF),
                 xy(x, y + h), (vs[2] & 0xFF) << 8 | (us[2] & 0xFF),
                 xy(x + w, y + h), (vs[3] & 0xFF) << 8 | (us[3] & 0xFF)]
        self.take(QUAD_BYTES, [(1, words)])
        return True

    def upright(self, x, y, w, h, u, v, tw, th, clut, tpage):
        return self.quad(x, y, w, h, (u, u + tw, u, u + tw), (v, v, v + th, v + th), clut, tpage)

    def page_packet(self, tpage):
        if not self.fits(PAGE_BYTES):
            return False
        # Dithering off, drawing to the displayed area off.
        self.take(PAGE_BYTES, [(2, [0xE1000000 | (tpage & 0x9FF)])])
        return True

    # -- cursor and colour ----------------------------------------------------

    def set_color(self, value):
        self.color = value & 0xFFFFFFFF
        self.shaded = (value >> 1) & 0x7F7F7F

    def compare(self, a, b):
        if a < b:
            self.color, self.shaded = 0x408080, 0x204040
        elif a > b:
            self.color, self.shaded = 0x404080, 0x202040
        else:
            self.color, self.shaded = 0x808080, 0x404040

    def push(self):
        if len(self.stack) < 8:
            self.stack.append((self.cx, self.cy))

    def pop(self):
        if self.stack:
            self.cx, self.cy = self.stack.pop()

    def set_variant(self, v):
        self.variant = DIGIT_VARIANTS[1 if v else 0]

    # -- sprites and letters --------------------------------------------------

    @staticmethod
    def glyph_page(g):
        return GLYPH_PAGE | (g[5] << 7 & 0x180)

    def sprite(self, index):
        if not 0 <= index < PACK_GLYPHS:
            return False
        u, v, clut, w, h, _ = g = pack_glyph(index)
        # The sprite and its page packet are built together or not at all.
        if not self.fits(SPRITE_BYTES + PAGE_BYTES):
            return False
        self.take(SPRITE_BYTES, [(1, [self.color_word(0x64), xy(self.cx, self.cy),
                                      clut << 16 | v << 8 | u, h << 16 | w])])
        self.page_packet(self.glyph_page(g))
        return True

    def glyph_turned(self, index):
        u, v, clut, w, h, _ = g = pack_glyph(index)
        left, right = u + w - 1, u - 1
        top, bottom = v + h - 1, v - 1
        self.quad(self.cx, self.cy, w, h, (left, right, left, right), (top, top, bottom, bottom),
                  clut, self.glyph_page(g))

    def digit(self, d):
        clut, bu, bv = self.variant
        if d < 0:
            u, v = BLANK_U, BLANK_V
        else:
            u, v = bu + 5 * (d % 10), bv
        self.upright(self.cx, self.cy, 5, 7, u, v, 5, 7, clut, GLYPH_PAGE)

    def letter(self, l):
        if l.page == 15:
            saved = self.cx
            self.cx += l.x
            ok = self.sprite(l.u)
            self.cx = saved
            return ok
        w = l.dw if l.dw else l.w
        return self.upright(self.cx + l.x, self.cy + l.y, w, l.h, l.u, l.v, l.w, l.h,
                            MENU_CLUT, MENU_PAGE)

    def item(self, letters, advance):
        for l in letters:
            if not self.letter(l):
                return 0
        self.cx += advance
        return advance

    # -- menu-style text ------------------------------------------------------

    def read_menu(self, text, pos):
        """One menu-style item at text[pos]: (bytes, letters, advance, width)."""
        b = text[pos]
        if b >= 250:
            self.pending_page = b - 250 if b > 250 else 0
            return 1, [], 0, 0
        g = self.pending_page * 256 + b
        self.pending_page = 0
        if g == 256:
            return 1, [Letter(0, 0, GLYPH_PAGE_SPRITE, 0, 0, 0, 15, 0, 12)], 12, 12
        f = (g if g < 257 else g - 19) % 441
        m = pack_metric(f)
        width, inset = m >> 4, m & 0xF
        x = 1 if f < 10 or f == 15 else 0
        l = Letter(x, 1, inset + 12 * (f % 21), 12 * (f // 21), width, 12, 0, 0, x + width + 1)
        return 1, [l], l.advance, x + width + 1

    def code(self, c):
        _, letters, advance, _ = self.read_menu([c & 0xFF], 0)
        if not letters:
            return 0
        self.item(letters, advance)
        return 1

    def to_end(self, text):
        pos = 0
        while text[pos] != 0xFF:
            n, letters, advance, _ = self.read_menu(text, pos)
            if letters:
                self.item(letters, advance)
            pos += n

    def raw(self, text):
        if text is None:
            return 0
        x, y = self.cx, self.cy
        self.to_end(text)
        self.cx, self.cy = x, y
        return 1

    def text_by_id(self, index):
        t = pack_system_text(index)
        return self.raw(None if t is None else t + [0xFF])

    def measure(self, text):
        total, pos = 0, 0
        while text[pos] != 0xFF:
            n, _, _, width = self.read_menu(text, pos)
            total += width
            pos += n
        return total

    def centered(self, text, width):
        w = self.measure(text)
        x = self.cx
        self.cx += (width - w - 4) >> 1  # arithmetic halving
        self.raw(text)
        self.cx = x

    def wrapped(self, text, width):
        pos = 0
        while text[pos] != 0xFF:
            self.push()
            total = 0
            while True:
                n, letters, advance, w = self.read_menu(text, pos)
                if letters:
                    self.item(letters, advance)
                total += w
                pos += n
                if text[pos] == 0xFF or total >= width:
                    break
            self.pop()
            self.cy += 14
        return self.cy

    def area(self):
        if not self.fits(AREA_BYTES):
            return
        self.take(AREA_BYTES, [(4, [0, 0]), (5, [319, 223])])

    # -- numbers ---------------------------------------------------------------

    def menu_cells(self, m, divisor, cells):
        for i in range(cells):
            q = m // divisor
            self.code(MENU_SPACE if q == 0 and i < cells - 1 else q % 10)
            divisor //= 10

    def number(self, n, value):
        if value >= 0:
            self.menu_cells(value, 10 ** (n - 1), n)
        else:
            m = -value
            cells, divisor = n - 1, 10 ** (n - 2)
            while cells > 0 and divisor > m:
                self.code(MENU_SPACE)
                cells -= 1
                divisor //= 10
            self.text_by_id(MINUS_TEXT)
            self.cx += 9
            if cells > 0:
                self.menu_cells(m, divisor, cells)
        self.cx += n

    def small_cells(self, m, cells):
        divisor = 10 ** (cells - 1)
        for i in range(cells):
            q = m // divisor
            self.digit(-1 if q == 0 and i < cells - 1 else q % 10)
            self.cx += 5
            divisor //= 10

    def small_sign(self, glyph):
        self.sprite(glyph)
        self.cx += 5

    def small(self, n, value):
        if value >= 0:
            self.small_cells(value, n)
        else:
            self.small_sign(GLYPH_MINUS)
            self.small_cells(-value, n - 1)

    def signed(self, n, value):
        if value == 0:
            self.small_cells(0, n)
            return
        self.small_sign(GLYPH_MINUS if value < 0 else GLYPH_PLUS)
        self.small_cells(abs(value), n - 1)

    def time(self, seconds, flag):
        self.set_variant(flag)
        if seconds >= 360000:
            cells = [9, 9, 5, 9, 5, 9]
        else:
            cells = [seconds // 36000, seconds // 3600, (seconds // 600) % 6,
                     seconds // 60, (seconds // 10) % 6, seconds]
        for i, c in enumerate(cells):
            self.digit(c % 10)
            self.cx += 5
            if i in (1, 3):
                self.sprite(GLYPH_COLON_NARROW if flag else GLYPH_COLON_WIDE)
                self.cx += 3 if flag else 5
        self.set_variant(0)

    def gauge(self, value, width):
        x, y = self.cx, self.cy
        self.cx = x + 39
        self.small(2, value)
        self.set_color(0x808080)
        self.cx, self.cy = x, y + 2
        self.sprite(GLYPH_FRAME)
        self.cx, self.cy = x, y
        u, v, clut, _, h, _ = g = pack_glyph(GLYPH_FILL)
        L = 50 - width
        segments = [(1, 2, 0, width <= 46), (2, L - 2, 1, width <= 45),
                  (L - 2, L - 1, 2, width <= 47), (L - 1, L, 3, True),
                  (L, 49, 4, width >= 3), (49, 50, 5, width >= 2)]
        for start, end, column, drawn in segments:
            if drawn:
                # One texture column across the segment's whole width.
                self.upright(x + start, y + 3, end - start, h, u + column, v, 0, h, clut,
                             self.glyph_page(g))
        self.page_packet(self.glyph_page(g))

    # -- scripts -----------------------------------------------------------------

    def run(self, line):
        tok = line.split()
        if not tok or tok[0].startswith("#"):
            return
        op, a = tok[0], [int(t, 0) for t in tok[1:]]
        if op == "batch":
            self.batch(a[0])
        elif op == "flush":
            self.flush()
        elif op == "probe":
            self.probes.append((self.cx, self.cy, self.color, self.shaded))
        elif op == "cursor":
            self.cx, self.cy = a[0], a[1]
        elif op == "offset":
            self.cx += a[0]
            self.cy += a[1]
        elif op == "push":
            self.push()
        elif op == "pop":
            self.pop()
        elif op == "color":
            self.set_color(a[0])
        elif op == "compare":
            self.compare(a[0], a[1])
        elif op == "dimmed":
            self.dimmed = a[0]
        elif op == "variant":
            self.set_variant(a[0])
        elif op == "sprite":
            self.sprite(a[0])
        elif op == "glyph":
            assert a[1] == 2, "only the turned glyph is modelled"
            self.glyph_turned(a[0])
        elif op == "digit":
            self.digit(a[0])
        elif op == "letter":
            self.letter(Letter(*a[:9]))
        elif op == "item":
            advance, count = a[0], a[1]
            self.item([Letter(*a[2 + 9 * i:11 + 9 * i]) for i in range(count)], advance)
        elif op == "code":
            self.code(a[0])
        elif op == "num":
            self.number(a[0], a[1])
        elif op == "small":
            self.small(a[0], a[1])
        elif op == "signed":
            self.signed(a[0], a[1])
        elif op == "time":
            self.time(a[0], a[1])
        elif op == "gauge":
            self.gauge(a[0], a[1])
        elif op == "raw":
            self.raw(a + [0xFF])
        elif op == "toend":
            self.to_end(a + [0xFF])
        elif op == "textid":
            self.text_by_id(a[0])
        elif op == "center":
            self.centered(a[1:] + [0xFF], a[0])
        elif op == "boxwidth":
            self.box_width = a[0]
        elif op == "centered":
            self.centered(a + [0xFF], self.box_width)
        elif op == "wrapped":
            self.wrapped(a[1:] + [0xFF], a[0])
        elif op == "area":
            self.area()
        else:
            raise ValueError("unknown script line: " + line)


def model(script_lines):
    """(records, probes) of a script, the entry drawn at every flush and at
    the end."""
    p = Printer()
    for line in script_lines:
        p.run(line)
    p.flush()
    return p.records, p.probes
