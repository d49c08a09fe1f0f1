#!/usr/bin/python3
"""Checks of the inventory reference itself on hand-worked cases, so that a
fault in the reference is not mistaken for one in the game's inventory."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
import inventory_ref as ref  # noqa: E402
import resident  # noqa: E402

T = resident.tables()


def started():
    inv = ref.Inventory(T)
    inv.start_up()
    return inv


class InventoryReferenceTest(unittest.TestCase):
    def test_start_up_bag_holds_the_two_weapons_as_records_zero_and_one(self):
        # Items 68, 150 and 63 have no record on the disc (kind 0): only the
        # kind-1 and kind-6 weapons arrive, as the first two records.
        inv = started()
        view = inv.view()
        self.assertEqual(view["bag"], [256, 257] + [0] * 48)
        self.assertEqual(view["capacity"], 12)  # level row 0: 12 + 38 * 0 // 98
        self.assertEqual((view["weapon_slot"], view["armour_slot"], view["new_game_count"]), (0, 1, 0))
        self.assertEqual(view["records"], {0: T["items"][0].hex(), 1: T["items"][5].hex()})
        self.assertEqual((view["hp"], view["spell_flags"], view["level"]), ((300, 300), 1, (0, 0)))
        self.assertEqual(inv.special_storage[0], 515)

    def test_new_game_plus_keeps_only_named_or_custom_named_records(self):
        # (variable, value, custom-named record 0, records kept besides the new bag's)
        cases = [
            (28, 257, False, {1}),     # first word of the first range
            (27, 257, False, set()),   # just before it
            (33, 257, False, {1}),
            (34, 257, False, set()),
            (337, 257, False, {1}),    # last word of the last range
            (338, 257, False, set()),
            (300, 256 + 127, False, set()),  # names record 127, which is free: nothing to keep
            (300, 384, False, set()),  # not a record code
            (300, 0, True, {0}),       # custom-named: kept whoever names it
        ]
        for variable, value, custom, kept in cases:
            with self.subTest(variable=variable, value=value, custom=custom):
                inv = started()
                inv.variables[variable] = value
                if custom:
                    inv.records[0][ref.FLAGS] |= ref.FLAG_CUSTOM_NAMED
                self.assertEqual(inv.command(ref.START_NEW_GAME, 0), 0)
                used = set(inv.view()["records"])
                new_bag = {c - 256 for c in inv.bag if c >= 256}
                self.assertEqual(used - new_bag, kept - new_bag)
                if kept == {1}:
                    # Record 1 stays taken: the kind-6 weapon goes to record 2.
                    self.assertEqual(inv.bag[:2], [256, 258])
                if custom:
                    # The custom-named weapon comes back into the new bag.
                    self.assertEqual(inv.bag[:3], [257, 258, 256])

    def test_new_game_count_stops_at_99(self):
        inv = started()
        for expected in list(range(1, 100)) + [99, 99]:
            inv.command(ref.START_NEW_GAME, 0)
            self.assertEqual(inv.new_game_count, expected)

    def test_capacity_command(self):
        for value, capacity in ((70, 50), (50, 50), (12, 12), (0, 0), (-1, 0), (-200, 0)):
            with self.subTest(value=value):
                inv = started()
                self.assertEqual(inv.command(ref.SET_CAPACITY, value), 0)
                self.assertEqual(inv.capacity, capacity)

    def test_remove_command_frees_the_record_and_answers_minus_one_when_absent(self):
        inv = started()
        self.assertEqual(inv.command(ref.REMOVE_ITEM, 256), 0)
        self.assertEqual(inv.bag[:2], [0, 257])
        self.assertEqual(set(inv.view()["records"]), {1})
        self.assertEqual(inv.command(ref.REMOVE_ITEM, 256), -1)
        self.assertEqual(inv.command(ref.REMOVE_ITEM, 14), -1)

    def test_adding_items(self):
        # (item, answer, bag's first three entries afterwards)
        for item, answer, bag in ((14, 0, [256, 257, 14]),   # kind 10: a base code
                                  (26, 0, [256, 257, 26]),   # kind 12
                                  (22, 0, [256, 257, 0]),    # kind 11: never added
                                  (99, 0, [256, 257, 0]),    # no item
                                  (3, 0, [256, 257, 258])):  # kind 3: a new record
            with self.subTest(item=item):
                inv = started()
                self.assertEqual(inv.add_item(item), answer)
                self.assertEqual(inv.bag[:3], bag)
        inv = started()
        for r in inv.records:
            r[ref.ICON] = 1
        self.assertEqual(inv.add_item(3), 1)  # no free record
        self.assertEqual(inv.bag[:3], [256, 257, 0])
        inv = started()
        inv.bag[2:12] = [14] * 10
        self.assertEqual((inv.add_item(14), inv.add_item(3), inv.add_item(256 + 5)), (1, 1, 1))
        self.assertEqual(inv.count(), 12)

    def test_the_room_course_by_hand(self):
        frames = ref.course(gamedata.inventory_driver_script(), gamedata.INVENTORY_START_FRAMES + 8)
        before, _, _ = frames[gamedata.INVENTORY_START_FRAMES - 1]
        self.assertEqual(before, started().view())
        after, variables, scene = frames[gamedata.INVENTORY_START_FRAMES]
        self.assertIsNone(scene)
        # The new game+ keeps record 1 (word 28), so the second weapon takes
        # record 2; 256, the equipped weapon, goes and leaves no weapon
        # equipped; 49 gifts of item 14 fill slot 0 and slots 2 to 49.
        self.assertEqual(after["bag"], [14, 258] + [14] * 48)
        self.assertEqual(after["capacity"], 50)
        self.assertEqual(after["new_game_count"], 99)
        self.assertEqual((after["weapon_slot"], after["armour_slot"]), (-1, 1))
        self.assertEqual(after["records"], {1: T["items"][5].hex(), 2: T["items"][5].hex()})
        # progress, 1117's answer, rounds, 1105 (-1), the gift without room,
        # 1105 (70), the last 1112, removals, the last gift, gifts, the count.
        self.assertEqual(variables[340:351], [5, 0, 100, 0, 1, 0, 0xFFFFFFFF, 1, 1, 49, 50])
        last, _, scene = frames[gamedata.INVENTORY_START_FRAMES + gamedata.INVENTORY_LINGER_FRAMES]
        self.assertEqual(scene, gamedata.room_scene_code(gamedata.INVENTORY_EXIT_ROOM))
        self.assertEqual(last, after)
        self.assertIsNone(frames[gamedata.INVENTORY_START_FRAMES + gamedata.INVENTORY_LINGER_FRAMES - 1][2])


if __name__ == "__main__":
    unittest.main()
