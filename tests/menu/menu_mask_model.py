#!/usr/bin/env python3
"""Reference model of the top menu's rows under the feature mask.

  menu_mask_model.py     prints one line for each mode (0 field, 1 battle)
                         and stored mask 0..511: "mode mask: a a a", the
                         actions of the rows in order
"""

ALL = 0x1FF
MODE_MASK = {0: 0x1EF, 1: 0x1F}  # the field never offers escape (action 4)


def rows(mode, stored):
    mask = stored & ALL or ALL  # a story that sets nothing gets every action
    mask &= MODE_MASK[mode]
    return [action for action in range(9) if mask & (1 << action)]


def main():
    for mode in (0, 1):
        for stored in range(512):
            print(f"{mode} {stored}: " + " ".join(str(a) for a in rows(mode, stored)))


if __name__ == "__main__":
    main()
