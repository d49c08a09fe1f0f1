"""Message blocks of the dialogue textboxes, written from a description.

A block holds messages one after another. Each message stands behind a
three-byte header: a byte 0xFF (or 0xF9), 0xFE and the page number; the
block begins with such a header, and a message's closing 0xFF (or 0xF9) is
at the same time the first byte of the next header. The last message's end
byte closes the block.

A page is described as a list of parts:
  "text"               game letters (digits, A-Z, a-z and + - % space & ! ? " ' . : , /)
  NEW_LINE             0xF7: the pen goes to the next line
  WAIT                 0xF8: wait for confirm, then show the rest from the top
  NAME                 0xFA: the player's name
  RED, WHITE           0xFB 4 / 0xFB 5: letter colour red, back to grey
  CONFIRM_PAUSE        0xFB 6: pause until confirm
  pause(n)             0xFB 7 n: timed pause of n frames
  NUMBER               0xFB 8: the next of the box's numbers
  choice(n)            0xFB 9 n: a choice list of n options (the lines behind it)
  stretch(id)          0xF1 0xC6 a b: letters a mod supplies (right-to-left text)
  packed_glyph(a, b)   0xF1 0xC5 a b: one glyph a mod supplies
  paged(lead, n)       lead n (lead 251 to 254, n below 250; not 251 4 to 9,
                       the control pairs): a two-byte letter
  raw(bytes)           the bytes as they are
and a page ends with END (0xFF, the default) or CLOSE (0xF9).

The engine has a reader of its own; this writer shares nothing with it.
"""

END_BYTE = 0xFF
CLOSE_BYTE = 0xF9
HEADER_BYTE = 0xFE

# The font code of each letter: its place in this string (12 and 13 have no letter).
GAME_LETTERS = "0123456789+-\0\0% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'.abcdefghijklmnopqrstuvwxyz:,/"
assert len(GAME_LETTERS) == 77


class Control:
    def __init__(self, name, data):
        self.name = name
        self.data = bytes(data)

    def __repr__(self):
        return "Control(%s)" % self.name


NEW_LINE = Control("new line", [0xF7])
WAIT = Control("wait", [0xF8])
NAME = Control("name", [0xFA])
RED = Control("red", [0xFB, 4])
WHITE = Control("white", [0xFB, 5])
CONFIRM_PAUSE = Control("confirm pause", [0xFB, 6])
NUMBER = Control("number", [0xFB, 8])
END = Control("end", [END_BYTE])
CLOSE = Control("close", [CLOSE_BYTE])


def _byte(v, what):
    if not 0 <= v <= 255:
        raise ValueError("%s %d is not a byte" % (what, v))
    return v


def pause(frames):
    return Control("pause %d" % frames, [0xFB, 7, _byte(frames, "pause")])


def choice(options):
    return Control("choice %d" % options, [0xFB, 9, _byte(options, "option count")])


def _escape(kind, a, b):
    if not (0 <= a < 240 and 0 <= b < 240):
        raise ValueError("escape operands %d, %d must lie below 240" % (a, b))
    return [0xF1, kind, a, b]


def stretch(ident):
    """Letters a mod supplies for `ident` (0 to 240 * 240 - 1)."""
    if not 0 <= ident < 240 * 240:
        raise ValueError("stretch id %d out of range" % ident)
    return Control("stretch %d" % ident, _escape(0xC6, ident // 240, ident % 240))


def packed_glyph(a, b):
    return Control("packed glyph %d %d" % (a, b), _escape(0xC5, a, b))


def paged(lead, n):
    if not 251 <= lead <= 254 or not 0 <= n < 250:
        raise ValueError("paged letter %d %d: lead 251 to 254, then a byte below 250" % (lead, n))
    if lead == 0xFB and 4 <= n <= 9:
        raise ValueError("paged letter 251 %d reads as the control pair 0xFB %d" % (n, n))
    return Control("paged %d %d" % (lead, n), [lead, n])


def raw(data):
    return Control("raw", data)


def letter_codes(text):
    """The font codes of `text`; a letter the font lacks is an error."""
    out = []
    for ch in text:
        at = GAME_LETTERS.find(ch) if ch != "\0" else -1
        if at < 0:
            raise ValueError("the dialogue font has no letter %r" % ch)
        out.append(at)
    return bytes(out)


def page_bytes(parts):
    """The bytes of one page's parts, without its header and end byte."""
    out = bytearray()
    for part in parts:
        if isinstance(part, str):
            out += letter_codes(part)
        elif isinstance(part, Control):
            if part is END or part is CLOSE:
                raise ValueError("END and CLOSE end a page; give them as its end")
            out += part.data
        else:
            raise TypeError("a page part is text or a control, not %r" % (part,))
    return bytes(out)


def block(pages):
    """The message block of `pages`: [(page number, parts)] or
    [(page number, parts, END or CLOSE)], in block order."""
    out = bytearray([END_BYTE])
    for entry in pages:
        number, parts = entry[0], entry[1]
        end = entry[2] if len(entry) > 2 else END
        if end is not END and end is not CLOSE:
            raise ValueError("page %d ends with END or CLOSE, not %r" % (number, end))
        out += bytes([HEADER_BYTE, _byte(number, "page number")])
        out += page_bytes(parts)
        out += end.data
    return bytes(out)
