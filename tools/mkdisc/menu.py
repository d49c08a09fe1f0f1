"""The menu window and list geometry of the demo disc.

The console executable carries two descriptor tables that give every menu
window (panel) and every list or grid its geometry; screens name them by id
0 to 64 only. The engine copies both tables unchanged when it mounts the
disc, so these values are what every menu of the demo disc is built from:

- panel descriptors {x, y, width, height: s32}: a panel with x 0 is centred
  (x = 160 - width / 2, y = 80 - height / 2, 40 lower when y is 0 too);
- grid descriptors {x, y, gridWidth, visibleRows, yLimit, cellWidth,
  rowHeight, layoutFlags: s32}: x, y relative to the owning panel; cellWidth
  and rowHeight are the engine's initialDrawState and initialDisabled.

The save and load screens' windows (19, 31, 36 to 42, 61, 63) and their
lists are laid out together below; a slot list's rows are three text lines
high.

The engine treats a grid below 1 column, 1-pixel cells or rows, or with a
negative row count, and a panel below 1 x 1 pixel, as a missing descriptor;
none of these is one.

Run as a program, it prints one line per descriptor:
    panel i x y w h
    grid i x y gw vr yl cw rh flags
"""

import struct

SCREEN_WIDTH = 320
SCREEN_HEIGHT = 224
DESCRIPTOR_COUNT = 65
SCROLL_BAR_ROOM = 10  # the bar is drawn 2 px right of the last column, 8 px wide

# Behaviour bits of a list (layout_flags).
PASS_LEFT = 0x1
PASS_RIGHT = 0x2
PASS_UP = 0x4
PASS_DOWN = 0x8
WRAP = 0x10
REMEMBER = 0x20
BAR_PASSES = 0x40
NO_PRESSED_LOOK = 0x80

# Windows whose lists are laid out inside them: panel id -> list ids. A list
# of such a pair fits its panel: right of x, columns and scroll bar within
# the panel's width, visibleRows x rowHeight within its height.
PANEL_LISTS = {
    3: (10, 11),   # two two-column lists side by side, linked left and right
    8: (16,),      # one column showing at most 8 rows
    20: (24, 25),  # two lists that open without a cursor
    33: (43,),     # a four-column grid
    # The save and load screens: each window holds the list of its own id.
    36: (36,),     # memory-card port dialog: card 1, card 2, exit
    37: (37,),     # slot list of port 0
    38: (38,),     # slot list of port 1
    40: (40,),     # notification box and its one-cell inner list
    61: (61,),     # the second notification box
    41: (41,),     # overwrite question: yes and no side by side
    42: (42,),     # format question (room for a two-line label)
    46: (46, 49),  # window colour: the three channels, then keep and reset
    1: (1,),       # the bag: two columns of items
    2: (2,),       # an item's three actions
}

# The save and load screens' windows (their lists have the same ids).
HELP_PANEL = 19            # the help line; the card dialog sets its height to 36
HELP_PANEL_CARD_HEIGHT = 36
TRANSFER_CLOSED_PANEL = 31  # a panel of the menu that a transfer closes
PORT_DIALOG = 36
SLOT_LISTS = (37, 38)
PROGRESS_PANEL = 39
NOTIFICATIONS = (40, 61)
PROMPTS = (41, 42)
PORT_LABEL = 63
PORT_ROWS = 3              # card 1, card 2, exit
PORT_ROW_HEIGHT = 16       # the separators are drawn every 16 pixels
CARD_SLOTS = 15
SLOT_ROW_LINES = 3         # title; level, HP and time; day and place
TEXT_LINE_HEIGHT = 14
SLOT_ROW_HEIGHT = SLOT_ROW_LINES * TEXT_LINE_HEIGHT + 4
PROGRESS_BLOCKS = 8        # one sprite a kilobyte, 16 pixels apart
# The rows of a slot list are three text lines high; every other list's rows
# are one line.
TALL_ROW_LISTS = SLOT_LISTS

# The pair the menu disc test builds: panel DEMO_PANEL holding DEMO_LISTS
# (left, right). Both have two columns and show fewer rows than the test's
# row counts, so both get scroll bars.
DEMO_PANEL = 3
DEMO_LISTS = (10, 11)

# Hand-set entries; the rest follow the regular layout below.
_PANELS = {
    3: (16, 24, 288, 136),
    8: (0, 0, 140, 132),    # centred, 40 lower: y 120 - 66
    20: (24, 40, 272, 112),
    33: (0, 56, 232, 88),   # centred; the descriptor's y only tells it is not 0
    # The save and load screens: the help line across the top (36 high while
    # the card dialog is open), the port dialog on the left, a card's slot
    # list right of it with the port label below; the progress panel, the
    # message boxes and the prompts centred (the boxes and prompts are
    # resized and placed by their text when they open).
    19: (8, 8, 304, 24),
    31: (16, 48, 288, 120),
    36: (8, 48, 96, 56),
    37: (112, 48, 200, 152),
    38: (112, 48, 200, 152),
    39: (0, 8, 160, 44),
    40: (0, 8, 120, 40),
    41: (0, 8, 140, 50),
    42: (0, 8, 140, 66),
    61: (0, 8, 120, 40),
    63: (112, 202, 200, 16),
    # The window colour screen: its arrows are drawn from (18, 5), 32 pixels
    # apart, the down arrows 25 pixels lower, with the channels between them.
    46: (40, 40, 136, 68),
    # The bag over the top of the screen, its header below its last row (the
    # header places itself there), and the item action window beside it. The
    # two-action window of armour and tools is panel 3, the demo window.
    1: (8, 8, 304, 140),
    27: (8, 152, 304, 24),
    2: (208, 64, 96, 52),
    # The storage screens: the menu rows on the left, the bag side and the
    # storage side beside them.
    50: (4, 8, 48, 92),
    51: (56, 8, 128, 140),
    52: (188, 8, 128, 140),
    # The weapon and armour screens: the equipped item with its stats, its
    # modifications under it, the candidates at the bottom and the
    # candidate's modifications on the right.
    5: (8, 8, 200, 76),
    6: (8, 88, 200, 40),
    7: (8, 132, 200, 84),
    53: (212, 88, 100, 60),
}
_GRIDS = {
    # x, y, gridWidth, visibleRows, yLimit, cellWidth, rowHeight, layoutFlags
    10: (8, 8, 2, 8, 12, 60, 14, WRAP | PASS_LEFT),
    11: (148, 8, 2, 6, 9, 64, 16, PASS_RIGHT | PASS_DOWN | REMEMBER | BAR_PASSES),
    16: (6, 8, 1, 8, 6, 120, 14, WRAP | REMEMBER),
    24: (8, 6, 1, 6, 4, 112, 16, PASS_RIGHT | NO_PRESSED_LOOK),
    25: (138, 6, 2, 6, 10, 56, 16, PASS_LEFT | PASS_UP | PASS_DOWN),
    43: (6, 8, 4, 5, 7, 52, 15, WRAP | BAR_PASSES | NO_PRESSED_LOOK),
    # The port dialog's three rows (the cursor wraps from exit to card 1).
    36: (8, 4, 1, PORT_ROWS, PORT_ROWS, 72, PORT_ROW_HEIGHT, WRAP),
    # A card's fifteen slots, three rows in view, three text lines each.
    37: (6, 4, 1, 3, CARD_SLOTS, 176, SLOT_ROW_HEIGHT, WRAP | REMEMBER),
    38: (6, 4, 1, 3, CARD_SLOTS, 176, SLOT_ROW_HEIGHT, WRAP | REMEMBER),
    # The message boxes' inner node: one cell under the text.
    40: (36, 24, 1, 1, 1, 48, TEXT_LINE_HEIGHT, NO_PRESSED_LOOK),
    61: (36, 24, 1, 1, 1, 48, TEXT_LINE_HEIGHT, NO_PRESSED_LOOK),
    # Yes and no side by side, 20 pixels above the prompt's bottom.
    41: (16, 30, 2, 1, 2, 54, TEXT_LINE_HEIGHT, PASS_UP | PASS_DOWN),
    42: (16, 46, 2, 1, 2, 54, TEXT_LINE_HEIGHT, PASS_UP | PASS_DOWN),
    # The colour's channels side by side under their arrows: up and down go
    # on to the screen, which steps the channel under the cursor.
    46: (8, 14, 3, 1, 3, 32, TEXT_LINE_HEIGHT, PASS_UP | PASS_DOWN),
    # Keep and reset below them.
    49: (8, 46, 2, 1, 2, 56, TEXT_LINE_HEIGHT, 0),
    # The bag's items in two columns, rows 16 pixels apart (its header counts
    # on that), room for 50.
    1: (8, 6, 2, 8, 25, 140, 16, WRAP),
    # An item's actions, one under the other: three (use or combine, move,
    # details) or two (move, details).
    2: (8, 6, 1, 3, 3, 72, TEXT_LINE_HEIGHT, 0),
    3: (8, 6, 1, 2, 2, 72, TEXT_LINE_HEIGHT, 0),
    # The storage menu's five rows (the first screen shows three), then the
    # bag side and the storage side, one entry a row.
    50: (4, 4, 1, 5, 5, 40, 16, 0),
    51: (4, 4, 1, 8, 50, 110, 16, 0),
    52: (4, 4, 1, 8, 100, 110, 16, 0),
    # The equipped row (down goes on to the screen), the modifications four a
    # row, the candidates (up at the top goes on to the screen), the
    # candidate's modifications two a row.
    5: (6, 6, 1, 1, 1, 150, 16, PASS_DOWN),
    6: (4, 4, 4, 2, 3, 44, TEXT_LINE_HEIGHT, 0),
    7: (4, 4, 1, 4, 8, 180, 16, PASS_UP),
    53: (4, 4, 2, 3, 6, 44, TEXT_LINE_HEIGHT, 0),
}

# A mix of the flag sets the menus use, cycled over the regular lists.
_FLAG_SETS = (
    0,
    WRAP,
    PASS_LEFT | PASS_RIGHT,
    REMEMBER,
    WRAP | REMEMBER,
    PASS_UP | PASS_DOWN,
    BAR_PASSES,
    NO_PRESSED_LOOK | PASS_LEFT,
    WRAP | PASS_LEFT | PASS_RIGHT | BAR_PASSES,
    PASS_RIGHT | REMEMBER | NO_PRESSED_LOOK,
    PASS_LEFT | PASS_RIGHT | PASS_UP | PASS_DOWN,
)


def _regular_panel(i):
    width = 64 + (i * 37 % 9) * 24          # 64 .. 256
    height = 24 + (i * 23 % 8) * 16         # 24 .. 136
    if i % 5 == 0:                          # centred, every other one 40 lower
        return (0, 0 if i % 10 == 0 else 8 + i % 7 * 4, width, height)
    x = 8 + (i * 13 % ((SCREEN_WIDTH - width - 8) // 8 + 1)) * 8
    y = 8 + (i * 11 % ((SCREEN_HEIGHT - height - 8) // 8 + 1)) * 8
    return (x, y, width, height)


def _regular_grid(i):
    columns = 1 + i % 4
    row_height = 12 + i * 3 % 5              # 12 .. 16
    cell_width = 48 + (i * 29 % 7) * 25      # 48 .. 198
    x = 4 + i % 3 * 4
    # Narrower cells when the columns and the scroll bar would leave the screen.
    cell_width = min(cell_width, (SCREEN_WIDTH - x - SCROLL_BAR_ROOM) // columns)
    visible = 1 + i * 7 % 10                # 1 .. 10
    rows = i * 5 % 21                       # 0 .. 20; some above visible (scroll bar)
    y = 4 + i % 4 * 4
    return (x, y, columns, visible, rows, cell_width, row_height, _FLAG_SETS[i % len(_FLAG_SETS)])


def simple_descriptors():
    """The 65 panel descriptors as (x, y, width, height)."""
    return [_PANELS.get(i) or _regular_panel(i) for i in range(DESCRIPTOR_COUNT)]


def grid_descriptors():
    """The 65 grid descriptors as (x, y, gridWidth, visibleRows, yLimit,
    cellWidth, rowHeight, layoutFlags)."""
    return [_GRIDS.get(i) or _regular_grid(i) for i in range(DESCRIPTOR_COUNT)]


def simple_bytes():
    """The panel table as the executable holds it: 65 x 16 bytes."""
    return b"".join(struct.pack("<4i", *d) for d in simple_descriptors())


def grid_bytes():
    """The grid table as the executable holds it: 65 x 32 bytes."""
    return b"".join(struct.pack("<8i", *d) for d in grid_descriptors())


def panel_position(d):
    """Where the engine puts a panel of descriptor d on the screen."""
    x, y, width, height = d
    if x != 0:
        return x, y
    return 160 - width // 2, 80 - height // 2 + (40 if y == 0 else 0)


def problems():
    """Every way the tables break the rules above, as text (empty: none)."""
    found = []
    for i, d in enumerate(simple_descriptors()):
        x, y, width, height = d
        sx, sy = panel_position(d)
        if width < 1 or height < 1 or sx < 0 or sy < 0 or sx + width > SCREEN_WIDTH or sy + height > SCREEN_HEIGHT:
            found.append("panel %d %r leaves the screen" % (i, d))
    for i, g in enumerate(grid_descriptors()):
        x, y, columns, visible, rows, cell, row, flags = g
        low, high = (SLOT_ROW_HEIGHT, SLOT_ROW_HEIGHT) if i in TALL_ROW_LISTS else (12, 16)
        # Cells as narrow as the colour channels' 32 pixels (under their arrows).
        if not (1 <= columns <= 4 and 32 <= cell <= 200 and low <= row <= high and visible >= 1 and rows >= 0):
            found.append("grid %d %r out of range" % (i, g))
        if columns * cell > SCREEN_WIDTH or flags & ~0xFF:
            found.append("grid %d %r too wide or unknown flags" % (i, g))
    panels, grids = simple_descriptors(), grid_descriptors()
    for p, lists in PANEL_LISTS.items():
        _, _, width, height = panels[p]
        for g in lists:
            x, y, columns, visible, _, cell, row, _ = grids[g]
            if x < 0 or y < 0 or x + columns * cell + SCROLL_BAR_ROOM > width or y + visible * row > height:
                found.append("grid %d does not fit panel %d" % (g, p))
    return found


def main():
    for i, d in enumerate(simple_descriptors()):
        print("panel %d %s" % (i, " ".join(str(v) for v in d)))
    for i, g in enumerate(grid_descriptors()):
        print("grid %d %s" % (i, " ".join(str(v) for v in g)))


if __name__ == "__main__":
    main()
