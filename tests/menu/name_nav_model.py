#!/usr/bin/env python3
"""Where the cursor goes on the name entry screen, written from its rules.

Usage: name_nav_model.py GRID_COLUMNS GRID_ROWS
Prints one line a case:
  W START COLUMN ROW GRID_ROW EVENT | RESULT
W is the name window index. START 17 is the letter grid with its cursor on
(COLUMN, ROW) = (COLUMN, GRID_ROW); START 23, 24 or 25 is that side list with
its cursor on row ROW (COLUMN 0) while the grid, without a cursor, stays on
row GRID_ROW. The page list (window index 0 only) is on row ROW when it is
the start, else on row 1; the other side lists begin without a cursor.
RESULT: cur=<list id> grid=<x>,<y> l23=<x>,<y>|none l24=<x>,<y> l25=<x>,<y>
cue=<cue or ->.

The rules: window index w is 0 (page list 23 shown) or 1 (lists 24 and 25
only). From the grid, left goes to the side list beside the grid row
(r = 3 w + row: 0-2 page list row r, 3-4 list 24 row r - 3, else OK), start
goes to OK. From a side list, right (and confirm on the page list) goes to the
grid at a = row - 3 w (+3 from 24, +5 from 25) unless coming from the OK row
with the grid left further down; up goes to the list above (wrapping to OK)
at its last row, down to the list below (wrapping to the first) at row 0,
start to OK. The page list never gives up its cursor; the others do when
the cursor leaves them.
"""
import sys

MOVE = 1102
ROWS = {23: 3, 24: 2, 25: 1}


def fmt(state, w):
    def cur(c):
        return "%d,%d" % c

    l23 = "none" if w == 1 else cur(state["l23"])
    return "cur=%d grid=%s l23=%s l24=%s l25=%s cue=%s" % (
        state["cur"], cur(state["grid"]), l23, cur(state["l24"]), cur(state["l25"]),
        "-" if state["cue"] is None else state["cue"])


def leave(state, lid):
    if lid != 23:
        key = "l%d" % lid
        state[key] = (-1, state[key][1])


def grid_event(state, w, event, grid_rows):
    gx, gy = state["grid"]
    if event == "left":
        r = 3 * w + gy
        if 0 <= r <= 2:
            target, row = 23, r
        elif 3 <= r <= 4:
            target, row = 24, r - 3
        else:
            target, row = 25, 0
        state["grid"] = (-1, gy)
        state["l%d" % target] = (0, row)
        state["cur"] = target
        state["cue"] = MOVE
    elif event == "start":
        state["grid"] = (-1, gy)
        state["l25"] = (0, 0)
        state["cur"] = 25


def side_event(state, w, event, grid_rows):
    lid = state["cur"]
    row = state["l%d" % lid][1]
    if event == "right" or (event == "confirm" and lid == 23):
        a = row - 3 * w + {23: 0, 24: 3, 25: 5}[lid]
        leave(state, lid)
        gy = state["grid"][1]
        if a < 5 - 3 * w or gy < 6 - 3 * w:
            gy = min(max(a, 0), grid_rows - 1)
        state["grid"] = (0, gy)
        state["cur"] = 17
        state["cue"] = MOVE
    elif event == "up":
        target = lid - 1 if lid - 1 >= w + 23 else 25
        leave(state, lid)
        state["l%d" % target] = (0, ROWS[target] - 1)
        state["cur"] = target
        state["cue"] = MOVE
    elif event == "down":
        target = {23: 24, 24: 25, 25: w + 23}[lid]
        leave(state, lid)
        state["l%d" % target] = (0, 0)
        state["cur"] = target
        state["cue"] = MOVE
    elif event == "start" and lid != 25:
        leave(state, lid)
        state["l25"] = (0, 0)
        state["cur"] = 25


def main():
    columns, grid_rows = int(sys.argv[1]), int(sys.argv[2])
    for w in (0, 1):
        for grid_row in range(grid_rows):
            for column in range(columns):
                for event in ("left", "start"):
                    state = {"cur": 17, "grid": (column, grid_row), "l23": (0, 1), "l24": (-1, 0),
                             "l25": (-1, 0), "cue": None}
                    grid_event(state, w, event, grid_rows)
                    print("%d 17 %d %d %d %s | %s" % (w, column, grid_row, grid_row, event, fmt(state, w)))
            for lid in (24, 25) if w == 1 else (23, 24, 25):
                for row in range(ROWS[lid]):
                    for event in ("right", "confirm", "up", "down", "start"):
                        # Confirm names the page only on the page list; start on
                        # OK finishes, which closes the screen.
                        if (event == "confirm" and lid != 23) or (event == "start" and lid == 25):
                            continue
                        state = {"cur": lid, "grid": (-1, grid_row), "l23": (0, 1), "l24": (-1, 0),
                                 "l25": (-1, 0), "cue": None}
                        state["l%d" % lid] = (0, row)
                        side_event(state, w, event, grid_rows)
                        print("%d %d 0 %d %d %s | %s" % (w, lid, row, grid_row, event, fmt(state, w)))


if __name__ == "__main__":
    main()
