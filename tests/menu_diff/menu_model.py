"""Independent model of the menu widgets' cursor and page stepping, linked
lists, list drawing's scroll animation and the menu input pipeline (pad word to
events, repeat timing, one event a frame up the parent chain).

Summary. A layout is a small menu: one or two panels, each with up to three
lists (1 to 4 columns, any behaviour bits, short last rows, links between
lists, scroll bars, fast key repeat), the cursor memory, initial marks, which
node is current, and a pad script. `run_layout(layout, frames)` plays it and
returns one trace line per frame; the runner (menu_run) plays the same layout
through the real menu frame and must print the same lines. `parse_layouts`
reads the text format below, `format_layout` writes it, `random_layout` makes
one.

Layout text format (one block per layout, blank lines and '#' lines ignored):
    layout NAME
    mode M          cursor memory mode (0 off, 1 on)
    panel ID X Y W H MODAL FAST PARENT
    list ID X Y GW VR YL CW RH FLAGS PANEL COUNT FAST DRAW CB MEM MX MY MS MARKX MARKY
    link NODE PREV NEXT
    current NODE
    pad WORD HOLD [WORD HOLD ...]
    end
Nodes are numbered in the order of their panel/list lines (from 0); a panel
line comes before the lists in it. PANEL/PARENT/PREV/NEXT/NODE are node
numbers, -1 for none.
  panel: ID is the panel descriptor id (0-64) and X Y W H its values; MODAL is
    the modal argument; FAST the node's flags; PARENT the logical parent panel
    (the panel is never attached as a child).
  list: ID is the grid descriptor id (0-64), then its eight values (x, y,
    gridWidth, visibleRows, yLimit, cell width, row height, layoutFlags); the
    list is created under PANEL and attached to it; COUNT is its row count;
    FAST its flags; DRAW 1 gives it a draw callback that draws its rows
    (printing nothing); a list, or a list's scroll bar, that finds its panel's
    four child slots taken is made all the same, unattached: it is never
    drawn, so its scroll animation stays where it is; CB bits: 1 itemAction, 2 refreshItems, 4
    selectionAvailable; MEM 1 writes (MX, MY, MS) into cursor memory slot ID
    before anything is created; MARKX MARKY the marked cell set after the row
    counts (-1 -1 none).
  link: the list's linkedPrevious / linkedNext.
  pad: hex field pad words (g_FieldPadBits), each held HOLD frames; after the
    script the pad is 0.
The runner: resets the menu state, initialises the cursor memory
(Menu_InitStateBuffer), sets the mode, writes the descriptor values at their
ids (not in disc mode) and the MEM slots, creates the nodes in order, sets
callbacks, then the links, then the row counts (node order), then the marks,
then the current node; then each frame sets the pad and calls
Menu_RunFrameWithArg(nullptr).

Callbacks (identical in menu_run.cpp):
  itemAction(fromBase, fromIndex, toBase, toIndex): counts a call; succeeds
    when (fromIndex + toIndex + toBase) % 3 != 0.
  refreshItems(): counts a call.
  selectionAvailable(i): i % 5 != 3 (C remainder).
  panel update(node, events), the first that applies: confirm (0x10000):
    result = (node+1)*1000 + 1 + MenuWidget_GetCellIndex(current list or
    null), consumed; cancel (0x40): result (node+1)*1000 + 500, consumed;
    square (0x80): marks the current list's cursor cell (passed on when there
    is no current list or its cursor has a negative coordinate); triangle
    (0x10): the next list after the current node in node order becomes
    current; a direction or shoulder bit (0xF00F) that a list passed on:
    result -((node+1)*1000 + code + 256 for a repeat), code = direction bits
    >> 12 | shoulder bits << 4, consumed; anything else passed on.

Where the written rules leave room, the model takes these readings:
  - up wraps only on lists of two rows or more, down wraps only from a row
    above 0; a wrap moves the view straight to the cursor without animating
    and, on a short last row, puts the cursor in column 0;
  - the scroll animation starts only when the view actually moved;
  - moving onto a linked list clamps the row to 0 first and then to the last
    row (an empty list keeps row -1); a cursor bound for column 1 or further
    lands one column left on a short last row; the move cue plays;
  - cancel takes only the first marked list of: this list, linkedPrevious,
    linkedNext; refreshItems is this list's;
  - a list's cell bits change only while drawing with selectionAvailable;
    a new node starts with none set.

Trace line: "F CUR" then for each list in node order
"L cx cy scroll_y scroll_adjust target_y cursorTargetX y_limit visible_rows
has_scroll bar" then "R result S repeat_step A itemAction_calls F
refresh_calls C cue cue ...", single spaces.
"""

import random
import zlib

# Field pad bit -> menu status bit.
PAD_MAP = ((0x8, 0x1000), (0x20, 0x4000), (0x40, 0x8000), (0x10, 0x2000),
           (0x10000000, 0x10), (0x20000000, 0x20), (0x40000000, 0x40), (0x80000000, 0x80),
           (0x4000000, 0x4), (0x8000000, 0x8), (0x1000000, 0x1), (0x2000000, 0x2),
           (0x2, 0x100), (0x4, 0x800))
MAPPED_FIELD_BITS = [f for f, _ in PAD_MAP]
NOISE_BITS = [1 << b for b in range(32) if (1 << b) not in MAPPED_FIELD_BITS]

CUE_CONFIRM, CUE_CANCEL, CUE_MOVE, CUE_ERROR = 1100, 1101, 1102, 1103
REMEMBERED_NO_CURSOR = (6, 16, 20, 22, 24, 25, 49, 53)

_REMAP = {}


def remap(pad):
    word = _REMAP.get(pad)
    if word is None:
        word = 0
        for f, m in PAD_MAP:
            if pad & f:
                word |= m
        _REMAP[pad] = word
    return word


def cmod(a, b):
    """C remainder (truncating division)."""
    r = abs(a) % abs(b)
    return -r if a < 0 else r


# ---- Nodes ----

PANEL, LIST, BAR = 1, 2, 3


class Node:
    __slots__ = ("idx", "mode", "base", "parent", "children", "flags", "draw", "gw", "vr", "cw", "rh",
                 "cx", "cy", "tx", "ty", "xl", "yl", "sy", "sa", "lf", "hs", "mirror", "cell_mask",
                 "prev", "next", "bar", "cb", "list", "nav_flags", "modal")

    def __init__(self, idx, mode):
        self.idx = idx
        self.mode = mode
        self.parent = None
        self.children = [None, None, None, None]
        self.flags = 0
        self.draw = 0
        self.cb = 0
        self.prev = self.next = self.bar = self.list = None
        self.cell_mask = 0
        self.cx = self.cy = 0
        self.tx = self.ty = -1
        self.sy = self.sa = self.hs = 0
        self.nav_flags = 0


def _free_slot(owner):
    """First empty child slot of owner, -1 when it has four children."""
    for i in range(4):
        if owner.children[i] is None:
            return i
    return -1


def _owner_of(state, node):
    for n in state.nodes:
        if n is not None and node in n.children:
            return n
    return None


def _create_bar(state, lst):
    # A full owner (or none) leaves the bar unattached.
    owner = _owner_of(state, lst)
    slot = _free_slot(owner) if owner is not None else -1
    bar = Node(-1, BAR)
    bar.parent = lst.parent
    bar.list = lst
    bar.nav_flags = lst.lf
    if slot >= 0:
        owner.children[slot] = bar
    lst.bar = bar
    state.bars.append(bar)


def _destroy_bar(state, lst):
    bar = lst.bar
    lst.bar = None
    for n in state.nodes:
        if n is not None:
            for i in range(4):
                if n.children[i] is bar:
                    n.children[i] = None
    state.bars.remove(bar)


def _set_rows(state, n, count):
    gw = n.gw
    n.yl = (count + gw - 1) // gw
    if gw == 2:
        n.hs = count & 1
        if n.cy > n.yl - 1:
            n.cy = n.yl - 1
        if n.hs and n.cx == 1 and n.cy == n.yl - 1:
            n.cx = 0
    else:
        n.hs = 0
        if n.cy > n.yl - 1:
            n.cy = n.yl - 1
    n.vr = min(n.yl, n.mirror)
    if n.sy > n.yl - n.vr:
        n.sy = n.yl - n.vr
    if n.mirror >= n.yl:
        if n.bar is not None:
            _destroy_bar(state, n)
    elif n.bar is None:
        _create_bar(state, n)


class State:
    __slots__ = ("nodes", "bars", "current", "active", "held", "timer", "step", "queue",
                 "word", "result", "actions", "refreshes", "cues")


def build(layout):
    s = State()
    s.nodes = []
    s.bars = []
    s.active = 0
    s.held = 0
    s.timer = 0
    s.step = 1
    s.queue = []
    s.word = 0
    table = [[0, 0, 0] for _ in range(72)]
    for i in REMEMBERED_NO_CURSOR:
        table[i][0] = -1
    mode = layout["mode"]
    for spec in layout["nodes"]:
        if spec[0] == "list" and spec[15]:
            table[spec[1]] = [spec[16], spec[17], spec[18]]
    for i, spec in enumerate(layout["nodes"]):
        if spec[0] == "panel":
            _, pid, x, y, w, h, modal, fast, parent = spec
            n = Node(i, PANEL)
            n.base = pid
            n.flags = fast
            n.modal = modal
            n.parent = s.nodes[parent] if parent >= 0 else None
            s.nodes.append(n)
            continue
        (_, lid, x, y, gw, vr, yl, cw, rh, lf, panel, count, fast, draw, cb,
         mem, mx, my, ms, markx, marky) = spec
        owner = s.nodes[panel]
        slot = _free_slot(owner)
        n = Node(i, LIST)
        n.base = lid
        n.parent = owner
        if slot >= 0:
            owner.children[slot] = n
        n.gw = n.xl = gw
        n.vr = n.mirror = vr
        n.yl = yl
        n.cw, n.rh, n.lf = cw, rh, lf
        n.flags = fast
        n.draw = draw
        n.cb = cb
        s.nodes.append(n)
        if vr < yl:
            _create_bar(s, n)
        slot = table[lid]
        n.cx = slot[0]
        if mode or lf & 0x20:
            n.cy = min(slot[1], n.yl - 1)
            if n.hs and n.cx == 1 and n.cy == n.yl - 1:
                n.cx = 0
            n.sy = slot[2]
    for i, (prev, nxt) in enumerate(layout["links"]):
        n = s.nodes[i]
        if n is not None and n.mode == LIST:
            n.prev = s.nodes[prev] if prev >= 0 else None
            n.next = s.nodes[nxt] if nxt >= 0 else None
    for n, spec in zip(s.nodes, layout["nodes"]):
        if n is not None and n.mode == LIST:
            _set_rows(s, n, spec[11])
    for n, spec in zip(s.nodes, layout["nodes"]):
        if n is not None and n.mode == LIST:
            n.tx, n.ty = spec[19], spec[20]
    cur = layout["current"]
    s.current = s.nodes[cur] if cur >= 0 else None
    return s


# ---- Callbacks ----

def item_action(s, from_base, from_index, to_base, to_index):
    s.actions += 1
    return (from_index + to_index + to_base) % 3 != 0


def cell_index(n):
    if n is None or n.cx < 0 or n.cy < 0:
        return -1
    return n.cx + n.cy * n.gw


def get_cell_index(n):
    i = cell_index(n)
    if i < 0 or not (n.cell_mask >> (i & 31)) & 1:
        return -1
    return i


def panel_update(s, node, ev):
    base = (node.idx + 1) * 1000
    cur = s.current
    on_list = cur is not None and cur.mode == LIST
    if ev & 0x10000:
        s.result = base + 1 + get_cell_index(cur if on_list else None)
        return 1
    if ev & 0x40:
        s.result = base + 500
        return 1
    if ev & 0x80:
        if not on_list or cur.cx < 0 or cur.cy < 0:
            return 0
        cur.tx, cur.ty = cur.cx, cur.cy
        return 1
    if ev & 0x10:
        nodes = s.nodes
        count = len(nodes)
        at = cur.idx if cur is not None else -1
        for step in range(1, count + 1):
            nxt = nodes[(at + step + count) % count]
            if nxt is not None and nxt.mode == LIST:
                s.current = nxt
                return 1
        return 0
    if ev & 0xF00F:
        code = ((ev >> 12) & 0xF) | ((ev & 0xF) << 4)
        s.result = -(base + code + (256 if ev & 0x20000 else 0))
        return 1
    return 0


# ---- Stepping ----

def _clamp_scroll(n):
    if n.cy < n.sy:
        n.sy = n.cy
    elif n.cy >= n.sy + n.vr:
        n.sy = n.cy - n.vr + 1


def _scroll_by(n, delta):
    v = n.sy + delta
    if v > n.yl - n.vr:
        v = n.yl - n.vr
    if v < 0:
        v = 0
    if v != n.sy:
        n.sa = -(n.rh // 2) if delta < 0 else n.rh // 2
        n.sy = v


def _jump_view(n):
    if n.cy < n.sy:
        n.sy = max(0, n.cy)
    if n.cy >= n.sy + n.vr:
        n.sy = max(0, n.yl - n.vr)
    n.sa = 0


def _jump(s, n, target, to_last):
    row = n.cy - n.sy + target.sy
    if row < 0:
        row = 0
    if row > target.yl - 1:
        row = target.yl - 1
    column = target.xl - 1 if to_last else 0
    if target.hs and target.yl > 0 and row == target.yl - 1 and column > 0:
        column -= 1
    n.cx = -1
    s.current = target
    target.cx = column
    target.cy = row
    s.cues.append(CUE_MOVE)


def step_list_navigate(s, bar, ev):
    n = bar.list
    if n.sa != 0:
        return 1
    hi = n.yl - n.vr
    if ev & 0x1004:
        v = n.sy - n.vr
        up = True
    elif ev & 0x4008:
        v = n.sy + n.vr
        up = False
    else:
        return 0 if bar.nav_flags & 0x40 else 1
    if v > hi:
        v = hi
    if v < 0:
        v = 0
    if v != n.sy:
        n.sy = v
        n.sa = -(n.rh // 2) if up else n.rh // 2
        s.cues.append(CUE_MOVE)
    return 1


def step_scroll_cursor(s, n, ev):
    if s.word & 0x20:
        return 1
    lf = n.lf
    if ev & 0x1000:
        moved = False
        if n.cy > 0:
            n.cy -= 1
            moved = True
            if n.cy < n.sy and n.sa == 0:
                _scroll_by(n, -1)
        elif lf & 0x10 and n.yl > 1:
            # A wrap lands far from the view: the view jumps, unanimated.
            n.cy = n.yl - 1
            if n.hs and n.cx > 0:
                n.cx = 0
            moved = True
            _jump_view(n)
        if moved:
            s.cues.append(CUE_MOVE)
        return 1 if moved or not lf & 0x4 else 0
    if ev & 0x4000:
        moved = False
        short = n.hs and n.yl > 0
        limit = n.yl - 2 if (short and n.cx != 0) else n.yl - 1
        if n.cy < limit:
            n.cy += 1
            moved = True
            bottom = n.sy + n.vr - 1
            if short and n.cy == n.yl - 2:
                bottom -= 1
            if n.cy > bottom and n.sa == 0:
                _scroll_by(n, 1)
        elif lf & 0x10 and n.cy > 0:
            n.cy = 0
            moved = True
            _jump_view(n)
        if moved:
            s.cues.append(CUE_MOVE)
        return 1 if moved or not lf & 0x8 else 0
    if ev & 0x8000:
        moved = False
        if n.cx > 0:
            n.cx = 4 if n.cx == 6 else n.cx - 1
            moved = True
            s.cues.append(CUE_MOVE)
        elif n.prev is not None:
            _jump(s, n, n.prev, True)
            moved = True
        if lf & 0x1:
            return 1 if moved or s.word & 0x5000 else 0
        return 1
    if ev & 0x2000:
        moved = False
        if n.cx >= 0:
            limit = n.xl - 2 if (n.hs and n.cy == n.yl - 1) else n.xl - 1
            if n.cx < limit:
                n.cx = 6 if n.cx == 4 else n.cx + 1
                moved = True
                s.cues.append(CUE_MOVE)
            elif n.next is not None:
                _jump(s, n, n.next, False)
                moved = True
        if lf & 0x2:
            return 1 if moved or s.word & 0x5000 else 0
        return 1
    if ev & 0x10000:
        if not n.cb & 1:
            return 0
        called = False
        cur = cell_index(n)
        if n.tx >= 0:
            mark = -1 if n.ty < 0 else n.tx + n.ty * n.gw
            if mark != cur:
                called = True
                if item_action(s, n.base, cur, n.base, mark):
                    n.tx = n.ty = -1
                    s.cues.append(CUE_CONFIRM)
                else:
                    s.cues.append(CUE_ERROR)
        for other in (n.prev, n.next):
            if other is None or other.tx < 0:
                continue
            mark = -1 if other.ty < 0 else other.tx + other.ty * other.gw
            if other.base == n.base and mark == cur:
                continue
            called = True
            if item_action(s, n.base, cur, other.base, mark):
                other.tx = other.ty = -1
                s.cues.append(CUE_CONFIRM)
            else:
                s.cues.append(CUE_ERROR)
        return 1 if called else 0
    if ev & 0x40:
        # Only the first marked list of this one, linkedPrevious, linkedNext.
        marked = None
        if n.tx >= 0:
            marked = n
        elif n.prev is not None and n.prev.tx >= 0:
            marked = n.prev
        elif n.next is not None and n.next.tx >= 0:
            marked = n.next
        if marked is None:
            return 0
        marked.cx, marked.cy = marked.tx, marked.ty
        marked.tx = marked.ty = -1
        _clamp_scroll(marked)
        if marked is not n:
            n.cx = -1
            s.current = marked
        if n.cb & 2:
            s.refreshes += 1
        s.cues.append(CUE_CANCEL)
        return 1
    if n is s.current and n.bar is not None:
        if ev & 0x4:
            n.cy = max(n.cy - n.vr, 0)
            step_list_navigate(s, n.bar, 0x4)
        elif ev & 0x8:
            last = n.yl - 2 if (n.hs and n.cx == 1) else n.yl - 1
            n.cy = min(n.cy + n.vr, last)
            step_list_navigate(s, n.bar, 0x8)
        return 0
    return ev & 0x20


def deliver(s, ev):
    node = s.current
    while node is not None:
        if node.mode == PANEL:
            taken = panel_update(s, node, ev)
        elif node.mode == LIST:
            taken = step_scroll_cursor(s, node, ev)
        else:
            taken = step_list_navigate(s, node, ev)
        if taken:
            return
        node = node.parent


# ---- Input pipeline ----

def enqueue_status_changes(s, fast, word):
    if not s.active:
        if word == 0:
            s.active = 1
        return
    held = s.held
    released = held & ~word
    q = s.queue
    if released and len(q) < 20:
        q.append((4, released))
    if word == held:
        s.timer -= 2
        t = s.timer
        if t >= 0:
            s.step = 1
        else:
            fire = (fast and t < -90) or t % 4 == 0
            s.step = 8 if t <= -300 else 1
            if fire and word and not word & 0x40 and len(q) < 20:
                q.append((2, word))
    else:
        s.timer = 14
        s.step = 1
        pressed = word & ~held
        if pressed and len(q) < 20:
            q.append((1, pressed))
    s.held = word


def draw_list(n):
    sa = n.sa
    if n.cb & 4:
        gw, sy = n.gw, n.sy
        start = -1 if sa > 0 else 0
        end = n.vr + (1 if sa < 0 else 0)
        mask = n.cell_mask
        for r in range(start, end):
            for c in range(gw):
                i = (r + sy) * gw + c
                bit = 1 << (i & 31)
                if cmod(i, 5) != 3:
                    mask |= bit
                else:
                    mask &= ~bit
        n.cell_mask = mask
    if sa:
        step = n.rh // 2
        if sa > 0:
            n.sa = sa - step if sa > step else 0
        else:
            n.sa = sa + step if -sa > step else 0


def frame(s, pad):
    s.result = 0
    s.actions = 0
    s.refreshes = 0
    s.cues = []
    word = remap(pad)
    cur = s.current
    enqueue_status_changes(s, cur.flags if cur is not None else 0, word)
    s.word = word if s.active else 0
    if s.queue:
        kind, bits = s.queue.pop(0)
        if kind == 4:
            if bits & 0x20:
                deliver(s, 0x10000)
        elif kind == 2:
            deliver(s, bits | 0x20000)
        else:
            deliver(s, bits)
    for p in s.nodes:
        if p is None or p.mode != PANEL:
            continue
        for c in p.children:
            if c is not None and c.mode == LIST and c.draw:
                draw_list(c)
    return s.result


def trace_line(s, f, result):
    cur = s.current
    parts = [str(f), str(cur.idx if cur is not None else -1)]
    for n in s.nodes:
        if n is not None and n.mode == LIST:
            parts.append("L %d %d %d %d %d %d %d %d %d %d" % (
                n.cx, n.cy, n.sy, n.sa, n.ty, n.tx, n.yl, n.vr, n.hs, 1 if n.bar is not None else 0))
    parts.append("R %d S %d A %d F %d C" % (result, s.step, s.actions, s.refreshes))
    for c in s.cues:
        parts.append(str(c))
    return " ".join(parts)


def pad_frames(layout, frames):
    out = []
    for word, hold in layout["pad"]:
        out.extend([word] * max(hold, 0))
        if len(out) >= frames:
            break
    out.extend([0] * (frames - len(out)))
    return out[:frames]


def run_layout(layout, frames):
    s = build(layout)
    lines = []
    for f, pad in enumerate(pad_frames(layout, frames)):
        r = frame(s, pad)
        lines.append(trace_line(s, f, r))
    return lines


def digest(lines):
    """CRC-32 of the trace lines, each with its newline (as menu_run prints)."""
    return zlib.crc32(("\n".join(lines) + "\n").encode()) if lines else 0


# ---- Text format ----

def parse_layouts(text):
    layouts = []
    cur = None
    for raw in text.splitlines():
        w = raw.split()
        if not w or w[0].startswith("#"):
            continue
        k = w[0]
        if k == "layout":
            cur = {"name": w[1], "mode": 0, "nodes": [], "links": [], "current": -1, "pad": []}
        elif k == "mode":
            cur["mode"] = int(w[1])
        elif k == "panel":
            cur["nodes"].append(tuple(["panel"] + [int(v) for v in w[1:9]]))
            cur["links"].append((-1, -1))
        elif k == "list":
            cur["nodes"].append(tuple(["list"] + [int(v) for v in w[1:21]]))
            cur["links"].append((-1, -1))
        elif k == "link":
            cur["links"][int(w[1])] = (int(w[2]), int(w[3]))
        elif k == "current":
            cur["current"] = int(w[1])
        elif k == "pad":
            for i in range(1, len(w) - 1, 2):
                cur["pad"].append((int(w[i], 16), int(w[i + 1])))
        elif k == "end":
            layouts.append(cur)
            cur = None
        else:
            raise ValueError("unknown layout line: " + raw)
    return layouts


def format_layout(layout):
    out = ["layout %s" % layout["name"], "mode %d" % layout["mode"]]
    for spec in layout["nodes"]:
        out.append(" ".join([spec[0]] + [str(v) for v in spec[1:]]))
    for i, (prev, nxt) in enumerate(layout["links"]):
        if prev >= 0 or nxt >= 0:
            out.append("link %d %d %d" % (i, prev, nxt))
    out.append("current %d" % layout["current"])
    pad = layout["pad"]
    for i in range(0, len(pad), 16):
        out.append("pad " + " ".join("%x %d" % p for p in pad[i:i + 16]))
    out.append("end")
    return "\n".join(out) + "\n"


# ---- Random layouts ----

def _random_pad_word(rng):
    r = rng.random()
    if r < 0.25:
        word = 0
    else:
        k = 1 if r < 0.75 else (2 if r < 0.93 else 3)
        word = 0
        for _ in range(k):
            word |= rng.choice(MAPPED_FIELD_BITS)
    if rng.random() < 0.15:
        word |= rng.choice(NOISE_BITS)
    return word


def _random_hold(rng):
    r = rng.random()
    if r < 0.5:
        return rng.randint(1, 3)
    if r < 0.85:
        return rng.randint(4, 20)
    if r < 0.98:
        return rng.randint(21, 80)
    return rng.randint(81, 200)


def random_layout(rng, name, frames=600):
    panels = 1 if rng.random() < 0.6 else 2
    panel_ids = rng.sample(range(65), panels)
    grid_ids = rng.sample(range(65), 6)
    nodes = []
    list_nodes = []
    gi = 0
    for p in range(panels):
        pidx = len(nodes)
        x = rng.choice((0, rng.randint(1, 200)))
        y = rng.choice((0, rng.randint(1, 120)))
        modal = 1 if p == 1 and rng.random() < 0.5 else 0
        fast = 1 if rng.random() < 0.1 else 0
        parent = 0 if p == 1 and rng.random() < 0.5 else -1
        # Sizes from 0: a panel of any size holds its lists.
        nodes.append(("panel", panel_ids[p], x, y, rng.randint(0, 300), rng.randint(0, 200), modal, fast, parent))
        for _ in range(rng.randint(1, 3)):
            lid = grid_ids[gi]
            gi += 1
            gw = rng.randint(1, 4)
            vr = rng.randint(1, 6)
            yl = rng.randint(0, 10)
            cw = rng.randint(8, 60)
            rh = rng.randint(1, 20)
            lf = rng.getrandbits(8)
            count = rng.randint(0, 30) if rng.random() < 0.9 else 0
            fast = 1 if rng.random() < 0.15 else 0
            draw = 1 if rng.random() < 0.85 else 0
            cb = rng.getrandbits(3)
            mem = 1 if rng.random() < 0.3 else 0
            mx = rng.randint(-1, gw - 1) if mem else 0
            my = rng.randint(0, 8) if mem else 0
            ms = rng.randint(0, 5) if mem else 0
            markx = marky = -1
            if count and rng.random() < 0.3:
                cell = rng.randrange(count)
                markx, marky = cell % gw, cell // gw
            list_nodes.append(len(nodes))
            nodes.append(("list", lid, rng.randint(0, 100), rng.randint(0, 100), gw, vr, yl, cw, rh, lf,
                          pidx, count, fast, draw, cb, mem, mx, my, ms, markx, marky))
    links = [(-1, -1)] * len(nodes)
    for i in list_nodes:
        others = [j for j in list_nodes if j != i]
        prev = rng.choice(others) if others and rng.random() < 0.4 else -1
        nxt = rng.choice(others) if others and rng.random() < 0.4 else -1
        links[i] = (prev, nxt)
    r = rng.random()
    if r < 0.85:
        current = rng.choice(list_nodes)
    elif r < 0.95:
        current = rng.choice([i for i, n in enumerate(nodes) if n[0] == "panel"])
    else:
        current = -1
    pad = []
    total = 0
    while total < frames:
        if rng.random() < 0.03:
            # Button mashing: a new word every frame queues a release and a
            # press per frame against one dispatch, so the queue fills up.
            for _ in range(rng.randint(15, 40)):
                pad.append((_random_pad_word(rng) | rng.choice(MAPPED_FIELD_BITS), 1))
                total += 1
            continue
        hold = _random_hold(rng)
        pad.append((_random_pad_word(rng), hold))
        total += hold
    return {"name": name, "mode": rng.getrandbits(1), "nodes": nodes, "links": links,
            "current": current, "pad": pad}
