#!/usr/bin/python3
"""Checks of the dialogue reference itself on hand-worked cases, so that a
fault in the reference is not mistaken for one in the game's textboxes."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import dialogue_ref as ref  # noqa: E402
import gamedata  # noqa: E402
import message as m  # noqa: E402

CONFIRM, DOWN, UP = ref.PAD_CONFIRM, ref.PAD_DOWN, ref.PAD_UP


def course(block, pressed, frames, name=b"", page=1):
    """[(state, [(x, y, u, v, colour)] of the letters, cursor (x, y) or None)] of
    frames 0 .. frames-1 of a box opened on `page` before frame 0."""
    room = ref.Dialogue(gamedata.idle_script(), block, name, gamedata.DIALOGUE_FONT_PAGES)
    room.open(page)
    out = []
    for f in range(frames):
        letters, cursor = [], None
        for kind, _, words in room.run_frame(pressed.get(f, 0)):
            x, y = words[1] & 0xFFFF, words[1] >> 16
            if words[0] >> 24 == 0x64:
                letters.append((x, y, words[2] & 0xFF, words[2] >> 8 & 0xFF, words[0] & 0xFFFFFF))
            elif words[0] >> 24 == 0x65:
                cursor = (x, y)
        out.append((room.entries[0].state, letters[::-1], cursor, room.choice, room.entries[0].flags))
    return out


def cells(text):
    return [(12 * (c % 21), 12 * (c // 21)) for c in m.letter_codes(text)]


class DialogueReferenceTest(unittest.TestCase):
    def test_letters_follow_the_spacing_table_and_the_kerned_space(self):
        block = m.block([(1, ["Ab c", m.NEW_LINE, "!"])])
        letters = course(block, {}, 1)[0][1]
        # 'A' advances 9, 'b' 8, the kerned space 14 - 7 (its cell 7 to the
        # left); the new line starts at the first line's x.
        self.assertEqual([(x, y) for x, y, _, _, _ in letters], [(20, 174), (29, 174), (30, 174), (44, 174),
                                                                  (20, 186)])
        self.assertEqual([(u, v) for _, _, u, v, _ in letters], cells("Ab c!"))

    def test_a_wait_shows_the_next_part_alone_after_a_confirm_and_the_end_closes_on_the_next(self):
        block = m.block([(1, ["Ab", m.WAIT, "cd"])])
        first, second = cells("Ab"), cells("cd")
        cases = [
            ("no press", {}, [(2, first)] * 4),
            ("a press in the frame the box opens", {0: CONFIRM}, [(2, first)] * 4),
            ("a press at the wait", {1: CONFIRM}, [(2, first), (2, first), (2, second), (2, second)]),
            ("a press at the wait and at the end", {1: CONFIRM, 2: CONFIRM},
             [(2, first), (2, first), (0, second), (0, [])]),
        ]
        for name, pressed, want in cases:
            got = [(state, [(u, v) for _, _, u, v, _ in letters]) for state, letters, *_ in course(block, pressed, 4)]
            self.assertEqual(got, want, name)

    def test_a_timed_pause_shows_the_rest_after_its_frames(self):
        for frames in (0, 1, 3):
            block = m.block([(1, ["A", m.pause(frames), "b"])])
            shown = [len(letters) for _, letters, *_ in course(block, {}, frames + 2)]
            self.assertEqual(shown, [1] * frames + [2, 2], frames)

    def test_colours_and_the_name(self):
        block = m.block([(1, [m.RED, "A", m.WHITE, "b", m.NAME])])
        letters = course(block, {}, 1, name=m.letter_codes("c d"))[0][1]
        grey, red = 0x808080, 0x0000FF
        self.assertEqual([colour for *_, colour in letters], [red, grey, grey, grey, grey])
        # The name is read without kerning: its space advances 14.
        self.assertEqual([x for x, *_ in letters], [20, 29, 37, 44, 58])

    def test_the_choice_cursor_moves_down_before_up_within_its_options_and_confirm_stores_its_row(self):
        block = m.block([(1, ["Go", m.NEW_LINE, m.choice(3), "a", m.NEW_LINE, "b", m.NEW_LINE, "c"])])
        pressed = {1: DOWN, 2: DOWN, 3: DOWN, 4: UP | DOWN, 5: UP, 6: UP, 7: DOWN, 8: CONFIRM}
        states = course(block, pressed, 9)
        self.assertEqual([(cursor[1] - 186) // 12 for _, _, cursor, _, _ in states], [0, 1, 2, 2, 1, 0, 0, 1, 1])
        self.assertEqual([choice for *_, choice, _ in states], [-1] * 8 + [1])
        self.assertEqual(states[8][0], 0)  # the same confirm closes the box at its end
        self.assertEqual(states[0][4], 1 << 21 | 3 << 22)
        self.assertEqual(states[0][2][0], 20)

    def test_a_choice_of_no_options_keeps_the_cursor_on_row_0(self):
        block = m.block([(1, [m.choice(0), "a"])])
        self.assertEqual([c for _, _, c, _, _ in course(block, {1: DOWN, 2: DOWN}, 3)], [(20, 174)] * 3)

    def test_the_end_of_the_block_reads_as_the_end_byte(self):
        block = m.block([(1, ["Ab"])])[:-1]
        self.assertEqual([(state, len(letters)) for state, letters, *_ in course(block, {2: CONFIRM}, 3)],
                         [(2, 2), (2, 2), (0, 2)])

    def test_the_page_is_found_only_behind_a_header(self):
        # Page 1 holds the bytes 0xFE 2 without an end byte before them.
        block = m.block([(1, [m.raw([0xFE, 2]), "x"]), (2, ["b"])])
        self.assertEqual([(u, v) for _, _, u, v, _ in course(block, {}, 1, page=2)[0][1]], cells("b"))


if __name__ == "__main__":
    unittest.main()
