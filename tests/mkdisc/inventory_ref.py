"""Reference of the inventory room: the player's bag, its capacity, the
equipment records, the equipped slots and the new game+ count, from the game's
own new game at start-up through the room driver's inventory commands,
computed from the resident pack's tables and the driver's script as the disc
carries it, on its own (it shares no code with the engine).

The items follow the game's item codes: 0 empty, 1 to 255 a base item (base
record code - 1), 256 to 383 equipment record code - 256. Kinds 1 to 9 become
equipment records when added, kinds 10 and 12 to 15 stay base codes, kinds 0,
11 and above 18 are never added. A record is used while its first byte (the
icon) is not 0; freeing a record clears that byte.

Only what the room's course needs is modelled; a step outside it (loose
ammunition, equipped armour with bag slots, mod answers) raises
NotImplementedError rather than guess.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import resident  # noqa: E402

BAG_SLOTS, RECORDS, RECORD_BYTES, SPECIAL_STORAGE = 50, 128, 32, 82
FIRST_RECORD_CODE = 256
# Record bytes: icon, item id, flags, kind.
ICON, ITEM_ID, FLAGS, KIND = 0, 4, 5, 6
KIND_ARMOUR = 9
FLAG_COLLECTING, FLAG_CUSTOM_NAMED = 0x08, 0x10
# The new game's bag, in the order it is given, and its equipped slots.
NEW_GAME_ITEMS = (68, 150, 63, 1, 6)
NEW_GAME_WEAPON_SLOT, NEW_GAME_ARMOUR_SLOT = 0, 1
# The special storage's first entry after the game's start-up.
START_SPECIAL_STORAGE = 515
NEW_GAME_COUNT_LIMIT = 99
# The script variables (32-bit words, inclusive ranges) whose values name
# equipment records the new game+ keeps.
KEPT_VARIABLE_RANGES = ((28, 33), (49, 53), (58, 63), (68, 73), (90, 96), (98, 99), (263, 300), (312, 337))

# Inventory commands.
COUNT_OCCUPIED, SET_CAPACITY, REMOVE_ITEM, START_NEW_GAME = 1100, 1105, 1112, 1117

# Script opcodes of the driver and operand modes.
OP_JUMP, OP_WAIT, OP_EXPRESSION, OP_BRANCH_UNLESS, OP_GO_TO_SCENE = 0, 2, 9, 29, 49
OP_GIVE_ITEM, OP_INVENTORY = 167, 233
EXPRESSION_ADD = 0
MODE_LITERAL, MODE_VARIABLE = 0, 2


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


class Inventory:
    """The player's inventory, as the state line shows it."""

    def __init__(self, tables=None):
        t = tables or resident.tables()
        self.base_records = [bytes(r) for r in t["items"]]
        row = dict(zip(resident.LEVEL_STATS_FIELDS, t["levelStats"][0]))
        self.start_capacity, self.start_hp = row["inventoryCapacity"], row["hp"]
        self.variables = [0] * 512
        self.reset()

    def reset(self):
        """The save record as the start-up clears it (all zero)."""
        self.bag = [0] * BAG_SLOTS
        self.capacity = 0
        self.records = [bytearray(RECORD_BYTES) for _ in range(RECORDS)]
        self.special_storage = [0] * SPECIAL_STORAGE
        self.weapon_slot = self.armour_slot = 0
        self.new_game_count = 0
        self.hp = self.max_hp = 0
        self.spell_flags = 0
        self.level = self.total_exp = 0

    # ---- the bag ----

    def length(self):
        # No armour with bag slots is ever equipped in the course: no bonus.
        return min(self.capacity, BAG_SLOTS)

    def first_empty(self):
        return next((i for i in range(self.length()) if self.bag[i] == 0), -1)

    def base_record(self, item_id):
        return self.base_records[item_id - 1] if 1 <= item_id <= len(self.base_records) else None

    def add_item(self, code):
        """0 added (or nothing to add), 1 without room."""
        at = self.first_empty()
        if code > 255:
            if at < 0:
                return 1
            self.bag[at] = code
            return 0
        base = self.base_record(code)
        kind = base[KIND] if base is not None else 0
        if base is None or kind == 0 or kind == 11 or kind > 18:
            return 0
        if 1 <= kind <= 9:
            free = next((r for r in range(RECORDS) if self.records[r][ICON] == 0), -1)
            if free < 0 or at < 0:
                return 1
            self.records[free][:] = base
            self.bag[at] = FIRST_RECORD_CODE + free
            return 0
        if kind == 10 or 12 <= kind <= 15:
            if at < 0:
                return 1
            self.bag[at] = code
            return 0
        raise NotImplementedError("loose ammunition (item %d, kind %d)" % (code, kind))

    def remove_at(self, index):
        if index == self.armour_slot:
            raise NotImplementedError("removing the equipped armour")
        code, self.bag[index] = self.bag[index], 0
        if FIRST_RECORD_CODE <= code < FIRST_RECORD_CODE + RECORDS:
            self.records[code - FIRST_RECORD_CODE][ICON] = 0
        return code

    def count(self):
        return sum(1 for i in range(self.length()) if self.bag[i] != 0)

    # ---- new game and new game+ ----

    def record_of(self, value):
        return value - FIRST_RECORD_CODE if FIRST_RECORD_CODE <= value < FIRST_RECORD_CODE + RECORDS else None

    def collect_records(self):
        """Frees every record neither named (special storage, the story's
        variables) nor custom-named."""
        for r in self.records:
            r[FLAGS] &= ~FLAG_COLLECTING & 0xFF
        named = list(self.special_storage)
        for first, last in KEPT_VARIABLE_RANGES:
            named += self.variables[first:last + 1]
        for value in named:
            r = self.record_of(s32(value))
            if r is not None:
                self.records[r][FLAGS] |= FLAG_COLLECTING
        for r in self.records:
            if not r[FLAGS] & (FLAG_COLLECTING | FLAG_CUSTOM_NAMED):
                r[ICON] = 0
            r[FLAGS] &= ~FLAG_COLLECTING & 0xFF

    def new_game(self):
        self.capacity = min(self.start_capacity, BAG_SLOTS)
        self.hp = self.max_hp = self.start_hp
        self.spell_flags = 1
        self.bag = [0] * BAG_SLOTS
        for item in NEW_GAME_ITEMS:
            self.add_item(item)
        for armour in (False, True):
            named = next((r for r, rec in enumerate(self.records)
                          if rec[ICON] and rec[FLAGS] & FLAG_CUSTOM_NAMED and (rec[KIND] == KIND_ARMOUR) == armour),
                         None)
            if named is None:
                continue
            code = FIRST_RECORD_CODE + named
            if code in self.special_storage:
                self.special_storage[self.special_storage.index(code)] = 0
            self.add_item(code)
        self.weapon_slot, self.armour_slot = NEW_GAME_WEAPON_SLOT, NEW_GAME_ARMOUR_SLOT
        self.level = self.total_exp = 0

    def start_up(self):
        """The game's start-up: a cleared record, the new game, the special
        storage's first entry."""
        self.reset()
        self.new_game()
        self.special_storage[0] = START_SPECIAL_STORAGE

    # ---- commands ----

    def command(self, command, value):
        if command == START_NEW_GAME:
            self.collect_records()
            self.new_game_count = min(self.new_game_count + 1, NEW_GAME_COUNT_LIMIT)
            self.new_game()
            return 0
        if command == SET_CAPACITY:
            # A negative size is no size: 0, not a wrapped byte.
            self.capacity = max(0, min(value, BAG_SLOTS))
            return 0
        if command == REMOVE_ITEM:
            at = next((i for i in range(self.length()) if self.bag[i] == value), None)
            if at is None:
                return -1
            self.remove_at(at)
            if at == self.weapon_slot:
                self.weapon_slot = -1  # the removed weapon is no longer equipped
            return 0
        if command == COUNT_OCCUPIED:
            return self.count()
        raise NotImplementedError("inventory command %d" % command)

    def view(self):
        """What the state line's inventory and character show of it: the
        used records in full (a freed record only by its clear icon byte)."""
        return {
            "bag": list(self.bag),
            "capacity": self.capacity,
            "weapon_slot": self.weapon_slot,
            "armour_slot": self.armour_slot,
            "new_game_count": self.new_game_count,
            "records": {r: bytes(rec).hex() for r, rec in enumerate(self.records) if rec[ICON]},
            "hp": (self.hp, self.max_hp),
            "spell_flags": self.spell_flags,
            "level": (self.level, self.total_exp),
        }


def state_view(state):
    """The same view of a state line."""
    inv, ch = state["inventory"], state["character"]
    raw = bytes.fromhex(inv["equipment_records"])
    records = {r: raw[r * RECORD_BYTES:(r + 1) * RECORD_BYTES] for r in range(RECORDS)}
    return {
        "bag": inv["slots"],
        "capacity": inv["capacity"],
        "weapon_slot": inv["weapon_slot"],
        "armour_slot": inv["armor_slot"],
        "new_game_count": ch["new_game_count"],
        "records": {r: rec.hex() for r, rec in records.items() if rec[ICON]},
        "hp": (ch["saved_hp"], ch["saved_max_hp"]),
        "spell_flags": ch["spell_flags"],
        "level": (ch["level_index"], ch["total_exp"]),
    }


# ---- the driver's script ----


def instructions(script):
    """{offset in 16-bit units: (opcode, [(mode, value)])} of a script."""
    out, at = {}, 0
    while at + 8 <= len(script):
        header, tail = struct.unpack_from("<II", script, at)
        opcode, count = header & 0x1FFF, header >> 13 & 0xF
        operands = []
        for k in range(count):
            mode = header >> (17 + 3 * k) & 7 if k < 5 else tail >> (3 * (k - 5)) & 7
            operands.append((mode, struct.unpack_from("<I", script, at + 8 + 4 * k)[0]))
        out[at // 2] = (opcode, operands)
        at += 8 + 4 * count
    return out


class Driver:
    """Runs a driver script a frame at a time over an Inventory: waits,
    jumps, additions, branches, item gifts, inventory commands and the scene
    request (after which it stops)."""

    def __init__(self, script, inventory):
        self.code = instructions(script)
        self.inv = inventory
        self.at, self.waiting, self.scene = 0, 0, None

    def cell(self, operand):
        mode, value = operand
        if mode == MODE_LITERAL:
            return None
        if mode == MODE_VARIABLE:
            return value
        raise NotImplementedError("operand mode %d" % mode)

    def read(self, operand):
        mode, value = operand
        return s32(value) if mode == MODE_LITERAL else s32(self.inv.variables[self.cell(operand)])

    def write(self, operand, value):
        self.inv.variables[self.cell(operand)] = value & 0xFFFFFFFF

    def run_frame(self):
        """One room frame of the driver."""
        if self.scene is not None:
            return
        if self.waiting:
            self.waiting -= 1
            if self.waiting:
                return
        while True:
            opcode, ops = self.code[self.at]
            step = (8 + 4 * len(ops)) // 2
            self.at += step
            if opcode == OP_WAIT:
                # A wait of n frames resumes the script n frames later.
                self.waiting = self.read(ops[0])
                return
            if opcode == OP_JUMP:
                self.at = self.read(ops[0])
            elif opcode == OP_EXPRESSION:
                assert self.read(ops[0]) == EXPRESSION_ADD
                self.write(ops[1], self.read(ops[2]) + self.read(ops[3]))
            elif opcode == OP_BRANCH_UNLESS:
                if self.read(ops[0]) != self.read(ops[1]):
                    self.at = self.read(ops[2])
            elif opcode == OP_GIVE_ITEM:
                self.write(ops[1], self.inv.add_item(self.read(ops[0])))
            elif opcode == OP_INVENTORY:
                self.write(ops[3], self.inv.command(self.read(ops[0]), self.read(ops[1])))
            elif opcode == OP_GO_TO_SCENE:
                self.scene = self.read(ops[0]) & 0xFFFFFFFF
                return
            else:
                raise NotImplementedError("script opcode %d" % opcode)


def course(script, frames, tables=None):
    """[(view, script variables, scene asked for or None)] after each of the
    room's first `frames` frames, the game started up before the first."""
    inv = Inventory(tables)
    inv.start_up()
    driver = Driver(script, inv)
    out = []
    for _ in range(frames):
        driver.run_frame()
        out.append((inv.view(), list(inv.variables), driver.scene))
    return out
