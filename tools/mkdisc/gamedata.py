"""The game's files of the synthetic disc: identity files, boot file, console
executable with its five tables, and the data image.

Every function here writes one format from nothing and says which checks of
the engine its output has to pass. All values are little-endian.
"""

import os
import re
import struct

import dialogue_font
import effects
import geometry
import hud
import menu
import orka
import resident
import title
import travelmap

SECTOR = 2048

# --- identity files, boot file, executable names ---------------------------

# Only the presence of these regular files counts: disc 1, disc 2, or both.
DISC1_MARKER = ("FMV1", "VNDISC01.IDF")
DISC2_MARKER = ("FMV2", "VNDISC02.IDF")
DATA_IMAGE_NAME = "VN.IMG"
BOOT_FILE_NAME = "SYSTEM.CNF"
EXECUTABLE_NAME = "VNGAME.EXE"

# --- console executable -----------------------------------------------------

# The header's first bytes: the engine's own constant, read from its header so
# the two cannot drift apart.
ENGINE_HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                             "src", "main", "cdrom", "game_image.h")


def engine_exe_magic(path=ENGINE_HEADER):
    with open(path, encoding="utf-8") as fh:
        m = re.search(r'\bkConsoleExeMagic = "([^"\\]+)";', fh.read())
    if not m:
        raise SystemExit("%s: no kConsoleExeMagic" % path)
    return m.group(1).encode("ascii")


EXE_MAGIC = engine_exe_magic()
EXE_HEADER_BYTES = 2048  # the text starts at file offset 2048
# Loaded just below the first table, so the stub stays small. The engine
# accepts load addresses up to 0x800930D8 and requires every table to lie
# inside the file (file offset = console address + 2048 - load address).
EXE_LOAD_ADDRESS = 0x80092000

# Console addresses and sizes of the five tables the engine copies out.
TABLE_SIMPLE_WIDGETS = 0x80092478   # 65 x 16 bytes
TABLE_GRID_WIDGETS = 0x80092888     # 65 x 32 bytes
TABLE_SECTOR_MARKS = 0x800930D8     # 81 x u16
TABLE_SOUND_DIRECTORY = 0x8009317C  # u32 base + 251 x u16
TABLE_ROOM_RANGES = 0x80093378      # 450 x 8 bytes
WIDGET_COUNT = 65
SECTOR_MARK_COUNT = 81
SOUND_BOUNDARY_COUNT = 251
SOUND_ASSET_COUNT = 250
ROOM_COUNT = 450
ROOM_TABLE_BYTES = ROOM_COUNT * 8  # 3600

# --- data image ranges (image-table range k is marks k .. k+1) ---------------

RANGE_RESIDENT_PACK = 2
RANGE_STARTUP_BLOB = 3
RANGE_OBJECT_TEXTURES = 4
RANGE_EFFECT_TEXTURES = 5
RANGE_SOUND_MEMORY = 6
RANGE_SOUND_TABLE = 7
RANGE_BG_TEXTURES = 9
RANGE_BG_TIM = 10
RANGE_HUD_TIM = 11
RANGE_BANK_ASSETS = 12
RANGE_PLAYER_TEXTURES = 13  # + bank - 10 for banks 10..14
RANGE_PLAYER_MODELS = 18    # + bank - 10
RANGE_STORY_DAY_FIRST = 23  # story-day model blocks 23..46, day textures 40..44, field resources 39
RANGE_STORY_DAY_LAST = 46
RANGE_ROOM_PAGE_BASE = 43   # the texture page of room type t is range t + 43
RANGE_TITLE = 70
RANGE_BOOT_DISPLAY = 71
RANGE_TRAVEL_MAP_TIMS = 72
RANGE_TRAVEL_MAP_SETS = (73, 74)
RANGE_TRAVEL_MAP_DATA = 75
# The travel-map scene's blocks: captions, paths and sound; night models; day
# models. They are the texture pages of room types 33 to 35 as well, which no
# room of ours uses.
RANGE_TRAVEL_MAP_TEXTURES = 76
RANGE_TRAVEL_MAP_NIGHT = 77
RANGE_TRAVEL_MAP_DAY = 78
RANGE_COUNT = SECTOR_MARK_COUNT - 1

# Limits the engine puts on the resident ranges.
RESIDENT_PACK_BYTES = 32772        # at most 16 sectors are read into it
STARTUP_BLOB_BYTES = 68176         # the range must hold at least this (34 sectors)
SOUND_TABLE_BYTES = 5120           # the range must hold at least this
STARTUP_TABLE_KEYS = (0x57D40D84, 0x57D41D84)
BATTLE_SOUND_KEYS = (1105, 1106)
BANK_ASSET_KEYS = (0xC4B5BA04, 0xCAAD0704, 0x5EAF6804)  # model header, animation frames, track data
FONT_IMAGE_CHAIN_KEY = 0xABADC06C
TRAVEL_MAP_SET_TIMS = 262
TRAVEL_MAP_BASE_TIMS = 3

# Sound assets that carry a one-sector instrument bank: bank 1 of every
# room's stream reload and bank 204 of the travel map, plus the first few.
SOUND_ASSETS_WITH_DATA = (0, 1, 2, 3, 204)

# --- data block frame --------------------------------------------------------

DIRECTORY_OFFSET = 8
DIRECTORY_BYTES = 52
DIR_ENTITY_BANK = 1
DIR_ROOM_TYPE = 3
DIR_SCRIPTS = 4
DIR_KEYED = 8
DIR_BANK_ROOTS = 12
DIR_BANK_ROWS = 16
DIR_TASK_BLOCK = 20
DIR_TASK_DATA = 24
DIR_TASK_AUX = 28
DIR_TASK_SLOTS = 32
DIR_STREAMS = 36
DIR_TIMS = 40
DIR_SAMPLES = 44
DIR_TRACKS = 48


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def s16(v):
    return struct.pack("<h", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def s32(v):
    return struct.pack("<i", v)


def pad(data, align=SECTOR):
    """`data` padded with zeros to a whole number of `align` bytes (at least one unit)."""
    padded = max(len(data), 1)
    padded += -padded % align
    return bytes(data) + bytes(padded - len(data))


def sectors_of(data):
    return (len(data) + SECTOR - 1) // SECTOR


def list_word(count, offset):
    """A directory list: count << 22 | offset (offsets below 4 MiB; 0 is an empty list)."""
    if count == 0:
        return 0
    assert count < 1024 and offset < (1 << 22)
    return count << 22 | offset


def record12(source, size=0, flags=0, slot=0, tail=0):
    """12-byte record: size (bytes 0-2), flags, 24-bit source offset, slot byte, one union word."""
    return u32(size & 0xFFFFFF | flags << 24) + u32(source & 0xFFFFFF | slot << 24) + u32(tail)


def keyed_record(source, size, key):
    """Record of the u32-keyed list (key at bytes 8-11)."""
    return record12(source, size=size, tail=key)


def sample_record(source, size, key, flags=0, slot=0):
    """Record of the `samples` list: u16 key at bytes 10-11."""
    return record12(source, size=size, flags=flags, slot=slot, tail=(key & 0xFFFF) << 16)


def track_record(source, size, bank, key):
    """Record of the `tracks` list: size, sequence offset, instrument bank (sound asset), key."""
    return u32(size & 0xFFFFFF) + u32(source & 0xFFFFFF) + u16(bank) + u16(key)


def class_record(slot, address):
    """Record of the class directory: the class slot (byte 7) and the console
    address of the class table (bytes 8-11); nothing of the block is named."""
    return record12(0, slot=slot, tail=address)


def row_record(source, slot, group):
    """Record of the `bankRows` list: entry [group][slot]."""
    return record12(source, slot=slot, tail=group << 24)


class DataBlock:
    """A block in the engine's data frame: word 1 = directory offset, the
    52-byte directory, then payloads and record lists (4-byte aligned, every
    offset inside the block)."""

    def __init__(self, entity_bank=0, room_type=0):
        self.body = bytearray(DIRECTORY_OFFSET + DIRECTORY_BYTES)
        self.body[4:8] = u32(DIRECTORY_OFFSET)
        self.body[DIRECTORY_OFFSET + DIR_ENTITY_BANK] = entity_bank
        self.body[DIRECTORY_OFFSET + DIR_ROOM_TYPE] = room_type

    def append(self, data, align=4):
        self.body += bytes(-len(self.body) % align)
        offset = len(self.body)
        self.body += data
        return offset

    def set_list(self, directory_byte, records):
        offset = self.append(b"".join(records)) if records else 0
        at = DIRECTORY_OFFSET + directory_byte
        self.body[at:at + 4] = u32(list_word(len(records), offset))
        return offset

    def bytes(self, minimum=0):
        data = bytearray(self.body)
        data += bytes(max(0, minimum - len(data)))
        data[0:4] = u32(len(data))  # word 0 is not read; the block's length helps a reader by eye
        return bytes(data)


# --- pictures -------------------------------------------------------------------


def pixels(seed, count):
    """`count` 15-bit pixels, a pattern of its own per seed (so uploads can be told apart)."""
    return b"".join(u16((seed * 0x0F1 + i * 7) & 0x7FFF | 0x8000 * (i & 1)) for i in range(count))


def packed_rectangle(x, y, width):
    """Image-record rectangle: width bits 0-9, x bits 10-20, y bits 21-31."""
    assert 0 < width < 1024 and 0 <= x < 1024 and 0 <= y < 512
    return width | x << 10 | y << 21


def image_record(pixel_offset, x, y, width, height, clut_offset=0, clut=None, image_type=0):
    """20-byte image record. `pixel_offset` counts from the block base; the
    second image (a palette) from the first image's pixels. Height 256 is stored as 0."""
    record = u32(image_type << 24) + u32(pixel_offset & 0xFFFFFF | (height & 0xFF) << 24)
    record += u32(packed_rectangle(x, y, width))
    if clut is None:
        return record + u32(0) + u32(0)
    cx, cy, cw, ch = clut
    return record + u32(clut_offset & 0xFFFFFF | ch << 24) + u32(packed_rectangle(cx, cy, cw))


def add_image(block, seed, x, y, width=16, height=16, clut_at=None):
    """Adds one picture (and a 16-entry palette at `clut_at`) to `block`; returns its record."""
    image = block.append(pixels(seed, width * height))
    if clut_at is None:
        return image_record(image, x, y, width, height)
    clut = block.append(pixels(seed + 1, 16))
    return image_record(image, x, y, width, height, clut - image, (clut_at[0], clut_at[1], 16, 1))


TIM_MAGIC = 0x10
TIM_HAS_CLUT = 0x8
TIM_MODE_4BIT = 0x0
TIM_MODE_8BIT = 0x1
TIM_MODE_16BIT = 0x2


def tim_block(x, y, width, height, data):
    """TIM block: length including its 12-byte header, then the rectangle, then the pixels."""
    assert len(data) == width * height * 2
    return u32(12 + len(data)) + u16(x) + u16(y) + u16(width) + u16(height) + data


def tim(seed, x, y, width, height, clut_at=None):
    """A TIM file the room page loader accepts: magic 16, flags only 0x1/0x2/0x8,
    rectangles inside video memory, blocks long enough for their pixels."""
    if clut_at is None:
        return u32(TIM_MAGIC) + u32(TIM_MODE_16BIT) + tim_block(x, y, width, height, pixels(seed, width * height))
    clut = tim_block(clut_at[0], clut_at[1], 16, 1, pixels(seed + 1, 16))
    return (u32(TIM_MAGIC) + u32(TIM_HAS_CLUT | TIM_MODE_4BIT) + clut
            + tim_block(x, y, width, height, pixels(seed, width * height)))


def tim_table(tims):
    """Offset table: u32 offsets counted from the table's start, then the TIMs."""
    table = bytearray()
    offset = 4 * len(tims)
    body = bytearray()
    for t in tims:
        table += u32(offset + len(body))
        body += t
        body += bytes(-len(body) % 4)
    return bytes(table + body)


def resource_slot(k):
    """Video-memory spots of range k's picture and palette (away from the display area)."""
    return (512 + (k % 32) * 16, 256 + (k // 32) * 16), ((k // 32) * 16, 480 + k % 32)


# --- ranges of the data image ------------------------------------------------------


def generic_block(k):
    """The data block every bank, field-resource, story-day and scene range
    uses: one picture with its palette, one model bank root and one bank row
    (the model formats belong to the renderer; zeros here)."""
    block = DataBlock()
    image_at, clut_at = resource_slot(k)
    block.set_list(DIR_TIMS, [add_image(block, k, image_at[0], image_at[1], clut_at=clut_at)])
    root = block.append(bytes(64))
    row = block.append(bytes(64))
    block.set_list(DIR_BANK_ROOTS, [record12(root, size=64)])
    block.set_list(DIR_BANK_ROWS, [row_record(row, slot=0, group=0)])
    return block.bytes()


# The player's stand, walk and run actions (the field's movement starts them),
# and the battle's: idle 4, aiming 6, 8, 10 and their shots 7, 9, 11, the
# equipment-change pose 13, down 19 and the victory pose 20, whose frame 10
# the victory waits for.
PLAYER_ACTION_ROWS = (4, 6, 7, 8, 9, 10, 11, 13, 19, 20, 21, 22, 23)
PLAYER_ACTION_FRAMES = 8
PLAYER_LONG_ACTION_FRAMES = {20: 12}


def player_model_block(k):
    """A player bank's model block: the generic block's picture and model root,
    and an animation row for each action of PLAYER_ACTION_ROWS (byte 2 of a row
    is its frame count; the pose data belongs to the renderer)."""
    block = DataBlock()
    image_at, clut_at = resource_slot(k)
    block.set_list(DIR_TIMS, [add_image(block, k, image_at[0], image_at[1], clut_at=clut_at)])
    root = block.append(bytes(64))
    rows = []
    for action in PLAYER_ACTION_ROWS:
        sequence = bytearray(64)
        sequence[0], sequence[2] = action, PLAYER_LONG_ACTION_FRAMES.get(action, PLAYER_ACTION_FRAMES)
        rows.append(row_record(block.append(bytes(sequence)), slot=action, group=0))
    block.set_list(DIR_BANK_ROOTS, [record12(root, size=64)])
    block.set_list(DIR_BANK_ROWS, rows)
    return block.bytes()


def resident_pack():
    """16 sectors: the resident data pack written from resident.py's tables."""
    data = resident.pack()
    assert len(data) <= RESIDENT_PACK_BYTES
    return data


def keyed_entries(block, directory_byte, make_record, keys, size):
    """One zeroed entry of `size` bytes per key, listed at `directory_byte` (the entries' formats belong to their readers)."""
    block.set_list(directory_byte, [make_record(block.append(bytes(size)), size, key) for key in keys])


def startup_blob():
    """Exactly 68176 bytes (the engine copies no more): a data block whose
    u32-keyed list holds the two start-up tables, the effect images (64 x 256
    words each, uploaded whole), and the six effect models."""
    assert STARTUP_TABLE_KEYS == effects.IMAGE_KEYS
    block = DataBlock()
    records = [keyed_record(block.append(effects.image(seed)), effects.IMAGE_BYTES, key)
               for seed, key in enumerate(STARTUP_TABLE_KEYS)]
    records += [keyed_record(block.append(data), len(data), key) for key, data in effects.MODELS]
    block.set_list(DIR_KEYED, records)
    data = block.bytes(minimum=STARTUP_BLOB_BYTES)
    assert len(data) == STARTUP_BLOB_BYTES, "the start-up blob outgrew the %d bytes the engine reads" % len(data)
    return data


# --- sound: the driver's instrument banks and effect blocks --------------------

# Looping sines every bank draws on: 441 Hz (100 samples a period, 7 periods
# in 25 blocks) and 1102.5 Hz (40 samples a period, 7 periods in 10 blocks).
# With the pitch register 0x1000 at note 72 they play at those frequencies.
SINE_441 = orka.sine_sample(441, 700)
SINE_1102 = orka.sine_sample(1102.5, 280)
# The resident bank: slots 0 to 31, uploaded to its own address just above
# the driver's silent sample; even slots play the 441 Hz sine, odd ones the
# 1102.5 Hz sine.
RESIDENT_BANK_ADDRESS = 0x1040
RESIDENT_SLOTS = 32
# The one-sector banks of the sound assets that carry data: one instrument
# each, the 1102.5 Hz sine, at an address and slot of their own between the
# stream banks and the reverb work area.
ASSET_BANK_ADDRESS = 0x6C000
ASSET_BANK_SPACING = 0x400
ASSET_BANK_FIRST_SLOT = 192


def sound_memory_image():
    """The resident instrument bank (range 6): slots 0 to 31 at their own address."""
    instruments = [orka.Instrument(SINE_441 if slot % 2 == 0 else SINE_1102) for slot in range(RESIDENT_SLOTS)]
    return orka.bank(RESIDENT_BANK_ADDRESS, 0, instruments)


def battle_sound_effects():
    """The effect blocks of the two battle sounds: a short 1102.5 Hz blip,
    and a two-part chord of both sines."""
    return {
        BATTLE_SOUND_KEYS[0]: orka.effect("inst #1 oct #6 c/4 end"),
        BATTLE_SOUND_KEYS[1]: orka.effect("inst #0 oct #6 c/4 end", "inst #1 oct #5 e/4 end"),
    }


def resident_sound_table():
    """At least 5120 bytes: a data block whose `samples` list holds the two battle sounds (each at least 8 bytes)."""
    block = DataBlock()
    effects = battle_sound_effects()
    block.set_list(DIR_SAMPLES, [sample_record(block.append(effects[key]), len(effects[key]), key)
                                 for key in BATTLE_SOUND_KEYS])
    data = block.bytes(minimum=SOUND_TABLE_BYTES)
    assert len(data) <= SOUND_TABLE_BYTES
    return data


# The dialogue font's pages in video memory: (texture x, y), (palette x, y).
# The textboxes draw the game's letters from page 0, the 4-bit font picture
# (dialogue_font.py) that the field resources load as their TIM, and the
# choice cursor from page 3; pages 1 and 2 (4-bit textures of the font's
# image chain) and page 3 lie in a part of video memory the rooms leave alone.
DIALOGUE_FONT_PAGES = ((dialogue_font.IMAGE_AT, dialogue_font.CLUT_AT), ((832, 0), (768, 501)),
                       ((896, 0), (768, 502)), ((768, 480), (768, 503)))
# Pages 1 and 2 of the image chain hold 21 x 4 cells of 12 x 12 texels each.
FONT_CELLS_ACROSS, FONT_CELL_ROWS, FONT_CELL = 21, 4, 12
# The choice cursor: 24 x 12 texels at u 112 and v = page 3's y within its
# texture page.
CURSOR_U, CURSOR_SIZE = 112, (24, 12)


def font_texel(page, cell, i, j):
    """Texel (i, j) of a cell of chain page 1 or 2: a shape and shading of
    the cell's own, 0 (transparent) around it, so a letter drawn from the
    wrong cell shows. The shapes keep to the cell's left part, as narrow as
    most letters' advance."""
    if not (1 <= i <= 6 and 1 <= j <= 10) or (i * 3 + j * 5 + cell) % (4 + cell % 5) == 0:
        return 0
    return 1 + (cell * 7 + page * 5 + i + 2 * j) % 15


def cursor_texel(i, j):
    """A right-pointing arrow head, 0 around it."""
    width, height = CURSOR_SIZE
    if abs(2 * j - (height - 1)) > height - 1 - i // 2 or i >= width - 2:
        return 0
    return 1 + (i + j) % 15


def font_clut(page):
    """Page `page`'s 16 colours: entry 0 transparent, then a ramp of the page's own."""
    return [0] + [(e * 2 + page * 3) % 32 | (31 - e - page * 2) % 32 << 5 | (e + page * 7) % 32 << 10 or 0x0421
                  for e in range(1, 16)]


def pack_4bit(texels, width):
    """Rows of 4-bit texels (width a multiple of 4) as 16-bit pixels, the first texel in the low nibble."""
    words = []
    for row in texels:
        assert len(row) == width
        for k in range(0, width, 4):
            words.append(row[k] | row[k + 1] << 4 | row[k + 2] << 8 | row[k + 3] << 12)
    return b"".join(u16(w) for w in words)


def font_images():
    """[(x, y, width, height, 16-bit pixels)]: the glyphs of pages 1 and 2,
    the cursor on page 3 and those three pages' palettes (page 0 comes as
    the field resources' TIM, dialogue_font_tim)."""
    images = []
    width, height = FONT_CELLS_ACROSS * FONT_CELL, FONT_CELL_ROWS * FONT_CELL
    for page in (1, 2):
        (x, y), _ = DIALOGUE_FONT_PAGES[page]
        rows = [[font_texel(page, (v // FONT_CELL) * FONT_CELLS_ACROSS + u // FONT_CELL, u % FONT_CELL, v % FONT_CELL)
                 for u in range(width)] for v in range(height)]
        images.append((x, y, width // 4, height, pack_4bit(rows, width)))
    (x, y), _ = DIALOGUE_FONT_PAGES[3]
    w, h = CURSOR_SIZE
    images.append((x + CURSOR_U // 4, y, w // 4, h, pack_4bit([[cursor_texel(i, j) for i in range(w)]
                                                                for j in range(h)], w)))
    for page, (_, (px, py)) in enumerate(DIALOGUE_FONT_PAGES[1:], 1):
        images.append((px, py, 16, 1, b"".join(u16(c) for c in font_clut(page))))
    return images


def font_image_chain(block, seed):
    """Chain of {u32 length, rectangle, pixels} records under the font key;
    each next record starts length (rounded down to 4) further; length 0 ends
    it. Two small images of the block's own, then the dialogue font. Returns
    the chain's offset and length."""
    chain = bytearray()
    images = [(960, 496 + i, 16, 1, pixels(seed + i, 16)) for i in range(2)] + font_images()
    for x, y, w, h, data in images:
        data += bytes(-len(data) % 4)  # the next record starts on a 4-byte boundary
        chain += u32(12 + len(data)) + s16(x) + s16(y) + s16(w) + s16(h) + data
    chain += u32(0)
    return block.append(bytes(chain)), len(chain)


def dialogue_font_picture():
    """[(x, y, width, height, 16-bit pixels)] of the dialogue font picture:
    its 16 colours at page 0's palette place, then its 256 x 256 4-bit
    pixels (64 x 256 units) at page 0."""
    (x, y), (px, py) = DIALOGUE_FONT_PAGES[0]
    size = dialogue_font.PAGE_SIZE
    clut = b"".join(u16(c) for c in dialogue_font.CLUT)
    # The palette lies inside the picture's rectangle, in a row below the
    # last cells: the picture carries it there too, so that video memory
    # holds both whichever of the two is uploaded last.
    image = bytearray(pack_4bit(dialogue_font.page_texels(), size))
    row = size // 2
    at = (py - y) * row + (px - x) * 2
    assert 0 <= (py - y) < size and (px - x) * 2 + len(clut) <= row and not any(image[at:at + len(clut)])
    image[at:at + len(clut)] = clut
    return [(px, py, 16, 1, clut), (x, y, size // 4, size, bytes(image))]


def dialogue_font_tim():
    """The dialogue font picture as the 4-bit TIM the field resources load."""
    clut, image = dialogue_font_picture()
    return u32(TIM_MAGIC) + u32(TIM_HAS_CLUT | TIM_MODE_4BIT) + tim_block(*clut) + tim_block(*image)


def bg_texture_blob(k):
    block = DataBlock()
    image_at, clut_at = resource_slot(k)
    block.set_list(DIR_TIMS, [add_image(block, k, image_at[0], image_at[1], clut_at=clut_at)])
    chain, length = font_image_chain(block, k)
    block.set_list(DIR_KEYED, [keyed_record(chain, length, FONT_IMAGE_CHAIN_KEY)])
    return block.bytes()


# Actor ground shadows are drawn from an 8-bit page at (704, 0) through the
# colour table at (256, 456). The demo has no shadow art: its shadows are to
# stay invisible, which an all-zero (transparent) table gives whatever texels
# lie under the blot's spot. The title draws its picture over row 456 and
# leaves it there, so the table comes with the object textures, which the
# field resources upload again once the title is over, before any room.
SHADOW_CLUT_AT = (256, 456)
SHADOW_CLUT_ENTRIES = 256


def object_texture_block(k):
    """The field's object textures: the generic block's picture and model
    records, and the actors' blank shadow colour table."""
    block = DataBlock()
    image_at, clut_at = resource_slot(k)
    shadow_clut = block.append(bytes(2 * SHADOW_CLUT_ENTRIES))
    block.set_list(DIR_TIMS, [add_image(block, k, image_at[0], image_at[1], clut_at=clut_at),
                              image_record(shadow_clut, SHADOW_CLUT_AT[0], SHADOW_CLUT_AT[1], SHADOW_CLUT_ENTRIES, 1)])
    root = block.append(bytes(64))
    row = block.append(bytes(64))
    block.set_list(DIR_BANK_ROOTS, [record12(root, size=64)])
    block.set_list(DIR_BANK_ROWS, [row_record(row, slot=0, group=0)])
    return block.bytes()


def bank_asset_block():
    """The field's model header, animation frames and track data, found by key."""
    block = DataBlock()
    keyed_entries(block, DIR_KEYED, keyed_record, BANK_ASSET_KEYS, 64)
    return block.bytes()


def single_tim(k):
    image_at, clut_at = resource_slot(k)
    return tim(k, image_at[0], image_at[1], 16, 16, clut_at=clut_at)


# The boot display block: the console loaded it at this address, so a stored
# address A is block offset A - BOOT_BLOCK_ADDRESS.
BOOT_BLOCK_ADDRESS = 0x80120D00
BOOT_PATH_OFFSET = 4         # NUL within bytes 4..27
BOOT_PICTURES_OFFSET = 0x4EA4
BOOT_PICTURE_COUNT = 31
BOOT_LINES_OFFSET = 0x4F88
BOOT_LINE_COUNT = 744
BOOT_END_LINE_OFFSET = 0x5B28
BOOT_MARKER_OFFSET = 0x5B2C
BOOT_MARKER = 16
BOOT_TEXT_START = 0x1C       # line texts lie in 0x1C .. 0x22A4
BOOT_TEXT_END = 0x22A4
BOOT_PICTURE_MIN_ADDRESS = 0x8012E86C  # pictures lie above 0x8012E86B


def boot_display_block():
    """Credit lines as short NUL-terminated texts inside the text area, the
    end marker pointing at a byte 0xFF, the boot audio file's path, the font
    TIM at the marker (its magic is the marker 16; it ends where pictures may
    begin) and 31 pictures of the movie format after it (movies.py), their
    addresses rising."""
    import movies  # noqa: E402 (the movie and picture content, beside this module)
    text = bytearray()
    lines = []
    for i in range(BOOT_LINE_COUNT):
        lines.append(BOOT_TEXT_START + len(text))
        text += b"L%03d\0" % i
    end_line = BOOT_TEXT_START + len(text)
    text += b"\xff"
    assert BOOT_TEXT_START + len(text) < BOOT_TEXT_END
    font = movies.boot_font_tim()
    picture_base = BOOT_PICTURE_MIN_ADDRESS - BOOT_BLOCK_ADDRESS
    assert BOOT_MARKER_OFFSET + len(font) == picture_base
    block = bytearray(picture_base)
    path = movies.BOOT_AUDIO_PATH
    assert BOOT_PATH_OFFSET + len(path) < BOOT_TEXT_START
    block[BOOT_PATH_OFFSET:BOOT_PATH_OFFSET + len(path)] = path
    block[BOOT_TEXT_START:BOOT_TEXT_START + len(text)] = text
    for i, picture in enumerate(movies.boot_pictures()):
        block[BOOT_PICTURES_OFFSET + 4 * i:BOOT_PICTURES_OFFSET + 4 * i + 4] = u32(BOOT_BLOCK_ADDRESS + len(block))
        block += picture + b"\0" * (-len(picture) % 4)
    for i, offset in enumerate(lines):
        block[BOOT_LINES_OFFSET + 4 * i:BOOT_LINES_OFFSET + 4 * i + 4] = u32(BOOT_BLOCK_ADDRESS + offset)
    block[BOOT_END_LINE_OFFSET:BOOT_END_LINE_OFFSET + 4] = u32(BOOT_BLOCK_ADDRESS + end_line)
    block[BOOT_MARKER_OFFSET:BOOT_MARKER_OFFSET + len(font)] = font
    assert u32(BOOT_MARKER) == font[:4]
    return bytes(block)


def travel_map_tims(count, row):
    """`count` small 16-bit TIMs behind an offset table, two pixels each, in a row of video memory."""
    return tim_table([tim(row * 1000 + i, 512 + (i % 128) * 2, row + i // 128, 2, 1) for i in range(count)])


def range_contents(k):
    """The bytes of image-table range k (empty when the engine reads nothing there)."""
    if k == RANGE_RESIDENT_PACK:
        return resident_pack()
    if k == RANGE_STARTUP_BLOB:
        return startup_blob()
    if k == RANGE_SOUND_MEMORY:
        return sound_memory_image()
    if k == RANGE_SOUND_TABLE:
        return resident_sound_table()
    if k == RANGE_BG_TEXTURES:
        return bg_texture_blob(k)
    if k == RANGE_BG_TIM:
        return dialogue_font_tim()
    if k == RANGE_HUD_TIM:
        return hud.hud_tim()
    if k == RANGE_BANK_ASSETS:
        return bank_asset_block()
    if k == RANGE_TITLE:
        return title.title_block()
    if k == RANGE_OBJECT_TEXTURES:
        return object_texture_block(k)
    if k in (RANGE_EFFECT_TEXTURES, RANGE_TRAVEL_MAP_DATA):
        return generic_block(k)
    if RANGE_PLAYER_MODELS <= k < RANGE_PLAYER_MODELS + 5:
        return player_model_block(k)
    if RANGE_PLAYER_TEXTURES <= k <= RANGE_STORY_DAY_LAST:
        # Player bank textures and models, story-day models and day textures,
        # and field resource 39: all data blocks. Room types 0 to 3 would read
        # their page from 43..46, which the story-day blocks of the last
        # costume group hold here, so the tiny rooms use later types.
        return generic_block(k)
    if k == RANGE_ROOM_PAGE_BASE + BACKGROUND_ROOM_TYPE:
        return background_page_tim()
    if k == RANGE_TRAVEL_MAP_TEXTURES:
        return travelmap.texture_block()
    if k == RANGE_TRAVEL_MAP_NIGHT:
        return travelmap.night_block()
    if k == RANGE_TRAVEL_MAP_DAY:
        return travelmap.day_block()
    if RANGE_STORY_DAY_LAST < k < RANGE_TITLE or RANGE_TRAVEL_MAP_DAY < k < RANGE_COUNT:
        return single_tim(k)  # texture pages of room types 4 to 26 and 36
    if k == RANGE_BOOT_DISPLAY:
        return boot_display_block()
    if k == RANGE_TRAVEL_MAP_TIMS:
        return travel_map_tims(TRAVEL_MAP_BASE_TIMS, 470)
    if k in RANGE_TRAVEL_MAP_SETS:
        return travel_map_tims(TRAVEL_MAP_SET_TIMS, 472 + 4 * (k - RANGE_TRAVEL_MAP_SETS[0]))
    return b""


def sound_asset(i):
    """One sector of sound asset i: an instrument bank of one instrument that
    every upload takes (whole, chunked or as a stream bank), at an address
    and slot of the asset's own for the whole upload."""
    k = SOUND_ASSETS_WITH_DATA.index(i)
    return orka.bank(ASSET_BANK_ADDRESS + k * ASSET_BANK_SPACING, ASSET_BANK_FIRST_SLOT + k,
                     [orka.Instrument(SINE_1102)], pad_to=SECTOR)


# --- rooms ----------------------------------------------------------------------

SCRIPT_OP_WAIT = 2   # operand: frames; yields
SCRIPT_OP_JUMP = 0   # operand: offset in 16-bit units from the script base
SCRIPT_OP_GO_TO_SCENE = 49  # operand: scene code
SCRIPT_OP_FADE_TO_BLACK = 133  # operand: frames

# Scene codes: six characters of this alphabet, five bits each from bit 27
# down, under the fixed top bits of every code.
SCENE_CODE_ALPHABET = "0123456789abcdefghiklmnoprstuvwy"
SCENE_CODE_TOP = 0xA0000000


def scene_code(name):
    """The 32-bit code of a six-character scene name such as "m0431i"."""
    assert len(name) == 6
    code = SCENE_CODE_TOP
    for i, ch in enumerate(name):
        code |= SCENE_CODE_ALPHABET.index(ch) << (27 - 5 * i)
    return code


def room_scene_code(map_number):
    return scene_code("m%04di" % map_number)


SCRIPT_MODE_VARIABLE = 2  # operand mode: a word of the script variable bank


def var(index):
    """An operand naming word `index` of the script variable bank."""
    return (SCRIPT_MODE_VARIABLE, index)


def script_instruction(opcode, operands):
    """Header (opcode bits 0-12, operand count bits 13-16, modes of operands
    0-4 from bit 17), tail word (modes of operands 5-14), operands. An operand
    is a literal, or a (mode, value) pair."""
    assert opcode < 8192 and len(operands) < 16
    header, tail, words = opcode | len(operands) << 13, 0, []
    for k, operand in enumerate(operands):
        mode, value = operand if isinstance(operand, tuple) else (0, operand)
        if k < 5:
            header |= mode << (17 + 3 * k)
        else:
            tail |= mode << (3 * (k - 5))
        words.append(value & 0xFFFFFFFF)
    return u32(header) + u32(tail) + b"".join(u32(v) for v in words)


def idle_script():
    """Waits one frame and jumps back to its start, for ever."""
    return script_instruction(SCRIPT_OP_WAIT, [1]) + script_instruction(SCRIPT_OP_JUMP, [0])


def go_to_scene_script(frames, code, black=False):
    """Waits `frames` frames, then asks for scene `code` (with `black`, cutting
    the screen to black in that frame first, as a door does, so that the next
    room opens with its fade); idles if the scene change ever lets it run
    again."""
    head = script_instruction(SCRIPT_OP_WAIT, [frames])
    if black:
        head += script_instruction(SCRIPT_OP_FADE_TO_BLACK, [1])
    head += script_instruction(SCRIPT_OP_GO_TO_SCENE, [code])
    idle_at = len(head) // 2  # jump targets count 16-bit units
    return head + script_instruction(SCRIPT_OP_WAIT, [1]) + script_instruction(SCRIPT_OP_JUMP, [idle_at])


def task_block(scripts, spawns):
    """Word 0 = spawn list offset, word 1 = type count, then each type's script
    offset; every offset lies below the block's size. Spawn list: a count byte
    and (type id, sub id) pairs."""
    header = 8 + 4 * len(scripts)
    body = bytearray()
    offsets = []
    for script in scripts:
        offsets.append(header + len(body))
        body += script
    spawn_offset = header + len(body)
    body += u8(len(spawns)) + b"".join(u8(t) + u8(s) for t, s in spawns)
    body += bytes(-len(body) % 4)
    return u32(spawn_offset) + u32(len(scripts)) + b"".join(u32(o) for o in offsets) + bytes(body)


COLLISION_HEADER_BYTES = 40


def empty_collision():
    """A flat floor with no regions, triangles, planes or edges; the tables' offsets point past the header."""
    end = COLLISION_HEADER_BYTES
    return (u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + bytes(12)
            + u32(end) + u32(end) + u32(0) + u32(end))


class Room:
    """A tiny room: map number, the room type (its texture page is range type + 43),
    the player bank it wants, the scripts of its actor types and the actors it spawns."""

    def __init__(self, map_number, room_type, entity_bank=10, scripts=None, spawns=None):
        # The pages of types 33 to 35 are the travel map's blocks, not pictures.
        assert not RANGE_TRAVEL_MAP_TEXTURES <= room_type + RANGE_ROOM_PAGE_BASE <= RANGE_TRAVEL_MAP_DAY, room_type
        self.map_number = map_number
        self.room_type = room_type
        self.entity_bank = entity_bank
        self.scripts = scripts if scripts is not None else [idle_script()]
        self.spawns = spawns if spawns is not None else [(0, 0)]
        self.collision = None  # the floor block; None: a flat floor without triangles
        # Sound: the music tracks ((key, bank asset, sequence bytes)), the room
        # sound records ((key, effect block bytes)) and the sound assets the
        # room brings to the sound directory ({asset number: sectors}).
        self.tracks = []
        self.sounds = []
        self.sound_assets = {}
        # Modelled actor types: (type, model data, texture placement word,
        # {action: animation block}); the room's bank roots and rows.
        self.models = []
        # The room's background and camera views (geometry.py); by default one
        # all-zero view and no background.
        self.geometry = geometry.Geometry()
        # The message block of the room's dialogue (message.py), or None.
        self.messages = None
        # Pictures the room's first image block uploads besides its own:
        # (x, y, width in halfwords, height, 16-bit words row by row).
        self.images = []
        # The byte of the room block from which the task block may start
        # (0: right after the other payloads).
        self.task_block_from = 0
        # The class directory: (class slot, console address) pairs the room
        # loader resolves to native process classes; none by default.
        self.classes = []


# Room effect images are found by u32 key, from this key on in steps of 4;
# the effect-page query looks for one at x 832 (y 256: page 0).
EFFECT_IMAGE_KEY = 0x73DECD80
EFFECT_IMAGE_TYPE = 1


def room_effect_images(block, room):
    """One effect image record under the first effect key (pixels counted from the block base)."""
    image = block.append(pixels(room.map_number * 2 + 2, 16 * 16))
    record = block.append(image_record(image, 832, 256, 16, 16, image_type=EFFECT_IMAGE_TYPE))
    return [keyed_record(record, 20, EFFECT_IMAGE_KEY)]


# Actor type without a model bank that drives the demo rooms.
DRIVER_TYPE = 10
# Frames the driver waits in each room before it asks for the other one.
ROOM_STAY_FRAMES = 30


def ping_pong_room(map_number, room_type, other, leave_black=False):
    """A room whose single actor (a type without a model) waits
    ROOM_STAY_FRAMES frames and then goes to room `other` (`leave_black`:
    cutting to black as it goes)."""
    scripts = [idle_script()] * DRIVER_TYPE + [go_to_scene_script(ROOM_STAY_FRAMES, room_scene_code(other),
                                                                  black=leave_black)]
    return Room(map_number, room_type, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])


# --- a modelled actor -----------------------------------------------------------------

# The actor type of the demo's model (types 1-9 take their model from the
# room's bank roots) and the action its animation is bound to: a type other
# than the player's starts the lowest action that has a sequence.
MODEL_ACTOR_TYPE = 1
MODEL_ACTOR_ACTION = 0
MODEL_ACTOR_FRAMES = 4


def texture_placement(x, y, palette_row, init_count=2):
    """The texture word of a bank root record: texture page x (a multiple of
    64) in bits 12-15, y (a multiple of 128) in bits 16-17, palette row - 448
    in bits 18-25 and the count in bits 8-11."""
    assert x % 64 == 0 and 0 <= x < 1024 and y % 128 == 0 and 0 <= y < 512
    assert 448 <= palette_row < 448 + 256 and 0 <= init_count < 16
    return (x // 64) << 12 | (y // 128) << 16 | (palette_row - 448) << 18 | init_count << 8


def model_module():
    import model  # noqa: E402 (the model and animation writers, beside this module)
    return model


# The actor's pose, the same in every frame of its animation: the root moved a
# little and the second part turned a quarter turn about y (4096 = a whole
# turn; byte-encoded angles are multiples of 16).
MODEL_ACTOR_ROOT = (16, -8, 0)
MODEL_ACTOR_BONES = ((0, 0, 0), (0, 1024, 0))


def actor_model_desc():
    """A small two-part model (tools/mkdisc/model.py), opaque Gouraud
    primitives only (no texture needed): on the root part a quad and a
    triangle that faces away from the view; on the second part, which lies
    in its own y-z plane so that its quarter turn about y shows it from the
    front, 60 units nearer along z, a quad and a triangle over it. Each part
    has six vertices (whole triples for the projection and the lighting);
    the colour of a triple is that of its first vertex with a colour code
    (the second triple's first vertex has none). The root part owns a
    bound-point entry."""
    root = [(-96, -192, 0, 121), (96, -192, 0, 0), (-96, 0, 0, 57),
            (96, 0, 0, 122), (-96, -96, 0, 48), (96, -96, 0, 200)]
    side = [(0, -150, -56, 97), (0, -150, 56, 12), (0, -40, -56, 130),
            (0, -40, 56, 85), (0, -170, 0, 121), (0, -20, 80, 36)]
    grey = (128, 128, 128, 0x30)
    colours = [(200, 120, 60, 0x30), grey, grey,
               (0, 0, 0, 0), (60, 200, 120, 0x30), grey,
               (120, 80, 220, 0x30), grey, grey,
               (220, 200, 90, 0x30), grey, grey]
    return {
        "parts": [
            {"vertex_start": 0, "vertex_count": 6, "bound": (0, -96, 0, 140), "entry": 0},
            {"vertex_start": 6, "vertex_count": 6, "translation_z": -60, "bound": (0, -96, 0, 100)},
        ],
        "vertices": root + side,
        "colours": colours,
        "prims": [
            {"kind_class": 0x24, "corners": (0, 1, 2, 3)},
            {"kind_class": 0x1C, "corners": (4, 2, 5)},
            {"kind_class": 0x24, "corners": (6, 7, 8, 9)},
            {"kind_class": 0x1C, "corners": (10, 11, 8)},
        ],
        "section14": (0, -64, 0, 40),
        "origin": (0, -96, 0, 0),
        "commands": [0, -1, 1, -2],
        "anchor_y": 128,
        "anchor_matrix_index": 0,
        "textures": False,
    }


def actor_model():
    return model_module().build_model(actor_model_desc())


def actor_idle_animation():
    """MODEL_ACTOR_FRAMES frames, every one the pose MODEL_ACTOR_ROOT /
    MODEL_ACTOR_BONES: every channel is constant, so each frame draws the
    same picture."""
    frames = [{"root": MODEL_ACTOR_ROOT, "bones": [tuple(b) for b in MODEL_ACTOR_BONES]}
              for _ in range(MODEL_ACTOR_FRAMES)]
    return model_module().build_animation(frames, encoding="byte", hit=(0, -64, 0, 40))


# The view of the modelled room: the camera looks along +z, tilted down about
# x (cos 3849, sin 1401 over 4096), 800 units from the actor, which stands at
# the world origin; with the screen centre (160, 112) the model lies well
# inside the 320 x 224 picture. The room's background is that picture's
# size, so the camera's only place is its centre (160, 112), where the
# follow's screen offset is the screen centre whatever point it follows.
MODEL_ROOM_VIEW = geometry.View(h=420, rotation=((4096, 0, 0), (0, 3849, -1401), (0, 1401, 3849)),
                                translation=(0, 90, 800), width=320, height=224, bounds=(160, 160, 112, 112))


def with_model_actor(room):
    """`room` with the modelled actor, which idles, posed each frame by its
    animation, in front of the room's view."""
    room.spawns = room.spawns + [(MODEL_ACTOR_TYPE, 0)]
    room.models = [(MODEL_ACTOR_TYPE, actor_model(), texture_placement(640, 256, 460),
                    {MODEL_ACTOR_ACTION: actor_idle_animation()})]
    room.geometry = geometry.Geometry(views=[MODEL_ROOM_VIEW])
    return room


def modelled_ping_pong_room(map_number, room_type, other):
    """A ping-pong room with the modelled actor. It leaves cutting to black,
    so the next room opens with the room-start fade."""
    return with_model_actor(ping_pong_room(map_number, room_type, other, leave_black=True))


# --- the contact room -------------------------------------------------------------

SCRIPT_OP_SET_VECTOR = 11     # selector, x, y, z (selector 0: position)
SCRIPT_OP_EXPRESSION = 9      # operator, destination, left, right
SCRIPT_OP_ADD = 0             # expression operator: left + right
SCRIPT_OP_SET_ENTRY = 20      # which (1: contact entry), offset
SCRIPT_OP_TAKE_CONTACTS = 120  # clears "no actor contacts"
SCRIPT_OP_WALK = 68           # x, z, turn (16.16; turn 0 keeps the facing)
SCRIPT_OP_BRANCH_UNLESS = 29  # a, b, offset: jumps when b differs from a

# The two walkers of the contact room and the driver that watches them.
CONTACT_WALKER_TYPES = (11, 12)
CONTACT_DRIVER_TYPE = DRIVER_TYPE
# Each walker starts this many units from the meeting point (0, 0), on
# either side of it on the x axis; walkers without a model walk 5 units a
# frame.
CONTACT_START_DISTANCE = 100
# The variable each contact thread adds 1 to; the driver leaves the room once
# it reads 2.
CONTACT_COUNT_VARIABLE = 300
CONTACT_ROOM, CONTACT_EXIT_ROOM = 431, 430


def assemble(lines):
    """Instructions (opcode, operands) with labels: a string line is a label and
    a string operand is that label's offset in 16-bit units from the script's
    start, which is what jump targets count from."""
    labels, at, placed = {}, 0, []
    for line in lines:
        if isinstance(line, str):
            labels[line] = at
            continue
        placed.append((at, line))
        at += (8 + 4 * len(line[1])) // 2
    code = b""
    for _, (opcode, operands) in placed:
        code += script_instruction(opcode, [labels[o] if isinstance(o, str) else o for o in operands])
    return code


def contact_walker_script(start_x):
    """Stands at (start_x, 0, 0), takes part in actor contacts, names its
    contact entry and walks to (0, 0) without turning; its contact thread adds
    1 to the count and then idles."""
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, start_x << 16, 0, 0]),
        (SCRIPT_OP_TAKE_CONTACTS, []),
        (SCRIPT_OP_SET_ENTRY, [1, "contact"]),
        (SCRIPT_OP_WALK, [0, 0, 0]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "contact",
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(CONTACT_COUNT_VARIABLE), var(CONTACT_COUNT_VARIABLE), 1]),
        "touched", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["touched"]),
    ])


def contact_driver_script(exit_code):
    """Clears the count, then every frame reads it; at 2 it asks for the exit room."""
    return assemble([
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(CONTACT_COUNT_VARIABLE), 0, 0]),
        "watch", (SCRIPT_OP_BRANCH_UNLESS, [var(CONTACT_COUNT_VARIABLE), 2, "later"]),
        (SCRIPT_OP_GO_TO_SCENE, [exit_code]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "later", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["watch"]),
    ])


def contact_room():
    """Two walkers without a model meet at one point; each one's contact thread
    counts the meeting, and the driver then sends the game to the exit room.
    The driver is spawned first, so it runs after the walkers in a frame."""
    scripts = [idle_script()] * CONTACT_DRIVER_TYPE + [contact_driver_script(room_scene_code(CONTACT_EXIT_ROOM))]
    scripts += [contact_walker_script(-CONTACT_START_DISTANCE), contact_walker_script(CONTACT_START_DISTANCE)]
    spawns = [(CONTACT_DRIVER_TYPE, 0)] + [(t, 0) for t in CONTACT_WALKER_TYPES]
    return Room(CONTACT_ROOM, 4, scripts=scripts, spawns=spawns)


# --- the corridor room -------------------------------------------------------------

SCRIPT_OP_JUMP_IF_ZERO = 5      # value, offset
SCRIPT_OP_SET_RADIUS = 62       # hit-cylinder radius = operand >> 16
SCRIPT_OP_DOOR_TEST = 21        # eight 16.16 corners, result: the running actor inside
SCRIPT_OP_BLOCK_TRIANGLE = 128  # marks a floor triangle blocked

# The player walks up a corridor (Up held) from its start, meets the slanted
# end wall and slides along it to the right, into the door area in the
# corridor's upper right corner.
CORRIDOR_LENGTH = 1024
CORRIDOR_SEGMENT = 256
CORRIDOR_WIDTH = 192
CORRIDOR_SLANT = 96
PLAYER_RADIUS = 62
# The door: x from 20 to the right wall, z from 900 past the wall's top.
CORRIDOR_DOOR = ((20, 900), (96, 900), (96, 1200), (20, 1200))
CORRIDOR_DOOR_VARIABLE = 301
CORRIDOR_ROOM, CORRIDOR_EXIT_ROOM = 431, 430


def corridor_collision():
    """The corridor's floor block and geometry (tools/mkdisc/collision.py)."""
    import collision  # noqa: E402 (the floor generator, beside this module)
    return collision.corridor_room(length=CORRIDOR_LENGTH, width=CORRIDOR_WIDTH, slant=CORRIDOR_SLANT,
                                   segment=CORRIDOR_SEGMENT)


def triangle_with_edge(block, a, b):
    """Index of the flat block's triangle that has the edge a-b and lies above
    it (its third corner at a larger z)."""
    count = int.from_bytes(block[4:6], "little")
    vertices = int.from_bytes(block[24:28], "little")
    triangles = int.from_bytes(block[28:32], "little")

    def vertex(i):
        at = vertices + 4 * i
        return (int.from_bytes(block[at:at + 2], "little", signed=True),
                int.from_bytes(block[at + 2:at + 4], "little", signed=True))
    for t in range(count):
        at = triangles + 22 * t + 2
        corners = [vertex(int.from_bytes(block[at + 2 * k:at + 2 * k + 2], "little")) for k in range(3)]
        if a in corners and b in corners:
            third = [c for c in corners if c not in (a, b)][0]
            if third[1] > a[1]:
                return t
    raise ValueError("no triangle above the edge %r-%r" % (a, b))


def corridor_middle_triangle(block):
    """The triangle just above the corridor's middle cross edge: blocked, it
    closes the corridor."""
    z = CORRIDOR_LENGTH // 2
    return triangle_with_edge(block, (-CORRIDOR_WIDTH // 2, z), (CORRIDOR_WIDTH // 2, z))


def corridor_player_script(start, blocked_triangle=None):
    """The player: radius 62, stands at the corridor's start, optionally blocks a
    triangle, and every frame tests itself against the door; inside, it asks
    for the exit room."""
    door = [v << 16 for corner in CORRIDOR_DOOR for v in corner]
    lines = [
        (SCRIPT_OP_SET_RADIUS, [PLAYER_RADIUS << 16]),
        (SCRIPT_OP_SET_VECTOR, [0, start[0] << 16, 0, start[1] << 16]),
    ]
    if blocked_triangle is not None:
        lines.append((SCRIPT_OP_BLOCK_TRIANGLE, [blocked_triangle]))
    lines += [
        "watch", (SCRIPT_OP_DOOR_TEST, door + [var(CORRIDOR_DOOR_VARIABLE)]),
        (SCRIPT_OP_JUMP_IF_ZERO, [var(CORRIDOR_DOOR_VARIABLE), "later"]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(CORRIDOR_EXIT_ROOM)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "later", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["watch"]),
    ]
    return assemble(lines)


def corridor_room(blocked=False):
    """The player alone in the corridor, on the floor block of the generator."""
    block, floor = corridor_collision()
    middle = corridor_middle_triangle(block) if blocked else None
    room = Room(CORRIDOR_ROOM, 4, scripts=[corridor_player_script(floor["start"], middle)], spawns=[(0, 0)])
    room.collision = block
    return room


def idle_room(map_number, room_type):
    """A room where nothing happens: the game stays in it."""
    return Room(map_number, room_type, scripts=[idle_script()] * (DRIVER_TYPE + 1), spawns=[(DRIVER_TYPE, 0)])


# --- the sound room ----------------------------------------------------------------

SCRIPT_OP_SOUND = 234          # sub-command, four inputs, output
SOUND_SETTINGS = 350           # near distance, far volume, far distance, near volume
SOUND_EFFECT_AT_ACTOR = 351    # room sound record key
SOUND_ROOM_EFFECT = 300        # room sound record key, tag, pan, volume
SOUND_START_TRACK = 200        # track key, no-wait flag
SOUND_ROOM = 431
SOUND_ROOM_TYPE = 4
SOUND_TRACK_KEY = 7
SOUND_BANK_ASSET = 20          # the track's instrument bank in the sound directory
SOUND_BANK_SECTORS = 100
SOUND_EFFECT_KEY = 501         # the positional effect: a block without parts, heard nowhere
SOUND_PANNED_EFFECT_KEY = 502  # the room effect at a fixed pan
# The positional settings the script makes (not the room-start defaults 256,
# 48, 2048, 127) and where the actor stands when it plays the effect.
SOUND_NEAR, SOUND_FAR_VOLUME, SOUND_FAR, SOUND_NEAR_VOLUME = 300, 20, 1500, 110
SOUND_ACTOR_POSITION = (-200, 0, 700)
# The room effect: hard left (pan byte 64) at full volume, one note of the
# resident 1102.5 Hz sine (slot 1) of length index 1 (96 effect steps).
SOUND_EFFECT_PAN, SOUND_EFFECT_VOLUME = 64, 127
SOUND_EFFECT_SLOT = 1
SOUND_EFFECT_CODE = "inst #%d oct #6 c/1 end" % SOUND_EFFECT_SLOT
# The music: song 1, one track of the bank's first instrument (slot 32 of the
# lower music area, the 441 Hz sine) at note 72, hard right (pan byte 64 + 127
# = 191), a note of 192 steps tied to another.
SOUND_SONG = 1
SOUND_TRACK_CODE = "inst #32 oct #6 pan #127 c/0 ~/0 end"
# Script variables the sub-commands' outputs go to.
SOUND_EFFECT_RESULT_VARIABLE = 302
SOUND_TRACK_RESULT_VARIABLE = 303
SOUND_PANNED_EFFECT_RESULT_VARIABLE = 304


def sound_bank_asset(sectors=SOUND_BANK_SECTORS):
    """The track's music instrument bank: slots 32 (the 441 Hz sine) and 33
    (the 1102.5 Hz sine) wherever the chunked upload puts it, padded with
    zeros to `sectors` sectors, which the disc reader reads in full."""
    instruments = [orka.Instrument(SINE_441), orka.Instrument(SINE_1102)]
    return orka.bank(0x8000, 32, instruments, pad_to=sectors * SECTOR)


def sound_sequence(song=SOUND_SONG):
    """The music sequence block of the room's track."""
    return orka.sequence(song, {0: SOUND_TRACK_CODE})


def sound_effect_block():
    """The positional effect: a block whose two parts are absent, so it starts
    nothing and still gets its handle."""
    return orka.effect()


def sound_panned_effect_block():
    return orka.effect(SOUND_EFFECT_CODE)


def sound_driver_script():
    """Stands at SOUND_ACTOR_POSITION, sets the positional settings, plays the
    positional effect at itself and the room effect hard left, starts the
    music track (waiting for its bank), then idles."""
    x, y, z = SOUND_ACTOR_POSITION
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
        (SCRIPT_OP_SOUND, [SOUND_SETTINGS, SOUND_NEAR, SOUND_FAR_VOLUME, SOUND_FAR, SOUND_NEAR_VOLUME, var(0)]),
        (SCRIPT_OP_SOUND, [SOUND_EFFECT_AT_ACTOR, SOUND_EFFECT_KEY, 0, 0, 0, var(SOUND_EFFECT_RESULT_VARIABLE)]),
        (SCRIPT_OP_SOUND, [SOUND_ROOM_EFFECT, SOUND_PANNED_EFFECT_KEY, 0, SOUND_EFFECT_PAN, SOUND_EFFECT_VOLUME,
                           var(SOUND_PANNED_EFFECT_RESULT_VARIABLE)]),
        (SCRIPT_OP_SOUND, [SOUND_START_TRACK, SOUND_TRACK_KEY, 0, 0, 0, var(SOUND_TRACK_RESULT_VARIABLE)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def sound_room():
    """A room whose one actor (a type without a model) plays a positional room
    effect and a room effect at a fixed pan and starts a disc music track in
    its first frame."""
    scripts = [idle_script()] * DRIVER_TYPE + [sound_driver_script()]
    room = Room(SOUND_ROOM, SOUND_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])
    room.tracks = [(SOUND_TRACK_KEY, SOUND_BANK_ASSET, sound_sequence())]
    room.sounds = [(SOUND_EFFECT_KEY, sound_effect_block()), (SOUND_PANNED_EFFECT_KEY, sound_panned_effect_block())]
    room.sound_assets = {SOUND_BANK_ASSET: SOUND_BANK_SECTORS}
    return room


# --- the background room -------------------------------------------------------------

# Room 430 of the demo shows a pre-rendered background (geometry.py): a
# static layer of 8-bit tiles, a wrapping cloud layer that scrolls by itself,
# a parallax band, three layers a group animation shows in turn, and a layer
# of the room's second view (never drawn in the first). Its driver starts the
# animation, scrolls the camera after the room-start fade, hides the clouds
# for a while and places the band, and leaves at the ping-pong rooms' frame.
BACKGROUND_ROOM, BACKGROUND_EXIT_ROOM = 430, 431
BACKGROUND_ROOM_TYPE = 6  # texture page: range 49

SCRIPT_OP_CAMERA_SCROLL_EASED = 70  # x, y, frames
SCRIPT_OP_LAYER_VISIBLE = 114       # layer, on
SCRIPT_OP_LAYER_PLACE = 230         # layer, x, y
SCRIPT_OP_CONTROLLER_RUN = 117      # controller, on
SCRIPT_OP_CONTROLLER_FLAGS = 126    # controller, flag bits (0x10 keeps animating, 0x20 wraps)

# The texture page: 8-bit texels at video-memory x 640 (page x 10), y 0, 256
# texels (128 words) wide and 128 rows, 16 x 8 tile images of 16 x 16; images
# 0-95 are opaque, images 96-127 have transparent texels (index 0 of the
# CLUTs that keep entry 0 empty). Twelve 256-entry CLUTs on rows 500-511 at
# x 512: row 500 the clouds' (entry 0 empty), 501 the band's semi-transparent
# tiles' (entry 0 empty, odd entries with the semi-transparency bit), 502 the
# band and the second view, 503 the animation, 504-511 the static layer's.
BG_PAGE = (640, 0)
BG_PAGE_TEXELS = (256, 128)
BG_OPAQUE_IMAGES = 96
BG_CLUT_AT = (512, 500)
BG_CLUT_ROWS = 12
BG_CLUT_CLOUDS, BG_CLUT_SEMI, BG_CLUT_BAND, BG_CLUT_ANIMATION, BG_CLUT_STATIC = 500, 501, 502, 503, 504


def bg_texel(image, i, j):
    """The CLUT index of texel (i, j) of tile image `image`: a gradient of the
    image's own under a light top and left edge, so that the tile grid shows
    and a tile drawn a texel off does not match; the cloud images are round
    blobs on transparent texels."""
    if image < BG_OPAQUE_IMAGES:
        if i == 0 or j == 0:
            return 255
        return (image * 8 + i * 3 + j * 5) % 255
    if (2 * i - 15) ** 2 + (2 * j - 15) ** 2 > 160 + image % 5 * 16:
        return 0
    return 1 + (image * 7 + i + 2 * j) % 254


def bg_clut_colour(row, entry):
    """A 15-bit colour of CLUT `row`: a ramp of the row's own hue, entry 255
    light; never 0 unless the entry is meant empty."""
    r = row - BG_CLUT_AT[1]
    if entry == 0 and row in (BG_CLUT_CLOUDS, BG_CLUT_SEMI):
        return 0
    level = entry >> 3
    colour = level | (level * (r + 1) // 12 + r * 2) % 32 << 5 | (31 - level + r * 5) % 32 << 10
    if entry == 255:
        colour = 0x7BDE
    if row == BG_CLUT_SEMI and entry % 2:
        colour |= 0x8000
    return colour or 0x0421


def background_page_tim():
    """The room type's texture page: an 8-bit TIM whose CLUT block holds the
    twelve CLUTs and whose image block the tile images."""
    width, height = BG_PAGE_TEXELS
    texels = bytearray(width * height)
    for image in range(width // 16 * height // 16):
        x0, y0 = image % 16 * 16, image // 16 * 16
        for j in range(16):
            for i in range(16):
                texels[(y0 + j) * width + x0 + i] = bg_texel(image, i, j)
    cluts = b"".join(u16(bg_clut_colour(BG_CLUT_AT[1] + r, e)) for r in range(BG_CLUT_ROWS) for e in range(256))
    return (u32(TIM_MAGIC) + u32(TIM_HAS_CLUT | TIM_MODE_8BIT)
            + tim_block(BG_CLUT_AT[0], BG_CLUT_AT[1], 256, BG_CLUT_ROWS, cluts)
            + tim_block(BG_PAGE[0], BG_PAGE[1], width // 2, height, bytes(texels)))


def bg_tile(x, y, depth, image, clut_row, blend=0, semi=False):
    return geometry.Tile(x=x, y=y, depth=depth, u=image % 16 * 16, v=image // 16 * 16, page=BG_PAGE,
                         clut=(BG_CLUT_AT[0], clut_row), blend=blend, semi=semi)


# The first view: the 640 x 288 background seen through a camera whose
# follow point (the world origin: the room has no player and no modelled
# actor) projects to (96, 160), so the follow puts the camera at (256, 192),
# held at the bounds' y limit 176.
BG_VIEW = geometry.View(h=256, rotation=((4096, 0, 0), (0, 4096, 0), (0, 0, 4096)), translation=(-256, 192, 1024),
                        width=640, height=288, bounds=(160, 480, 112, 176))
BG_SECOND_VIEW = geometry.View(h=300, rotation=((4096, 0, 0), (0, 4096, 0), (0, 0, 4096)), translation=(0, 0, 1000),
                               width=320, height=224, bounds=(160, 160, 112, 112))
BG_BASE_DEPTH = 1000
BG_ORIGIN = (16, 8)
# The layers' numbers in the room.
BG_STATIC, BG_CLOUDS, BG_BAND, BG_ANIMATED, BG_SECOND = 0, 1, 2, (3, 4, 5), 6
# Two static tiles whose depths put them just inside (4088) and just
# outside (4089) the ordering table.
BG_DEEPEST_TILE, BG_TOO_DEEP_TILE = (30, 2), (31, 2)
# The animation's slots: layer and frames.
BG_ANIMATION_SLOTS = tuple(zip(BG_ANIMATED, (4, 2, 3)))


def background_geometry():
    """Room 430's background (geometry.py)."""
    static = geometry.Layer(flags=geometry.VISIBLE, depth=2000)
    for j in range(18):
        for i in range(40):
            depth = (i * 3 + j) % 16
            if (i, j) == BG_DEEPEST_TILE:
                depth = 4088 - BG_BASE_DEPTH - static.depth
            elif (i, j) == BG_TOO_DEEP_TILE:
                depth = 4089 - BG_BASE_DEPTH - static.depth
            static.tiles.append(bg_tile(16 * i, 16 * j, depth, (i * 5 + j * 3) % BG_OPAQUE_IMAGES,
                                        BG_CLUT_STATIC + (i + 2 * j) % 8))
    clouds = geometry.Layer(flags=geometry.VISIBLE | geometry.WRAPS, depth=500, wrap=(352, 240), offset=(330, 228),
                            fraction=(0x40, 0x80), speed=(0x180, 0xC0))
    for j in range(15):
        for i in range(22):
            if (3 * i + 5 * j) % 7 == 0:
                clouds.tiles.append(bg_tile(16 * i, 16 * j, (i + j) % 4, BG_OPAQUE_IMAGES + (i * 7 + j) % 32,
                                            BG_CLUT_CLOUDS))
    # Overlapping clouds: one at the depth of the tile it covers (linked
    # later into the same table entry, so drawn under it), one a step nearer
    # (drawn over the tile it covers).
    for k, nearer in ((0, 0), (5, 1)):
        t = clouds.tiles[k]
        assert t.depth >= nearer
        clouds.tiles.append(bg_tile(t.x + 8, t.y + 6, t.depth - nearer, BG_OPAQUE_IMAGES + 31 - k, BG_CLUT_CLOUDS))
    band = geometry.Layer(flags=geometry.VISIBLE | geometry.PARALLAX, depth=1200, base=(120, 60), speed=(0x60, 0x140))
    for j in range(2, 7):
        for i in range(6, 20):
            if (i + j) % 3 == 0:
                band.tiles.append(bg_tile(16 * i, 16 * j, i % 3, BG_OPAQUE_IMAGES + (i * 3 + j) % 32, BG_CLUT_SEMI,
                                          blend=i % 4, semi=True))
            else:
                band.tiles.append(bg_tile(16 * i, 16 * j, i % 3, (i * 11 + j * 5) % BG_OPAQUE_IMAGES, BG_CLUT_BAND))
    animated = []
    for n in range(3):
        layer = geometry.Layer(flags=0, depth=300)
        for j in range(2):
            for i in range(3):
                layer.tiles.append(bg_tile(272 + 16 * i, 96 + 16 * j, 0, (n * 29 + i * 2 + j * 7) % BG_OPAQUE_IMAGES,
                                           BG_CLUT_ANIMATION))
        animated.append(layer)
    second = geometry.Layer(flags=geometry.VISIBLE, depth=100, group=1,
                            tiles=[bg_tile(288 + 16 * i, 96 + 16 * j, 0, i + 4 * j, BG_CLUT_BAND)
                                   for j in range(4) for i in range(4)])
    controller = geometry.Controller(flags=geometry.CONTROLLER_ENABLED, group=0,
                                     slots=[geometry.Slot(layer, frames) for layer, frames in BG_ANIMATION_SLOTS])
    layers = [static, clouds, band] + animated + [second]
    assert [layers.index(x) for x in (static, clouds, band, second)] == [BG_STATIC, BG_CLOUDS, BG_BAND, BG_SECOND]
    assert tuple(layers.index(x) for x in animated) == BG_ANIMATED
    return geometry.Geometry(views=[BG_VIEW, BG_SECOND_VIEW], layers=layers, controllers=[controller],
                             base_depth=BG_BASE_DEPTH, origin=BG_ORIGIN, clip_limits=(0, 512, 0, 64))


# The driver's instructions by the room frame they run in (its waits put
# them there): the animation runs looping from the first frame; the eased
# scroll starts after the room-start fade; the clouds go and the band moves;
# the clouds, scrolled on meanwhile, come back.
BG_SCROLL_TARGET, BG_SCROLL_FRAMES = (440, 120), 8
BG_BAND_PLACE = (40, 100)
BG_TIMELINE = (
    (0, [(SCRIPT_OP_CONTROLLER_RUN, [0, 1]), (SCRIPT_OP_CONTROLLER_FLAGS, [0, 0x30])]),
    (16, [(SCRIPT_OP_CAMERA_SCROLL_EASED, [BG_SCROLL_TARGET[0], BG_SCROLL_TARGET[1], BG_SCROLL_FRAMES])]),
    (25, [(SCRIPT_OP_LAYER_VISIBLE, [BG_CLOUDS, 0]), (SCRIPT_OP_LAYER_PLACE, [BG_BAND] + list(BG_BAND_PLACE))]),
    (28, [(SCRIPT_OP_LAYER_VISIBLE, [BG_CLOUDS, 1])]),
    (ROOM_STAY_FRAMES, [(SCRIPT_OP_GO_TO_SCENE, [room_scene_code(BACKGROUND_EXIT_ROOM)])]),
)


def timeline_script(timeline):
    """Runs each frame's instructions of `timeline` in that room frame (a wait
    of n frames resumes the script n frames later), then idles."""
    lines, now = [], 0
    for frame, instructions in timeline:
        if frame > now:
            lines.append((SCRIPT_OP_WAIT, [frame - now]))
            now = frame
        lines += instructions
    lines += ["idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def background_room():
    scripts = [idle_script()] * DRIVER_TYPE + [timeline_script(BG_TIMELINE)]
    room = Room(BACKGROUND_ROOM, BACKGROUND_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])
    room.geometry = background_geometry()
    return room


# --- the dialogue room ----------------------------------------------------------------

SCRIPT_OP_OPEN_TEXTBOX = 13      # page: opens a bottom dialogue box
SCRIPT_OP_WAIT_TEXTBOX = 34      # page: waits while that page's box is open
SCRIPT_OP_READ_CHOICE = 67       # result: the confirmed option, -1 while the choice is open
SCRIPT_OP_BACKDROP_ON = 180      # bottom boxes opened from now on get the dark backdrop
DIALOGUE_ROOM, DIALOGUE_EXIT_ROOM = 431, 430
DIALOGUE_ROOM_TYPE = 4
# The script stores the choice read while its box is open here, and the
# confirmed one there.
DIALOGUE_OPEN_CHOICE_VARIABLE = 305
DIALOGUE_CHOICE_VARIABLE = 306
# Frames the room stays after the last box before it leaves.
DIALOGUE_LINGER_FRAMES = 12
DIALOGUE_PAGE_GREETING, DIALOGUE_PAGE_COLOUR, DIALOGUE_PAGE_CHOICE = 1, 2, 3
DIALOGUE_PAUSE_FRAMES = 20


def dialogue_pages():
    """The room's message block as message.py describes it: a page in two
    parts, a page with colours, the player's name and a timed pause, and a
    three-option choice (each option a line behind the choice marker)."""
    import message  # noqa: E402 (the message block writer, beside this module)
    return [
        (DIALOGUE_PAGE_GREETING, ["Hello there.", message.WAIT, "Press on, please."]),
        (DIALOGUE_PAGE_COLOUR, [message.RED, "Red", message.WHITE, " words for ", message.NAME, "!",
                                message.NEW_LINE, "Then", message.pause(DIALOGUE_PAUSE_FRAMES), " later."]),
        (DIALOGUE_PAGE_CHOICE, ["Pick one:", message.NEW_LINE, message.choice(3), "   Alpha", message.NEW_LINE,
                                "   Beta", message.NEW_LINE, "   Gamma"]),
    ]


def dialogue_block():
    import message  # noqa: E402
    return message.block(dialogue_pages())


def dialogue_script():
    """Sets the backdrop, shows each page and waits for it to close, reads
    the choice while its box is open and after, lingers, then leaves."""
    lines = [(SCRIPT_OP_BACKDROP_ON, [])]
    for page in (DIALOGUE_PAGE_GREETING, DIALOGUE_PAGE_COLOUR, DIALOGUE_PAGE_CHOICE):
        lines.append((SCRIPT_OP_OPEN_TEXTBOX, [page]))
        if page == DIALOGUE_PAGE_CHOICE:
            lines.append((SCRIPT_OP_READ_CHOICE, [var(DIALOGUE_OPEN_CHOICE_VARIABLE)]))
        lines.append((SCRIPT_OP_WAIT_TEXTBOX, [page]))
    lines += [(SCRIPT_OP_READ_CHOICE, [var(DIALOGUE_CHOICE_VARIABLE)]),
              (SCRIPT_OP_WAIT, [DIALOGUE_LINGER_FRAMES]),
              (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(DIALOGUE_EXIT_ROOM)]),
              "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def dialogue_room():
    """A room without background or models whose driver holds a dialogue;
    its message block is field-resource slot 0 and 1 alike, so the scene
    reset finds it whichever slot the game state names."""
    scripts = [idle_script()] * DRIVER_TYPE + [dialogue_script()]
    room = Room(DIALOGUE_ROOM, DIALOGUE_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])
    room.messages = dialogue_block()
    return room


# --- the battle room ------------------------------------------------------------------

SCRIPT_OP_ENTER_BATTLE = 85     # HUD corner (0-3): enters a battle over several frames; waits
SCRIPT_OP_TAKE_BATTLE_SLOT = 111  # the running actor takes an enemy battle slot
SCRIPT_OP_READ_BATTLE_MODE = 148  # result: the battle mode word (an end code once the battle is over)
SCRIPT_OP_CUT_OFF_BATTLE = 150    # battle mode 8: the script cuts the battle off
SCRIPT_OP_ENABLE_GAUGES = 207     # the battle shows the gauges and takes commands
BATTLE_ROOM, BATTLE_EXIT_ROOM = 431, 430
BATTLE_ROOM_TYPE = 4
BATTLE_ENEMY_TYPE = 11
BATTLE_HUD_CORNER = 1
BATTLE_ENEMY_HP = 100
SCRIPT_OP_SET_FIELD = 90   # field number, value: a battle field of the running actor
ENEMY_FIELD_EXP, ENEMY_FIELD_HP, ENEMY_FIELD_HP_CAP, ENEMY_FIELD_DEFENSE = 40, 44, 60, 61
# The end code a cut-off battle leaves in the mode word.
BATTLE_CUT_OFF_END = 12
# Frames the battle runs, once entered and the gauges on, before the driver
# cuts it off; frames the room stays after the end code before it leaves.
BATTLE_RUN_FRAMES = 30
BATTLE_LINGER_FRAMES = 8
# The driver counts its progress here (1: the battle entered and the gauges
# on, 2: cut off, 3: the end code read) and keeps the mode it read there.
BATTLE_PROGRESS_VARIABLE = 307
BATTLE_MODE_VARIABLE = 308


def battle_enemy_script():
    """Takes an enemy battle slot in its first frame and gives itself HP (and
    their cap, which a slot's core starts at 0), so that it lives through the
    battle until the cut-off; then idles."""
    return assemble([
        (SCRIPT_OP_TAKE_BATTLE_SLOT, []),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP_CAP, BATTLE_ENEMY_HP]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP, BATTLE_ENEMY_HP]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def battle_driver_script():
    """Enters a battle, turns the gauges on, lets it run, cuts it off, reads
    the mode every frame until it holds the cut-off's end code, lingers and
    leaves for the exit room."""
    progress = var(BATTLE_PROGRESS_VARIABLE)
    return assemble([
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 0, 0]),
        (SCRIPT_OP_ENTER_BATTLE, [BATTLE_HUD_CORNER]),
        (SCRIPT_OP_ENABLE_GAUGES, []),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 1, 0]),
        (SCRIPT_OP_WAIT, [BATTLE_RUN_FRAMES]),
        (SCRIPT_OP_CUT_OFF_BATTLE, []),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 2, 0]),
        "watch", (SCRIPT_OP_READ_BATTLE_MODE, [var(BATTLE_MODE_VARIABLE)]),
        (SCRIPT_OP_BRANCH_UNLESS, [var(BATTLE_MODE_VARIABLE), BATTLE_CUT_OFF_END, "later"]),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 3, 0]),
        (SCRIPT_OP_WAIT, [BATTLE_LINGER_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(BATTLE_EXIT_ROOM)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "later", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["watch"]),
    ])


def battle_room():
    """The player, an enemy that takes a battle slot and a driver that runs a
    battle and leaves on its end code. The driver is spawned first, so it runs
    after the enemy in a frame: the enemy holds its slot before the battle
    starts."""
    scripts = [idle_script()] * DRIVER_TYPE + [battle_driver_script(), battle_enemy_script()]
    spawns = [(DRIVER_TYPE, 0), (0, 0), (BATTLE_ENEMY_TYPE, 0)]
    return Room(BATTLE_ROOM, BATTLE_ROOM_TYPE, scripts=scripts, spawns=spawns)


# --- the fought battle ------------------------------------------------------------
#
# A new game starts in the armoury room: its driver takes the new game's first
# bag item, the equipped weapon, away (leaving none equipped), gives the battle
# weapon, which lands in the freed first place, and equips it with command
# 1120; then it sends the game to the arena. There the
# player's script gives the player its HP, its offense and the speed to strike
# first; the enemy, a small model, stands in front of the player, takes a
# battle slot and gets its numbers (its target point lies on the diagonal,
# where the angle to it needs no arctangent table entry but the ends); the
# driver enters the battle and turns the gauges on. The pad does the rest (the
# test presses the buttons): the command menu, one target confirmed once per
# shot, the shots; the gauge fills again, a second command the same way, the
# death and the victory, which then waits for the result screen.

ARMOURY_ROOM, ARENA_ROOM, ARENA_EXIT_ROOM = 431, 432, 430
ARENA_ROOM_TYPE = 4
# A modelled type: its model takes the room's bank root of that number (below 10).
ARENA_ENEMY_TYPE = 2
# The new game's first bag item (its weapon's equipment record) and the weapon given in its place.
# Taking the equipped weapon leaves none equipped; command 1120 then equips the
# given one, the bag's first kind-7 item (there is no special weapon to upgrade).
ARMOURY_REMOVED_CODE = 256
ARMOURY_WEAPON = resident.TEST_WEAPON_ITEM
ARMOURY_START_FRAMES = 2
ARMOURY_LINGER_FRAMES = 4
# The armoury driver's answers (inventory command, give) and its progress (1 done).
ARMOURY_PROGRESS_VARIABLE = 360
ARMOURY_REMOVE_VARIABLE = 361
ARMOURY_GIVE_VARIABLE = 362
ARMOURY_EXTRA_VARIABLE = 363
ARMOURY_EQUIP_VARIABLE = 366  # command 1120's answer
# The arena driver: its progress (1 the battle entered and the gauges on, 2
# the victory's end code read) and the battle mode it reads every frame after
# the entry.
ARENA_PROGRESS_VARIABLE = 364
ARENA_MODE_VARIABLE = 365
ARENA_VICTORY_END = 9
ARENA_START_FRAMES = 2
# Player core fields: HP, offense and speed (a percentage; 100 always strikes
# first, and with the battle weapon's factor 10 the gauge gains 100 a frame).
# A new game's battle core takes its HP from the save record at the first map
# load; the script sets the new game's (level 1's) again, the arena's own
# setting.
PLAYER_FIELD_HP, PLAYER_FIELD_OFFENSE, PLAYER_FIELD_SPEED = 4, 11, 14
ARENA_PLAYER_HP = resident.level_row(0)[0]
ARENA_PLAYER_OFFENSE = 40
ARENA_PLAYER_SPEED = 100
# The enemy's place (whole world units, the player at the origin) and its core fields.
ARENA_ENEMY_POSITION = (320, 0, 380)
ENEMY_FIELD_REWARD_BASE, ENEMY_FIELD_REWARD_SLOT = 90, 92
# More than the three shots of one command can take (at most 3 x 36) and no
# more than the six of two take at least (6 x 24): the enemy lives through the
# first-strike command and dies in the second.
ARENA_ENEMY_HP = 120
ARENA_ENEMY_DEFENSE = 9
ARENA_ENEMY_EXP = 37
ARENA_ENEMY_BONUS = 5
ARENA_ENEMY_REWARD_ITEM = 14
# The enemy's actions: the flinches 0 and 1, its base action 2 and 3.
ARENA_ENEMY_ACTIONS = (0, 1, 2, 3)
ARENA_ENEMY_FRAMES = 6


def armoury_driver_script():
    """After ARMOURY_START_FRAMES frames removes code 256 (1112), gives the
    battle weapon (167) and equips it (1120), keeping the answers; lingers and
    leaves for the arena."""
    return assemble([
        (SCRIPT_OP_WAIT, [ARMOURY_START_FRAMES]),
        (SCRIPT_OP_INVENTORY, [INV_REMOVE_ITEM, ARMOURY_REMOVED_CODE, 0, var(ARMOURY_REMOVE_VARIABLE),
                               var(ARMOURY_EXTRA_VARIABLE)]),
        (SCRIPT_OP_GIVE_ITEM, [ARMOURY_WEAPON, var(ARMOURY_GIVE_VARIABLE)]),
        (SCRIPT_OP_INVENTORY, [INV_MERGE_STORAGE, 0, 0, var(ARMOURY_EQUIP_VARIABLE), var(ARMOURY_EXTRA_VARIABLE)]),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(ARMOURY_PROGRESS_VARIABLE), 1, 0]),
        (SCRIPT_OP_WAIT, [ARMOURY_LINGER_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(ARENA_ROOM)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def armoury_room():
    scripts = [idle_script()] * DRIVER_TYPE + [armoury_driver_script()]
    return Room(ARMOURY_ROOM, ARENA_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])


def arena_player_script(place=(0, 0, 0)):
    """Stands at `place` (whole units; the origin unless told), sets its HP,
    offense and speed, idles."""
    x, y, z = place
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
        (SCRIPT_OP_SET_FIELD, [PLAYER_FIELD_HP, ARENA_PLAYER_HP]),
        (SCRIPT_OP_SET_FIELD, [PLAYER_FIELD_OFFENSE, ARENA_PLAYER_OFFENSE]),
        (SCRIPT_OP_SET_FIELD, [PLAYER_FIELD_SPEED, ARENA_PLAYER_SPEED]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def arena_enemy_script():
    """Stands at its place, takes an enemy battle slot and sets its HP (and
    their cap), defence, EXP and rewards; idles."""
    x, y, z = ARENA_ENEMY_POSITION
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
        (SCRIPT_OP_TAKE_BATTLE_SLOT, []),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP_CAP, ARENA_ENEMY_HP]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP, ARENA_ENEMY_HP]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_DEFENSE, ARENA_ENEMY_DEFENSE]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_EXP, ARENA_ENEMY_EXP]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_REWARD_BASE, ARENA_ENEMY_BONUS]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_REWARD_SLOT, ARENA_ENEMY_REWARD_ITEM]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def arena_driver_script():
    """After ARENA_START_FRAMES frames enters the battle and turns the gauges
    on; then reads the battle mode every frame until it holds the victory's
    end code, and leaves for the exit room."""
    progress = var(ARENA_PROGRESS_VARIABLE)
    return assemble([
        (SCRIPT_OP_WAIT, [ARENA_START_FRAMES]),
        (SCRIPT_OP_ENTER_BATTLE, [BATTLE_HUD_CORNER]),
        (SCRIPT_OP_ENABLE_GAUGES, []),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 1, 0]),
        "watch", (SCRIPT_OP_READ_BATTLE_MODE, [var(ARENA_MODE_VARIABLE)]),
        (SCRIPT_OP_BRANCH_UNLESS, [var(ARENA_MODE_VARIABLE), ARENA_VICTORY_END, "later"]),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 2, 0]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(ARENA_EXIT_ROOM)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "later", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["watch"]),
    ])


def arena_enemy_animation():
    """The enemy's pose in every frame of each action: the model as built,
    unmoved and unturned, so its target point is its place plus the aimed
    part's bound point, moved by that part's own z translation."""
    frames = [{"root": (0, 0, 0), "bones": [(0, 0, 0), (0, 0, 0)]} for _ in range(ARENA_ENEMY_FRAMES)]
    return model_module().build_animation(frames, encoding="byte", hit=(0, -64, 0, 40))


def arena_room():
    """The player, the enemy and the driver (spawned first, so it runs after
    the others in a frame: the enemy holds its slot and its numbers before the
    battle starts)."""
    scripts = [idle_script()] * (DRIVER_TYPE + 1)
    scripts[0], scripts[ARENA_ENEMY_TYPE], scripts[DRIVER_TYPE] = (arena_player_script(), arena_enemy_script(),
                                                                   arena_driver_script())
    spawns = [(DRIVER_TYPE, 0), (0, 0), (ARENA_ENEMY_TYPE, 0)]
    room = Room(ARENA_ROOM, ARENA_ROOM_TYPE, scripts=scripts, spawns=spawns)
    room.models = [(ARENA_ENEMY_TYPE, actor_model(), texture_placement(640, 256, 460),
                    {action: arena_enemy_animation() for action in ARENA_ENEMY_ACTIONS})]
    room.geometry = geometry.Geometry(views=[MODEL_ROOM_VIEW])
    return room


# --- the inventory room ---------------------------------------------------------------

SCRIPT_OP_GIVE_ITEM = 167   # item, result: 0 when added (or nothing to add), 1 without room
SCRIPT_OP_INVENTORY = 233   # command, value, other, result, extra cell: an inventory command
INVENTORY_ROOM, INVENTORY_EXIT_ROOM = 431, 430
INVENTORY_ROOM_TYPE = 4
INV_COUNT_OCCUPIED, INV_SET_CAPACITY, INV_REMOVE_ITEM, INV_START_NEW_GAME = 1100, 1105, 1112, 1117
INV_MERGE_STORAGE = 1120
# Frames the driver waits before its commands, so the bag of the game's own
# new game shows first, and after them before it leaves.
INVENTORY_START_FRAMES = 4
INVENTORY_LINGER_FRAMES = 6
# The new game+ keeps the equipment records that the story's variables name:
# word 28 names the record of the boot bag's second item.
INVENTORY_KEPT_VARIABLE = 28
INVENTORY_KEPT_CODE = 257
# One new game+ more than the count may reach.
INVENTORY_NEW_GAME_ROUNDS = 100
# A negative capacity leaves the bag no room; then the capacity asked for.
INVENTORY_NEGATIVE_CAPACITY = -1
INVENTORY_CAPACITY_ASKED = 70
INVENTORY_REMOVED_CODE = 256
INVENTORY_FILL_ITEM = 14
# Bounds of the removing and filling loops, so a command that never says
# "done" cannot hold the driver in one frame for ever.
INVENTORY_LOOP_LIMIT = 60
# The driver's variables (outside the ranges the new game+ reads): its
# progress (1 the new games done, 2 no room under the negative capacity, 3
# the capacity set, 4 the item removed, 5 the bag filled and counted), the
# answers it branched on and its counters; the commands' extra cell.
INVENTORY_PROGRESS_VARIABLE = 340
INVENTORY_NEW_GAME_VARIABLE = 341
INVENTORY_ROUNDS_VARIABLE = 342
INVENTORY_NEGATIVE_VARIABLE = 343
INVENTORY_NO_ROOM_VARIABLE = 344
INVENTORY_CAPACITY_VARIABLE = 345
INVENTORY_REMOVE_VARIABLE = 346
INVENTORY_REMOVALS_VARIABLE = 347
INVENTORY_GIVE_VARIABLE = 348
INVENTORY_GIVES_VARIABLE = 349
INVENTORY_COUNT_VARIABLE = 350
INVENTORY_EXTRA_VARIABLE = 339
INVENTORY_DONE = 5


def inventory_command(command, value, result):
    return (SCRIPT_OP_INVENTORY, [command, value, 0, var(result), var(INVENTORY_EXTRA_VARIABLE)])


def inventory_driver_script():
    """After INVENTORY_START_FRAMES frames, all in one frame: names record 257
    in word 28; runs the new game+ (1117) INVENTORY_NEW_GAME_ROUNDS times while
    it answers 0; sets the capacity to -1 (1105) and goes on when that answers
    0 and then item 14 finds no room (1); sets the capacity to 70 and goes on
    when that answers 0; removes code 256 (1112) while that answers 0 and goes
    on when the answer that ends the loop is -1; gives item 14 while that
    answers 0; counts the bag (1100). Any other answer stops the driver where
    it is. Then it lingers and leaves for the exit room."""
    progress, rounds = var(INVENTORY_PROGRESS_VARIABLE), var(INVENTORY_ROUNDS_VARIABLE)
    removals, gives = var(INVENTORY_REMOVALS_VARIABLE), var(INVENTORY_GIVES_VARIABLE)

    def set_to(cell, value):
        return (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, cell, value, 0])

    def count_up(cell):
        return (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, cell, cell, 1])

    return assemble([
        (SCRIPT_OP_WAIT, [INVENTORY_START_FRAMES]),
        set_to(var(INVENTORY_KEPT_VARIABLE), INVENTORY_KEPT_CODE),
        "new_game", inventory_command(INV_START_NEW_GAME, 0, INVENTORY_NEW_GAME_VARIABLE),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_NEW_GAME_VARIABLE), 0, "stop"]),
        count_up(rounds),
        (SCRIPT_OP_BRANCH_UNLESS, [rounds, INVENTORY_NEW_GAME_ROUNDS, "new_game"]),
        set_to(progress, 1),
        inventory_command(INV_SET_CAPACITY, INVENTORY_NEGATIVE_CAPACITY, INVENTORY_NEGATIVE_VARIABLE),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_NEGATIVE_VARIABLE), 0, "stop"]),
        (SCRIPT_OP_GIVE_ITEM, [INVENTORY_FILL_ITEM, var(INVENTORY_NO_ROOM_VARIABLE)]),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_NO_ROOM_VARIABLE), 1, "stop"]),
        set_to(progress, 2),
        inventory_command(INV_SET_CAPACITY, INVENTORY_CAPACITY_ASKED, INVENTORY_CAPACITY_VARIABLE),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_CAPACITY_VARIABLE), 0, "stop"]),
        set_to(progress, 3),
        "remove", inventory_command(INV_REMOVE_ITEM, INVENTORY_REMOVED_CODE, INVENTORY_REMOVE_VARIABLE),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_REMOVE_VARIABLE), 0, "removed"]),
        count_up(removals),
        (SCRIPT_OP_BRANCH_UNLESS, [removals, INVENTORY_LOOP_LIMIT, "remove"]),
        "removed", (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_REMOVE_VARIABLE), -1, "stop"]),
        set_to(progress, 4),
        "give", (SCRIPT_OP_GIVE_ITEM, [INVENTORY_FILL_ITEM, var(INVENTORY_GIVE_VARIABLE)]),
        (SCRIPT_OP_BRANCH_UNLESS, [var(INVENTORY_GIVE_VARIABLE), 0, "full"]),
        count_up(gives),
        (SCRIPT_OP_BRANCH_UNLESS, [gives, INVENTORY_LOOP_LIMIT, "give"]),
        "full", inventory_command(INV_COUNT_OCCUPIED, 0, INVENTORY_COUNT_VARIABLE),
        set_to(progress, INVENTORY_DONE),
        (SCRIPT_OP_WAIT, [INVENTORY_LINGER_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(INVENTORY_EXIT_ROOM)]),
        "stop", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["stop"]),
    ])


def inventory_room():
    """A room without background or models whose driver runs inventory
    commands and branches on their answers."""
    scripts = [idle_script()] * DRIVER_TYPE + [inventory_driver_script()]
    return Room(INVENTORY_ROOM, INVENTORY_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])


# --- the script-sprites room ------------------------------------------------------------

# A new game starts in an entry room that waits for the room-start fade to end
# and sends the game on to the sprites room. There the driver spawns a
# flip-book sprite and, a little later, a fading sprite through the extended
# command opcode, over a static background, in front of a tilted camera that
# the background's bounds hold still; then it idles.
SPRITES_ENTRY_ROOM, SPRITES_ROOM = 431, 433
SPRITES_ENTRY_ROOM_TYPE = 4
SPRITES_ROOM_TYPE = BACKGROUND_ROOM_TYPE  # the background's 8-bit texture page
SPRITES_ENTRY_FRAMES = 16  # the room-start fade runs in frames 1 to 15

SCRIPT_OP_COMMAND = 237  # command number, then the command's own operands
COMMAND_FLIP_BOOK_SPRITE = 2400  # x, y, z (16.16), size, delay
COMMAND_FADE_COLOUR = 2401       # r, g, b
COMMAND_FADE_SPRITE = 2402       # x, y, z (16.16), size, delay

# The sprites: room frame of the spawn, world position, size, delay (frames
# per flip-book cell; fade step per frame) and the fade colour. They overlap
# on screen, the flip-book nearer; the flip-book ends while the fade lives.
SPRITES_FLIP_BOOK = {"frame": 2, "position": (-40, -60, 0), "size": 60, "delay": 2}
SPRITES_FADE = {"frame": 4, "position": (20, 20, 150), "size": 90, "delay": 40, "colour": (255, 200, 96)}

# Where the game reads the sprites' pictures: the 4-bit page at (256, 256),
# the flip-book's four 16 x 16 cells at u 0, 16, 32, 48 and v 208 with the
# CLUT at (304, 479), the fade's cell at u 192, v 202 with the CLUT at
# (304, 476). Nothing else the disc loads lies there (the battle HUD's page
# starts at row 480, its CLUTs on rows 504-509; the travel map's rows 470-483
# start at x 512).
SPRITE_PAGE = (256, 256)
SPRITE_CELLS_UV = (0, 208)
SPRITE_FADE_UV = (192, 202)
SPRITE_CELL = 16
SPRITE_FLIP_BOOK_CLUT = (304, 479)
SPRITE_FADE_CLUT = (304, 476)


def sprite_cell_texel(cell, i, j):
    """CLUT index of texel (i, j) of flip-book cell `cell` (0-3): a puff whose
    round outline grows from cell to cell (index 0, transparent, outside it)
    over a pattern of the cell's own."""
    if (2 * i - 15) ** 2 + (2 * j - 15) ** 2 > 120 + 60 * cell:
        return 0
    return 1 + (cell * 4 + i + 2 * j + (i * j >> 3)) % 15


def sprite_fade_texel(i, j):
    """CLUT index of texel (i, j) of the fade cell: transparent corners."""
    if (2 * i - 15) ** 2 + (2 * j - 15) ** 2 > 330:
        return 0
    return 1 + (3 * i + j + (i ^ j)) % 15


def sprite_clut(row):
    """The 16 colour words of CLUT `row`: entry 0 transparent, the others
    distinct; some with the semi-transparency bit (blended over the
    background), the others opaque."""
    words = [0]
    for e in range(1, 16):
        if row == SPRITE_FLIP_BOOK_CLUT[1]:
            word = (e * 2 + 3) & 31 | ((31 - e) & 31) << 5 | (e * 5 & 31) << 10
            semi = e % 2
        else:
            word = (31 - e * 2) & 31 | (e * 3 & 31) << 5 | ((e * 7 + 4) & 31) << 10
            semi = e % 3 == 0
        words.append(word | 0x8000 * semi)
    return words


def pack_texels(texel, width, height):
    """Rows of 16-bit words of a 4-bit picture, four texels a word, the first in the low bits."""
    return [sum(texel(4 * x + k, y) << 4 * k for k in range(4)) for y in range(height) for x in range(width // 4)]


def sprite_images():
    """The room's uploads: the flip-book's cells side by side, the fade's
    cell, the two CLUTs (x, y, width in halfwords, height, words)."""
    n = SPRITE_CELL
    cells_x = SPRITE_PAGE[0] + SPRITE_CELLS_UV[0] // 4
    cells_y = SPRITE_PAGE[1] + SPRITE_CELLS_UV[1]
    fade_x = SPRITE_PAGE[0] + SPRITE_FADE_UV[0] // 4
    fade_y = SPRITE_PAGE[1] + SPRITE_FADE_UV[1]
    return [
        (cells_x, cells_y, 4 * n // 4, n, pack_texels(lambda u, v: sprite_cell_texel(u // n, u % n, v), 4 * n, n)),
        (fade_x, fade_y, n // 4, n, pack_texels(sprite_fade_texel, n, n)),
        (SPRITE_FLIP_BOOK_CLUT[0], SPRITE_FLIP_BOOK_CLUT[1], 16, 1, sprite_clut(SPRITE_FLIP_BOOK_CLUT[1])),
        (SPRITE_FADE_CLUT[0], SPRITE_FADE_CLUT[1], 16, 1, sprite_clut(SPRITE_FADE_CLUT[1])),
    ]


# The camera looks down at the sprites, tilted about x, 800 units away; the
# background is larger than the screen and its bounds hold the camera at
# (176, 120), so the screen offset is not the screen centre.
SPRITES_VIEW = geometry.View(h=420, rotation=((4096, 0, 0), (0, 3849, -1401), (0, 1401, 3849)),
                             translation=(0, 90, 800), width=384, height=256, bounds=(176, 176, 120, 120))
SPRITES_BG_DEPTH = 1000


def sprites_geometry():
    """A static layer of opaque tiles over the whole background, deeper in the
    ordering table than the sprites."""
    layer = geometry.Layer(flags=geometry.VISIBLE, depth=2000)
    for j in range(SPRITES_VIEW.height // 16):
        for i in range(SPRITES_VIEW.width // 16):
            layer.tiles.append(bg_tile(16 * i, 16 * j, (i + j) % 8, (i * 7 + j * 5) % BG_OPAQUE_IMAGES,
                                       BG_CLUT_STATIC + (i + j) % 8))
    return geometry.Geometry(views=[SPRITES_VIEW], layers=[layer], base_depth=SPRITES_BG_DEPTH)


def sprite_command(command, sprite):
    x, y, z = sprite["position"]
    return (SCRIPT_OP_COMMAND, [command, x << 16, y << 16, z << 16, sprite["size"], sprite["delay"]])


def sprites_driver_script():
    fade = SPRITES_FADE
    return timeline_script((
        (SPRITES_FLIP_BOOK["frame"], [sprite_command(COMMAND_FLIP_BOOK_SPRITE, SPRITES_FLIP_BOOK)]),
        (fade["frame"], [(SCRIPT_OP_COMMAND, [COMMAND_FADE_COLOUR] + list(fade["colour"])),
                         sprite_command(COMMAND_FADE_SPRITE, fade)]),
    ))


def sprites_rooms():
    """The entry room and the sprites room."""
    entry = Room(SPRITES_ENTRY_ROOM, SPRITES_ENTRY_ROOM_TYPE,
                 scripts=[idle_script()] * DRIVER_TYPE + [go_to_scene_script(SPRITES_ENTRY_FRAMES,
                                                                             room_scene_code(SPRITES_ROOM))],
                 spawns=[(DRIVER_TYPE, 0)])
    room = Room(SPRITES_ROOM, SPRITES_ROOM_TYPE, scripts=[idle_script()] * DRIVER_TYPE + [sprites_driver_script()],
                spawns=[(DRIVER_TYPE, 0)])
    room.geometry = sprites_geometry()
    room.images = sprite_images()
    return entry, room


# --- the effects room -------------------------------------------------------------------

# A new game starts in the effects room: the player stands at the world origin
# in front of a static background and its script starts every built-in effect
# once, one every EFFECTS_SPACING frames, through the script's process
# opcodes. The object classes 0-6 are fired (variable 0 = 1) right after their
# start and ended (variable 0 = 2) EFFECTS_END_AFTER frames later; class 7 gets
# variable 0 = 0, its stun sequence; the task programs get the op-0 send that
# makes their owner current, as every starter of effects does. The burst
# classes get no target list (variable 1 stays null, an empty list). The quiet
# twin is the same room whose player places itself and starts nothing.
EFFECTS_ROOM = 431
EFFECTS_NEIGHBOUR_ROOM = 430  # a disc holds two rooms at least; the game never goes there
EFFECTS_ROOM_TYPE = BACKGROUND_ROOM_TYPE  # the background's 8-bit texture page
EFFECTS_FIRST_FRAME = 20  # after the room-start fade (frames 1 to 15)
EFFECTS_SPACING = 120
EFFECTS_END_AFTER = 60
EFFECTS = tuple(range(8)) + tuple(range(85, 108))
EFFECTS_SLOT_VARIABLE = 360  # the started effect's process slot
# The glints twin starts the player's battle action glints instead (the
# classes 108-113 that draw; 114 only signals), each with the op-0 send.
GLINTS = tuple(range(108, 114))

SCRIPT_OP_START_EFFECT = 106  # class, result: the process slot (or an error)
SCRIPT_OP_SEND_EFFECT = 107   # slot, a2..a5: the process's send operation 0 with those values

# The camera looks down at the player from 2400 units, tilted about x; the
# background is the screen's size, so the camera stays at its centre.
EFFECTS_VIEW = geometry.View(h=256, rotation=((4096, 0, 0), (0, 3849, -1401), (0, 1401, 3849)),
                             translation=(0, 350, 2400), width=320, height=224, bounds=(160, 160, 112, 112))
EFFECTS_BG_DEPTH = 1000


# Effects draw their cells from two 4-bit pages, the start-up data's effect
# image at (896, 256) and its neighbour at (832, 256), through 16-colour
# tables on rows 456 to 479 at x 0 to 255 (the palette rows with their
# offsets; 8-bit cells read whole rows). The disc's other data leaves those
# rows empty, which would make every cell transparent, and the neighbour page
# holds only some resource pictures, so the room uploads both: cells of round
# blobs on the neighbour page and tables whose entry 0 is transparent and
# whose other entries are distinct colours with the semi-transparency bit, so
# that the effects' blend modes show over the background.
EFFECT_CLUT_AT = (0, 456)
EFFECT_CLUT_ROWS = 24
EFFECT_NEIGHBOUR_PAGE = (832, 256)
EFFECT_PAGE_WORDS, EFFECT_PAGE_ROWS = 64, 256


def effect_cell_texel(u, v):
    """CLUT index of texel (u, v) of the neighbour page: a blob in each 16 x 16
    cell (index 0 outside it) over a pattern of the cell's own."""
    i, j, cell = u % 16, v % 16, u // 16 + 16 * (v // 16)
    if (2 * i - 15) ** 2 + (2 * j - 15) ** 2 > 100 + 7 * (cell % 20):
        return 0
    return 1 + (cell * 3 + i + 2 * j) % 15


def effect_clut_colour(row, entry):
    if entry % 16 == 0:
        return 0
    r = row - EFFECT_CLUT_AT[1]
    colour = (entry * 3 + r) % 28 + 4 | ((entry * 5 + r * 7) % 28 + 4) << 5 | ((entry * 7 + r * 3) % 28 + 4) << 10
    return colour | 0x8000


def effect_images():
    """The room's uploads: the effect tables and the neighbour page."""
    cluts = [effect_clut_colour(EFFECT_CLUT_AT[1] + r, e) for r in range(EFFECT_CLUT_ROWS) for e in range(256)]
    page = pack_texels(effect_cell_texel, 4 * EFFECT_PAGE_WORDS, EFFECT_PAGE_ROWS)
    return [
        (EFFECT_CLUT_AT[0], EFFECT_CLUT_AT[1], 256, EFFECT_CLUT_ROWS, cluts),
        (EFFECT_NEIGHBOUR_PAGE[0], EFFECT_NEIGHBOUR_PAGE[1], EFFECT_PAGE_WORDS, EFFECT_PAGE_ROWS, page),
    ]


def effects_start_frame(index):
    """The room frame in which effect EFFECTS[index] starts."""
    return EFFECTS_FIRST_FRAME + EFFECTS_SPACING * index


def effects_geometry():
    """A static layer of opaque tiles over the whole screen, deeper in the
    ordering table than any effect, so that blended effects show over it."""
    layer = geometry.Layer(flags=geometry.VISIBLE, depth=2000)
    for j in range(EFFECTS_VIEW.height // 16):
        for i in range(EFFECTS_VIEW.width // 16):
            layer.tiles.append(bg_tile(16 * i, 16 * j, (i + j) % 8, (i * 5 + j * 3) % BG_OPAQUE_IMAGES,
                                       BG_CLUT_STATIC + (i + 2 * j) % 8))
    return geometry.Geometry(views=[EFFECTS_VIEW], layers=[layer], base_depth=EFFECTS_BG_DEPTH)


def effects_timeline(started=EFFECTS):
    """(room frame, instructions) of the effects' starts and sends, in order."""
    slot = var(EFFECTS_SLOT_VARIABLE)
    events = []
    for index, effect in enumerate(started):
        start = effects_start_frame(index)
        lines = [(SCRIPT_OP_START_EFFECT, [effect, slot])]
        if effect < 7:
            lines.append((SCRIPT_OP_SEND_EFFECT, [slot, 0, 1, 0, 0]))
            events.append((start + EFFECTS_END_AFTER, [(SCRIPT_OP_SEND_EFFECT, [slot, 0, 2, 0, 0])]))
        else:
            # Class 7: variable 0 = 0; a program: op 0 with no arguments.
            lines.append((SCRIPT_OP_SEND_EFFECT, [slot, 0, 0, 0, 0]))
        events.append((start, lines))
    return tuple(sorted(events, key=lambda event: event[0]))


def effects_player_script(quiet=False, started=EFFECTS):
    place = (0, [(SCRIPT_OP_SET_VECTOR, [0, 0, 0, 0])])
    return timeline_script((place,) + (() if quiet else effects_timeline(started)))


def effects_room(quiet=False, started=EFFECTS):
    room = Room(EFFECTS_ROOM, EFFECTS_ROOM_TYPE, scripts=[effects_player_script(quiet, started)], spawns=[(0, 0)])
    room.geometry = effects_geometry()
    room.images = effect_images()
    return room


# --- the way to the travel map ----------------------------------------------------
# The first room of a new game sets the script words the travel map starts
# from and asks for its scene; its two neighbours are destinations 7 and 8.

SCRIPT_OP_ASSIGN = 10  # destination, value
TRAVEL_MAP_SCENE = 0xA8000048
TRAVEL_START_ROOM = 431
TRAVEL_DESTINATION_ROOMS = (46, 374)
TRAVEL_FROM_WORD, TRAVEL_FLAGS_WORD, TRAVEL_STORY_WORD = 1, 3, 74
TRAVEL_ALL_DESTINATIONS = 0x3FF << 14  # word 3 bits 14-23
TRAVEL_INTRO_STORY = 128               # word 74: the introductory flight


def travel_player_script(from_room, flags, story):
    """Sets words 1 (the room the map is entered from), 3 and 74, waits
    ROOM_STAY_FRAMES frames and asks for the travel map."""
    words = ((TRAVEL_FROM_WORD, from_room), (TRAVEL_FLAGS_WORD, flags), (TRAVEL_STORY_WORD, story))
    head = b"".join(script_instruction(SCRIPT_OP_ASSIGN, [var(word), value]) for word, value in words)
    head += script_instruction(SCRIPT_OP_WAIT, [ROOM_STAY_FRAMES])
    head += script_instruction(SCRIPT_OP_GO_TO_SCENE, [TRAVEL_MAP_SCENE])
    idle_at = len(head) // 2  # jump targets count 16-bit units
    return head + script_instruction(SCRIPT_OP_WAIT, [1]) + script_instruction(SCRIPT_OP_JUMP, [idle_at])


def travel_rooms(from_room=TRAVEL_START_ROOM, flags=0, story=0):
    start = Room(TRAVEL_START_ROOM, 5, scripts=[travel_player_script(from_room, flags, story)], spawns=[(0, 0)])
    return (start,) + tuple(idle_room(n, 5) for n in TRAVEL_DESTINATION_ROOMS)


# --- the save point ---------------------------------------------------------------
# The first room of a new game is a save point: its driver sets a few script
# words (so a save carries values of the room's own), waits for the room-start
# fade and opens the memory-card dialog in save mode (opcode 231), as a save
# point does when the player acts at it; then it idles, and the game stays in
# the room.

SCRIPT_OP_OPEN_CARD_DIALOG = 231  # no operands
SAVE_ROOM, SAVE_ROOM_TYPE = 431, 4
SAVE_OPEN_FRAMES = 20
# (word, value): the story word 74 (story day 2) and two words of the room's own.
SAVE_ROOM_WORDS = ((74, 200), (300, 0x5A17C0DE), (301, 4321))
# The new game equips bag slot 1 as armour, where this disc's pack puts the
# record of item 6, a firearm: a save of that bag is refused by the load's
# inventory check. The driver takes record 257 out of the bag first (which
# leaves no armour equipped), so the save it makes can be loaded back.
SAVE_REMOVED_CODE = 257
SAVE_REMOVE_VARIABLE, SAVE_EXTRA_VARIABLE = 302, 303


def save_point_script():
    """Sets SAVE_ROOM_WORDS, removes SAVE_REMOVED_CODE from the bag, waits
    SAVE_OPEN_FRAMES frames, opens the card dialog and idles."""
    return assemble([(SCRIPT_OP_ASSIGN, [var(word), value]) for word, value in SAVE_ROOM_WORDS] + [
        (SCRIPT_OP_INVENTORY, [INV_REMOVE_ITEM, SAVE_REMOVED_CODE, 0, var(SAVE_REMOVE_VARIABLE),
                               var(SAVE_EXTRA_VARIABLE)]),
        (SCRIPT_OP_WAIT, [SAVE_OPEN_FRAMES]),
        (SCRIPT_OP_OPEN_CARD_DIALOG, []),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def save_room():
    scripts = [idle_script()] * DRIVER_TYPE + [save_point_script()]
    return Room(SAVE_ROOM, SAVE_ROOM_TYPE, scripts=scripts, spawns=[(DRIVER_TYPE, 0)])


# --- the menu room --------------------------------------------------------------------
# The player stands in the first room of a new game, so the menu button opens
# the in-game menu. Its script sets the menu's feature mask, gives an item of
# every kind the bag shows, and then plays the sound room's effect hard left
# once a second, so the sound output setting shows in the mixed channels.
# The field's actors stand still while the menu is open: the effect plays
# only while it is closed.

SCRIPT_OP_MENU_MASK = 166   # mask: the menu actions the story allows
MENU_ROOM = 431
MENU_ROOM_TYPE = 4
# Items, energy powers, configuration, arrange and tools: the configuration
# is the top list's third row (it is the fifth with every action allowed).
MENU_FEATURE_MASK = 0x0E3
# Guns of kinds 1 to 7, two armours, three usable items and the three kinds
# of ammunition (each kind a bag entry of loose ammunition). The new game's
# bag of 12 holds two items: it gets room for all of them first.
MENU_GIVEN_ITEMS = (1, 2, 3, 4, 5, 6, 7, 9, 10, 14, 15, 20, 30, 31, 32)
MENU_BAG_CAPACITY = 20
MENU_EFFECT_SPACING = 30    # field frames: one second
MENU_GIVE_VARIABLE = 370    # the last give's answer
MENU_GIVES_VARIABLE = 371   # gives answered "added"
MENU_EFFECTS_VARIABLE = 372  # effects played
MENU_EFFECT_RESULT_VARIABLE = 373
MENU_CAPACITY_VARIABLE = 374  # the capacity command's answer
MENU_EXTRA_VARIABLE = 375     # the capacity command's extra cell


def menu_player_script():
    """Stands at the origin, sets the feature mask and the bag's capacity,
    gives the items (counting the answers 0, "added"), then plays the room
    effect at pan 64 every MENU_EFFECT_SPACING frames, counting them."""
    lines = [(SCRIPT_OP_SET_VECTOR, [0, 0, 0, 0]), (SCRIPT_OP_MENU_MASK, [MENU_FEATURE_MASK]),
             (SCRIPT_OP_INVENTORY, [INV_SET_CAPACITY, MENU_BAG_CAPACITY, 0, var(MENU_CAPACITY_VARIABLE),
                                    var(MENU_EXTRA_VARIABLE)])]
    for k, code in enumerate(MENU_GIVEN_ITEMS):
        lines += [(SCRIPT_OP_GIVE_ITEM, [code, var(MENU_GIVE_VARIABLE)]),
                  (SCRIPT_OP_BRANCH_UNLESS, [var(MENU_GIVE_VARIABLE), 0, "given%d" % k]),
                  (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(MENU_GIVES_VARIABLE), var(MENU_GIVES_VARIABLE), 1]),
                  "given%d" % k]
    lines += ["effect",
              (SCRIPT_OP_SOUND, [SOUND_ROOM_EFFECT, SOUND_PANNED_EFFECT_KEY, 0, SOUND_EFFECT_PAN, SOUND_EFFECT_VOLUME,
                                 var(MENU_EFFECT_RESULT_VARIABLE)]),
              (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(MENU_EFFECTS_VARIABLE), var(MENU_EFFECTS_VARIABLE), 1]),
              (SCRIPT_OP_WAIT, [MENU_EFFECT_SPACING]),
              (SCRIPT_OP_JUMP, ["effect"])]
    return assemble(lines)


def menu_room():
    room = Room(MENU_ROOM, MENU_ROOM_TYPE, scripts=[menu_player_script()], spawns=[(0, 0)])
    room.sounds = [(SOUND_PANNED_EFFECT_KEY, sound_panned_effect_block())]
    return room


# --- the storage room ------------------------------------------------------------------
# The player in the first room of a new game. Its script allows the items,
# weapons and armour actions, gives guns, an armour and ammunition, opens the
# special storage screen (weapons, armour and ammunition against the special
# storage), and once the player has closed it waits a while (long enough for
# a trip to the weapon screen), fills the bag and opens the full-bag screen
# for one more item, keeping the code given up for it.

SCRIPT_OP_OPEN_STORAGE = 238  # mode: 0 the workshop storage screen, any other the special storage screen
SCRIPT_OP_FULL_BAG = 169      # item, result: the code given up for it, -1 when declined
STORAGE_ROOM = 431
STORAGE_ROOM_TYPE = 4
STORAGE_FEATURE_MASK = 0x00D  # items, weapons, armour
STORAGE_BAG_CAPACITY = 12
STORAGE_GIVEN_ITEMS = (1, 2, 3, 9, 30, 14)
STORAGE_MODE = 1
STORAGE_PAUSE_FRAMES = 900    # field frames after the storage screen closes
STORAGE_FILLER = 16           # given until the bag is full
STORAGE_HELD_ITEM = 28        # waits for a place in the full bag
STORAGE_GIVE_VARIABLE = 390
STORAGE_RESULT_VARIABLE = 391  # the full-bag screen's answer
STORAGE_DONE_VARIABLE = 392    # 1 once the answer is in
STORAGE_CAPACITY_VARIABLE = 393
STORAGE_EXTRA_VARIABLE = 394


def storage_player_script():
    """Sets the feature mask and the bag's capacity, gives the items, opens
    the special storage screen, waits STORAGE_PAUSE_FRAMES frames, gives
    STORAGE_FILLER until one does not fit, opens the full-bag screen for
    STORAGE_HELD_ITEM and marks the answer in."""
    lines = [(SCRIPT_OP_SET_VECTOR, [0, 0, 0, 0]), (SCRIPT_OP_MENU_MASK, [STORAGE_FEATURE_MASK]),
             (SCRIPT_OP_INVENTORY, [INV_SET_CAPACITY, STORAGE_BAG_CAPACITY, 0, var(STORAGE_CAPACITY_VARIABLE),
                                    var(STORAGE_EXTRA_VARIABLE)])]
    lines += [(SCRIPT_OP_GIVE_ITEM, [code, var(STORAGE_GIVE_VARIABLE)]) for code in STORAGE_GIVEN_ITEMS]
    lines += [(SCRIPT_OP_WAIT, [2]), (SCRIPT_OP_OPEN_STORAGE, [STORAGE_MODE]),
              (SCRIPT_OP_WAIT, [STORAGE_PAUSE_FRAMES]),
              "fill", (SCRIPT_OP_GIVE_ITEM, [STORAGE_FILLER, var(STORAGE_GIVE_VARIABLE)]),
              (SCRIPT_OP_BRANCH_UNLESS, [var(STORAGE_GIVE_VARIABLE), 0, "full"]),
              (SCRIPT_OP_JUMP, ["fill"]),
              "full", (SCRIPT_OP_FULL_BAG, [STORAGE_HELD_ITEM, var(STORAGE_RESULT_VARIABLE)]),
              (SCRIPT_OP_ASSIGN, [var(STORAGE_DONE_VARIABLE), 1]),
              "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def storage_room():
    return Room(STORAGE_ROOM, STORAGE_ROOM_TYPE, scripts=[storage_player_script()], spawns=[(0, 0)])


# --- the Junk room -----------------------------------------------------------------------
# The player in the first room of a new game. Its script gives Junk three
# times and Super Junk once (the economy mod's items), counting the gives
# that were answered "added", then stands still; room 430 stays idle.

JUNK_ROOM = 431
JUNK_ROOM_TYPE = 4
JUNK_ITEM, SUPER_JUNK_ITEM = 20, 11
JUNK_GIVEN_ITEMS = (JUNK_ITEM, JUNK_ITEM, JUNK_ITEM, SUPER_JUNK_ITEM)
JUNK_START_FRAMES = 2
JUNK_GIVE_VARIABLE = 399
JUNK_GIVES_VARIABLE = 400     # gives answered "added"
JUNK_DONE_VARIABLE = 401      # 1 once every give ran


def junk_player_script():
    """Stands at the origin, waits JUNK_START_FRAMES frames, gives
    JUNK_GIVEN_ITEMS one by one, counting those added, marks the end and
    idles."""
    lines = [(SCRIPT_OP_SET_VECTOR, [0, 0, 0, 0]), (SCRIPT_OP_WAIT, [JUNK_START_FRAMES])]
    for k, code in enumerate(JUNK_GIVEN_ITEMS):
        lines += [(SCRIPT_OP_GIVE_ITEM, [code, var(JUNK_GIVE_VARIABLE)]),
                  (SCRIPT_OP_BRANCH_UNLESS, [var(JUNK_GIVE_VARIABLE), 0, "given%d" % k]),
                  (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, var(JUNK_GIVES_VARIABLE), var(JUNK_GIVES_VARIABLE), 1]),
                  "given%d" % k]
    lines += [(SCRIPT_OP_ASSIGN, [var(JUNK_DONE_VARIABLE), 1]),
              "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def junk_room():
    return Room(JUNK_ROOM, JUNK_ROOM_TYPE, scripts=[junk_player_script()], spawns=[(0, 0)])


# --- the progression room ---------------------------------------------------------------
# The player in the first room of a new game. Its script allows the menu's
# actions, grants bonus points through the level-up result panel (inventory
# command 1118, opcode 233), then opens the name entry for the player's name
# (opcode 239) and marks both answers in; the pad does the rest.

SCRIPT_OP_NAME_ENTRY = 239     # mode: 0 the player's name, any other an item's
INV_LEVEL_UP_POINTS = 1118     # points: the level-up result panel granting them
PROGRESSION_ROOM = 431
PROGRESSION_ROOM_TYPE = 4
PROGRESSION_FEATURE_MASK = 0x1FF  # every menu action
PROGRESSION_POINTS = 250
PROGRESSION_START_FRAMES = 2
PROGRESSION_RESULT_VARIABLE = 396   # the level-up panel's menu result
PROGRESSION_EXTRA_VARIABLE = 397
PROGRESSION_DONE_VARIABLE = 398     # 1 once the name entry has closed


def progression_player_script():
    """Stands at the origin, allows every menu action, waits
    PROGRESSION_START_FRAMES frames, opens the level-up result panel with
    PROGRESSION_POINTS bonus points, then the name entry, and marks the end."""
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, 0, 0, 0]), (SCRIPT_OP_MENU_MASK, [PROGRESSION_FEATURE_MASK]),
        (SCRIPT_OP_WAIT, [PROGRESSION_START_FRAMES]),
        (SCRIPT_OP_INVENTORY, [INV_LEVEL_UP_POINTS, PROGRESSION_POINTS, 0, var(PROGRESSION_RESULT_VARIABLE),
                               var(PROGRESSION_EXTRA_VARIABLE)]),
        (SCRIPT_OP_NAME_ENTRY, [0]),
        (SCRIPT_OP_ASSIGN, [var(PROGRESSION_DONE_VARIABLE), 1]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def progression_room():
    return Room(PROGRESSION_ROOM, PROGRESSION_ROOM_TYPE, scripts=[progression_player_script()], spawns=[(0, 0)])


# --- the room library room -------------------------------------------------------------
# A new game starts in an entry room that sends the game on to room 22
# ROOMLIB_ENTRY_FRAMES frames in. Room 22's class directory binds three
# entries of the room library's actor-control table at the addresses room 22
# names them by. There the modelled actor's own script puts it in action
# ROOMLIB_ACTOR_MODE (the classes move an actor only in a mode above 1),
# then, one movement after the other, starts a class owned by itself (opcode
# 106), configures it (107), links the signal word (108 with op 25) and
# waits until the word reads 0; after each movement it pauses
# ROOMLIB_PAUSE_FRAMES frames, and after the last it asks for the exit room,
# an idle room.

SCRIPT_OP_SET_ACTION = 46       # action: the running actor starts it (its mode)
SCRIPT_OP_START_CLASS = SCRIPT_OP_START_EFFECT  # class, result: the process slot
SCRIPT_OP_SEND_CLASS = 107      # slot, op, a, b, c
SCRIPT_OP_QUERY_CLASS = 108     # slot, op, then three variables the class may answer into
ROOMLIB_ROOM, ROOMLIB_ENTRY_ROOM, ROOMLIB_EXIT_ROOM = 22, 431, 430
ROOMLIB_ROOM_TYPE = 4
ROOMLIB_ENTRY_FRAMES = 2
# Class slot and the console address room 22 names it by: entry 0 (class D),
# entry 4 (class C) and entry 2 (class E) of the actor-control table.
ROOMLIB_SWOOP_SLOT, ROOMLIB_HOP_SLOT, ROOMLIB_GLIDE_SLOT = 70, 73, 75
ROOMLIB_CLASSES = ((ROOMLIB_SWOOP_SLOT, 0x801924E8), (ROOMLIB_HOP_SLOT, 0x80192558),
                   (ROOMLIB_GLIDE_SLOT, 0x80192520))
ROOMLIB_ACTOR_MODE = 2
ROOMLIB_START = (-200, 0, 0)     # whole units; the floor is y 0
ROOMLIB_FIRST_FRAMES = 4         # room frames before the first class starts
ROOMLIB_PAUSE_FRAMES = 6         # after each movement
ROOMLIB_SLOT_VARIABLE = 380
ROOMLIB_SIGNAL_VARIABLE = 381
ROOMLIB_ANSWER_VARIABLES = (382, 383)  # the query's other two cells, unused by op 25
ROOMLIB_SIGNAL_OP = 25
# The movements: (class letter, class slot, configuration sends (op, a, b,
# c)). Positions are 16.16, y grows downward. A 36-frame eased glide over
# about 420 units; a 20-frame hop of gravity 1.0 (about 50 units high) back
# across; a swoop of radius 12 looping up toward a point 100 units above the
# floor, twice as wide as the default.
ROOMLIB_MOVES = (
    ("E", ROOMLIB_GLIDE_SLOT, ((17, 200 << 16, 0, 120 << 16), (15, 36, 1, 0))),
    ("C", ROOMLIB_HOP_SLOT, ((17, 0, 0, -60 << 16), (15, 20, 0, 0), (13, 1 << 16, 0, 0))),
    ("D", ROOMLIB_SWOOP_SLOT, ((17, 300 << 16, -100 << 16, -60 << 16), (4, 12 << 16, 0, 0), (3, 2048, 0, 0))),
)


def roomlib_actor_script():
    """Places the actor at ROOMLIB_START in its action ROOMLIB_ACTOR_MODE,
    waits ROOMLIB_FIRST_FRAMES frames, runs ROOMLIB_MOVES one after the other
    (each waited for through the signal word, then ROOMLIB_PAUSE_FRAMES
    frames) and asks for the exit room."""
    x, y, z = ROOMLIB_START
    slot, signal = var(ROOMLIB_SLOT_VARIABLE), var(ROOMLIB_SIGNAL_VARIABLE)
    lines = [(SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
             (SCRIPT_OP_SET_ACTION, [ROOMLIB_ACTOR_MODE]),
             (SCRIPT_OP_WAIT, [ROOMLIB_FIRST_FRAMES])]
    for k, (_, class_slot, sends) in enumerate(ROOMLIB_MOVES):
        lines.append((SCRIPT_OP_START_CLASS, [class_slot, slot]))
        lines += [(SCRIPT_OP_SEND_CLASS, [slot] + list(send)) for send in sends]
        answers = [var(v) for v in ROOMLIB_ANSWER_VARIABLES]
        lines += [(SCRIPT_OP_QUERY_CLASS, [slot, ROOMLIB_SIGNAL_OP, signal] + answers),
                  "moving%d" % k, (SCRIPT_OP_JUMP_IF_ZERO, [signal, "moved%d" % k]),
                  (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["moving%d" % k]),
                  "moved%d" % k, (SCRIPT_OP_WAIT, [ROOMLIB_PAUSE_FRAMES])]
    lines += [(SCRIPT_OP_GO_TO_SCENE, [room_scene_code(ROOMLIB_EXIT_ROOM)]),
              "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def roomlib_rooms():
    """The entry room, room 22 and the idle exit room."""
    entry = Room(ROOMLIB_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(ROOMLIB_ENTRY_FRAMES, room_scene_code(ROOMLIB_ROOM))], spawns=[(DRIVER_TYPE, 0)])
    room = with_model_actor(idle_room(ROOMLIB_ROOM, ROOMLIB_ROOM_TYPE))
    room.scripts[MODEL_ACTOR_TYPE] = roomlib_actor_script()
    # The actor's model type also has an animation for the action it moves in.
    actor_type, data, placement, actions = room.models[0]
    room.models = [(actor_type, data, placement, {**actions, ROOMLIB_ACTOR_MODE: actor_idle_animation()})]
    room.classes = list(ROOMLIB_CLASSES)
    return entry, room, idle_room(ROOMLIB_EXIT_ROOM, 5)



# --- the room attack rooms --------------------------------------------------------
#
# Room 431 sends the game to room 234; from there each room of the set sends
# it on to the next (234, 411, 380, 390). Each room's class directory binds
# room library attack programs at that room's addresses. In each, an enemy
# stands in front of the player with a battle slot and an action record that
# hurts by touch; the driver enters the battle; then the enemy starts the
# room's attacks in turn (owned by itself), sends each its initialize
# commands and runs the action record, whose running state lets the attack's
# hits land on the player and which ends with the attack; after the last it
# cuts the battle off and, once it has ended, asks for the next room.

SCRIPT_OP_RUN_ACTION = 100       # record, result: runs one action record (waits until it ends)
SCRIPT_OP_SET_ACTION_RECORD = 183  # record, effect type, enter action, exit action, power
ROOMATTACK_ENTRY_ROOM = 431
ROOMATTACK_ROOM_TYPE = 4
ROOMATTACK_ENTRY_FRAMES = 2
ROOMATTACK_ENEMY_TYPE = 2
ROOMATTACK_ENEMY_HP = 500
# The enemy's action record 3: no status effect, enter action 6, exit action
# 7, the touch's power; records past the third end when their effect ends
# them, so it runs as long as the attack.
ROOMATTACK_RECORD = 3
ROOMATTACK_ENTER_ACTION, ROOMATTACK_EXIT_ACTION = 6, 7
ROOMATTACK_POWER = 30
ROOMATTACK_ENEMY_ACTIONS = (0, 1, 2, ROOMATTACK_ENTER_ACTION, ROOMATTACK_EXIT_ACTION)
# Variables: the attack's process slot and the action's result; each room's
# driver progress (1 once that room's battle is entered) is a variable of its
# own, from ROOMATTACK_PROGRESS_VARIABLE on, since the bank outlives a room.
ROOMATTACK_SLOT_VARIABLE = 385
ROOMATTACK_RESULT_VARIABLE = 386
ROOMATTACK_MODE_VARIABLE = 387  # the battle mode read while the battle ends
ROOMATTACK_PROGRESS_VARIABLE = 390
ROOMATTACK_START_FRAMES = 2
# The rooms in the order the game visits them: map number, where the enemy
# stands, the class slots the room binds with their addresses (those of
# tools/room_bindings.tsv), and the attacks the enemy starts, each a class
# slot and its initialize commands (operation 0 or another, three values).
# Room 234: the spark ring; the sound burst with no radial step and no arm
# growth (its sparks stay where they start), swing step 418; the burst
# sparks at speed 0 (they burst where they start).
# Room 411: the ground sweep with strokes of length 0 (its tip stays where
# it lands), the orbit trail, the rising spray at speed 0 with no spread; the
# enemy stands near, so that its mouth lies over the player.
# Room 380: the jitter spark, the burst orb at speed 0, the beam spark at a
# target 215 units from the player, burning 30 frames and testing every 4th;
# for the beam alone the enemy sets the floor polygon ROOMATTACK_FLOOR (else
# the beam would end where it reached its target, off every floor).
# Room 390: the comet barrage (program 125).
# The other attacks the rooms bind stay out: the phased sparks of program
# 124 land on random points round the player, so its hits are the room's
# random numbers', and program 127 never marks its owner busy.
ROOMATTACK_ROOMS = (
    (234, (0, 0, 300), ((116, 0x801947EC), (142, 0x80194864), (180, 0x801948BC)),
     ((142, ((0, 0, 0, 0),)), (116, ((0, 0, 0, 418),)), (180, ((0, 0, 0, 0),)))),
    (411, (0, 0, 150), ((137, 0x80192228), (138, 0x801922A8), (139, 0x801922F8)),
     ((137, ((0, 0, 0, 0),)), (138, ((0, 0, 0, 0),)), (139, ((0, 0, -295, 0),)))),
    (380, (0, 0, 300), ((126, 0x80192BC0), (129, 0x80192B08), (130, 0x80192B64)),
     ((126, ((0, 0, 0, 0),)), (129, ((0, 0, 0, 0),)), (130, ((1, 0, 30, 4), (0, 0, -215, 0)), True))),
    (390, (0, 0, 300), ((124, 0x80195E84), (125, 0x80195F28), (127, 0x80195F98)),
     ((125, ((0, 0, 0, 0),)),)),
)
ROOMATTACK_ROOM = ROOMATTACK_ROOMS[0][0]
# The floor polygon an attack marked so runs on: a square round the player.
ROOMATTACK_FLOOR = ((-2000, -2000), (2000, -2000), (2000, 2000), (-2000, 2000))
SCRIPT_OP_SET_FLOOR_POLYGON = 227  # offset of the corners in the script (16-bit units), count
ROOMATTACK_EXIT_ROOM = 430


def roomattack_driver_script(progress_variable, lines=()):
    """Enters the battle after ROOMATTACK_START_FRAMES frames, turns the
    gauges on and says so, plays `lines` (none unless given); then idles
    (the battle goes on)."""
    progress = var(progress_variable)
    return assemble([
        (SCRIPT_OP_WAIT, [ROOMATTACK_START_FRAMES]),
        (SCRIPT_OP_ENTER_BATTLE, [BATTLE_HUD_CORNER]),
        (SCRIPT_OP_ENABLE_GAUGES, []),
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, progress, 1, 0]),
    ] + list(lines) + [
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def attack_enemy_script(position, sequence, progress_variable, next_room, hp=ROOMATTACK_ENEMY_HP,
                        floor=ROOMATTACK_FLOOR):
    """Stands at `position`, takes a battle slot with `hp` and its action
    record; once the battle is entered plays `sequence` (script lines); then
    cuts the battle off, waits for its end, asks for `next_room` (stays
    where it is without one) and idles. The floor polygon `floor` follows
    the code at the label "floor"."""
    x, y, z = position
    progress = var(progress_variable)
    lines = [
        (SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
        (SCRIPT_OP_TAKE_BATTLE_SLOT, []),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP_CAP, hp]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP, hp]),
        (SCRIPT_OP_SET_ACTION_RECORD, [ROOMATTACK_RECORD, 0, ROOMATTACK_ENTER_ACTION, ROOMATTACK_EXIT_ACTION,
                                       ROOMATTACK_POWER]),
        "entering", (SCRIPT_OP_JUMP_IF_ZERO, [progress, "later"]),
    ] + list(sequence)
    # The battle ends before the room does: the next room's enters afresh.
    mode = var(ROOMATTACK_MODE_VARIABLE)
    onward = [(SCRIPT_OP_GO_TO_SCENE, [room_scene_code(next_room)])] if next_room is not None else []
    lines += [
        (SCRIPT_OP_CUT_OFF_BATTLE, []),
        "ending", (SCRIPT_OP_READ_BATTLE_MODE, [mode]),
        (SCRIPT_OP_BRANCH_UNLESS, [mode, BATTLE_CUT_OFF_END, "still"]),
    ] + onward + [
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
        "still", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["ending"]),
        "later", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["entering"]),
        "floor",
    ]
    # The floor polygon's corners follow the code, as PolygonVertex records.
    return assemble(lines) + b"".join(struct.pack("<HhHh", 0, x, 0, z) for x, z in floor)


def roomattack_enemy_script(position, attacks, progress_variable, next_room, waits=None, floor=ROOMATTACK_FLOOR):
    """The attack enemy (attack_enemy_script) whose sequence, for each of
    `attacks`, starts the attack, waits its frames of `waits` (none unless
    given), sends its initialize commands and runs the action record (until
    the attack ends), the floor polygon `floor` set around it where the
    attack asks (for an attack of class slot None it only waits and runs the
    record)."""
    slot = var(ROOMATTACK_SLOT_VARIABLE)
    lines = []
    for k, (class_slot, sends, *floored) in enumerate(attacks):
        if floored:
            lines.append((SCRIPT_OP_SET_FLOOR_POLYGON, ["floor", len(floor)]))
        if class_slot is not None:
            lines.append((SCRIPT_OP_START_CLASS, [class_slot, slot]))
        if waits and waits[k]:
            lines.append((SCRIPT_OP_WAIT, [waits[k]]))
        lines += [(SCRIPT_OP_SEND_CLASS, [slot] + list(send)) for send in sends]
        lines.append((SCRIPT_OP_RUN_ACTION, [ROOMATTACK_RECORD, var(ROOMATTACK_RESULT_VARIABLE)]))
        if floored:
            lines.append((SCRIPT_OP_SET_FLOOR_POLYGON, ["floor", 0]))
    return attack_enemy_script(position, lines, progress_variable, next_room, floor=floor)


def attack_room(number, room_type, player, enemy, driver, classes):
    """A room of the attack rooms' kind: the player's, the enemy's and the
    driver's scripts (the driver spawned first, so it runs after the others
    in a frame), the enemy's model with its actions, the model room's view
    and the class directory `classes`."""
    scripts = [idle_script()] * (DRIVER_TYPE + 1)
    scripts[0], scripts[ROOMATTACK_ENEMY_TYPE], scripts[DRIVER_TYPE] = player, enemy, driver
    room = Room(number, room_type, scripts=scripts, spawns=[(DRIVER_TYPE, 0), (0, 0), (ROOMATTACK_ENEMY_TYPE, 0)])
    room.models = [(ROOMATTACK_ENEMY_TYPE, actor_model(), texture_placement(640, 256, 460),
                    {action: arena_enemy_animation() for action in ROOMATTACK_ENEMY_ACTIONS})]
    room.geometry = geometry.Geometry(views=[MODEL_ROOM_VIEW])
    room.classes = list(classes)
    return room


def roomattack_rooms():
    """The entry room, the attack rooms and the idle exit room: in each
    attack room the player at the origin, the enemy and the driver (spawned
    first, so it runs after the others in a frame)."""
    entry = Room(ROOMATTACK_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(ROOMATTACK_ENTRY_FRAMES, room_scene_code(ROOMATTACK_ROOM))], spawns=[(DRIVER_TYPE, 0)])
    rooms = [entry]
    for k, (number, position, classes, attacks) in enumerate(ROOMATTACK_ROOMS):
        following = ROOMATTACK_ROOMS[k + 1][0] if k + 1 < len(ROOMATTACK_ROOMS) else ROOMATTACK_EXIT_ROOM
        progress = ROOMATTACK_PROGRESS_VARIABLE + k
        rooms.append(attack_room(number, ROOMATTACK_ROOM_TYPE, arena_player_script(),
                                 roomattack_enemy_script(position, attacks, progress, following),
                                 roomattack_driver_script(progress), classes))
    return tuple(rooms) + (idle_room(ROOMATTACK_EXIT_ROOM, 5),)


# --- the room effect rooms -----------------------------------------------------------
# Room 431 sends the game to room 146, whose class directory binds the ground
# eruption (slot 37) and the falling burst (40) as the console's room 146
# does; the game walks on to room 174 (the glow orb, 8, and the drop field,
# 9) and then to room 186 (the twelve-element line, 11, and the orbit set,
# 36). In each room the modelled enemy takes a battle slot, enters the
# battle, starts both classes the room binds, owned by itself, in one frame,
# sends each its variables and then runs an attack record: a short enter
# action, then an exit action long enough to outlast the room, during which
# the running record lets the classes' hits connect. A class's close (but
# the eruption's) finishes the action and so ends the record; the enemy then
# runs it again, so that the other class's hits connect again. The player's
# script places the player at the points of the room's path; a driver
# (spawned last) sends the game on to the next room.
ROOMFX_ROOM, ROOMFX_EXIT_ROOM = 146, 430
ROOMFX_ROOM_TYPE = 4
ROOMFX_ENTRY_FRAMES = 2
ROOMFX_ERUPTION_SLOT, ROOMFX_FALLING_SLOT = 37, 40
ROOMFX_CLASSES = ((ROOMFX_ERUPTION_SLOT, 0x801924AC), (ROOMFX_FALLING_SLOT, 0x80192564))
ROOMFX_ENEMY_HP = 100
ROOMFX_ENEMY_PLACE = (0, 0, 2500)  # whole units, away from the player's path
# The process slots of the two classes the enemy starts, and the attack
# record's result.
ROOMFX_SLOT_VARIABLES = (380, 382)
ROOMFX_RESULT_VARIABLE = 381
# The eruption's variables (index, value): its point (x, y, z in whole
# units), the contact radius and the reload period in frames.
ROOMFX_ERUPTION_VARIABLES = ((1, 0), (2, 0), (3, 1000), (4, 300), (5, 6))
# The falling burst's variables: one drop in the loop (its script drops a
# second 40 frames on), the ground pulse's growth a frame, its life in frames
# and the reload period. The drops start at the enemy's joint 0, above the
# floor the eruption puts at 0, and splash at once; each pulse outlives the
# splash's particles, whose lives hang on random draws, so the class closes
# when the second pulse ends.
ROOMFX_FALLING_VARIABLES = ((0, 1), (1, 60), (2, 80), (3, 20))
# The player's path: (room frame, x, z in whole units), each place held
# until the next: through the eruption's radius, then near the drops' point
# (a few units in front of the enemy) while the first pulse is wide, away
# before it shrinks.
ROOMFX_PATH = ((0, -1500, 1000), (8, -200, 1000), (18, 1500, 1000), (30, 60, 2440), (55, 1500, 1000))
# Frames each room stays before its driver asks for the next: room 146 sees
# its eruption and its falling burst close; 174 the drop's hit and the glow
# orb's hit and close; 186 the line's hits and the close of both classes.
ROOMFX_STAY_FRAMES = 80
ROOMFX_ERUPTION_STAY_FRAMES = 140
# Room 174: the drop field's variant 2 (one column, yaw 0, never released).
# Its drops fall along the column from the enemy's joint 0, which the disc's
# pose places: the player stands where drop 0 is first drawn, 763 units in
# front of the enemy (-z), so that its first hit does not hang on the
# joint's few units of offset from the enemy's place.
ROOMFX_DROP_ROOM, ROOMFX_DROP_SLOT, ROOMFX_GLOW_SLOT = 174, 9, 8
ROOMFX_DROP_CLASSES = ((ROOMFX_GLOW_SLOT, 0x80196CC4), (ROOMFX_DROP_SLOT, 0x80196E30))
ROOMFX_DROP_VARIABLES = ((0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 2), (8, 0))
# Before that the player, first behind the enemy where no orb flies, steps
# onto the middle of the glow orb's first orb (45 degrees off the enemy's
# -z, 200 units a frame) as it is drawn in room frame 16, so that its hit
# does not hang on the joint's offset either.
ROOMFX_DROP_PATH = ((0, -1500, 3500), (16, -1278, 1222), (20, 0, ROOMFX_ENEMY_PLACE[2] - 763))
# The glow orb's variables: the orbs' speed, the fan (1: from +512 down) and
# its turn. The other orbs leave the floor area, and the class closes,
# before the room's end.
ROOMFX_GLOW_VARIABLES = ((0, 200), (1, 1), (2, 0))
# Room 186: the twelve-element line, standing still (step 0), elements 400
# apart along the enemy's joint 0 so that only the first, at the joint, is
# lit; its floor sprite grows from a quarter of 100 to 3100 in one frame, so
# the player 300 units beside the joint is first inside it in the line's
# third frame whatever the joint's turn and few units of offset; every
# element's timer ends the line at 50.
ROOMFX_LINE_ROOM, ROOMFX_LINE_SLOT, ROOMFX_ORBIT_SLOT = 186, 11, 36
ROOMFX_LINE_CLASSES = ((ROOMFX_LINE_SLOT, 0x80194164), (ROOMFX_ORBIT_SLOT, 0x80194214))
ROOMFX_LINE_VARIABLES = ((0, 0), (1, 50), (2, 0), (3, 400), (4, 0), (5, 3000), (6, 4000))
ROOMFX_LINE_PATH = ((0, -1500, 1000), (10, 300, ROOMFX_ENEMY_PLACE[2]))
# The orbit set's variables: variant 0, which never hits and closes before
# the line's second hit; the record the enemy runs again lets that hit
# connect.
ROOMFX_ORBIT_VARIABLES = ((0, 0),)
# The effect floor area every room's enemy sets: the square from (-4000,
# -4000) to (4000, 4000), whole units.
ROOMFX_FLOOR_HALF = 4000
SCRIPT_OP_SET_FLOOR_AREA = 227     # corners (offset in the script, 16-bit units), count
# The enemy's actions: its base action, the attack record's enter action
# (MODEL_ACTOR_FRAMES frames) and exit action (ROOMFX_EXIT_FRAMES frames).
ROOMFX_BASE_ACTION, ROOMFX_ENTER_ACTION, ROOMFX_EXIT_ACTION = 2, 6, 7
ROOMFX_EXIT_FRAMES = 200
# Attack record 0: the power of a connected hit (the player outlives the
# walk's hits), category 1 (a hit does not end the record), a hit frame past
# the exit action's end, and contact ids that end at once (the enemy's body
# hurts nobody).
ROOMFX_RECORD = 0
ROOMFX_POWER = 130
ROOMFX_CATEGORY = 1
ROOMFX_HIT_FRAME = 255
ROOMFX_NO_CONTACT_IDS = (0x80, 0x80, 0x80, 0x80)
SCRIPT_OP_RUN_RECORD = 100         # record, result: runs an attack record to its end; waits
SCRIPT_OP_DEFINE_RECORD = 112      # record, type, enter, exit, power, four ids, category, hit frame
SCRIPT_OP_RECORD_STEPS = 176       # record, enter step, exit step (16.16 frames a frame)
# The rooms in the order the game walks through them: (room, the classes the
# enemy starts, in order, each (class slot, its variables), the player's
# path, the class directory, the effect floor area set, the frames the room
# stays).
ROOMFX_WALK = ((ROOMFX_ROOM, ((ROOMFX_ERUPTION_SLOT, ROOMFX_ERUPTION_VARIABLES),
                              (ROOMFX_FALLING_SLOT, ROOMFX_FALLING_VARIABLES)), ROOMFX_PATH, ROOMFX_CLASSES, False,
                ROOMFX_ERUPTION_STAY_FRAMES),
               (ROOMFX_DROP_ROOM, ((ROOMFX_DROP_SLOT, ROOMFX_DROP_VARIABLES),
                                   (ROOMFX_GLOW_SLOT, ROOMFX_GLOW_VARIABLES)),
                ROOMFX_DROP_PATH, ROOMFX_DROP_CLASSES, True, ROOMFX_STAY_FRAMES),
               (ROOMFX_LINE_ROOM, ((ROOMFX_LINE_SLOT, ROOMFX_LINE_VARIABLES),
                                   (ROOMFX_ORBIT_SLOT, ROOMFX_ORBIT_VARIABLES)),
                ROOMFX_LINE_PATH, ROOMFX_LINE_CLASSES, True, ROOMFX_STAY_FRAMES))


def roomfx_animation(frames):
    """`frames` frames of the modelled actor's idle pose."""
    pose = {"root": MODEL_ACTOR_ROOT, "bones": [tuple(b) for b in MODEL_ACTOR_BONES]}
    return model_module().build_animation([pose] * frames, encoding="byte", hit=(0, -64, 0, 40))


def roomfx_floor_corners():
    """The effect floor square's corners as the floor area takes them: x and
    z in 16.16, in order around the square."""
    h = ROOMFX_FLOOR_HALF
    return b"".join(s32(x << 16) + s32(z << 16) for x, z in ((-h, -h), (h, -h), (h, h), (-h, h)))


def roomfx_enemy_script(starts, quiet=False, floor=False):
    """Takes an enemy battle slot, gives itself HP, enters the battle, turns
    the gauges on, starts the classes of `starts` ((class slot, variables)
    each) owned by itself in one frame and sends each its variables (not
    when `quiet`); then runs attack record 0 again each time it ends (a
    class's close, but the eruption's, ends it). With `floor` it first sets
    the effect floor area, whose corners follow the script."""
    x, y, z = ROOMFX_ENEMY_PLACE

    def lines(corners_at):
        out = [(SCRIPT_OP_SET_FLOOR_AREA, [corners_at, 4])] if floor else []
        out += [(SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
                (SCRIPT_OP_TAKE_BATTLE_SLOT, []),
                (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP_CAP, ROOMFX_ENEMY_HP]),
                (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP, ROOMFX_ENEMY_HP]),
                (SCRIPT_OP_ENTER_BATTLE, [BATTLE_HUD_CORNER]),
                (SCRIPT_OP_ENABLE_GAUGES, []),
                (SCRIPT_OP_SET_ACTION, [ROOMFX_BASE_ACTION]),
                (SCRIPT_OP_DEFINE_RECORD, [ROOMFX_RECORD, 0, ROOMFX_ENTER_ACTION, ROOMFX_EXIT_ACTION, ROOMFX_POWER]
                 + list(ROOMFX_NO_CONTACT_IDS) + [ROOMFX_CATEGORY, ROOMFX_HIT_FRAME]),
                (SCRIPT_OP_RECORD_STEPS, [ROOMFX_RECORD, 1 << 16, 1 << 16])]
        if not quiet:
            for (slot_id, variables), slot in zip(starts, map(var, ROOMFX_SLOT_VARIABLES)):
                out.append((SCRIPT_OP_START_CLASS, [slot_id, slot]))
                out += [(SCRIPT_OP_SEND_CLASS, [slot, index, value, 0, 0]) for index, value in variables]
        return out + ["attack", (SCRIPT_OP_RUN_RECORD, [ROOMFX_RECORD, var(ROOMFX_RESULT_VARIABLE)]),
                      (SCRIPT_OP_JUMP, ["attack"])]

    code = assemble(lines(0))
    if not floor:
        return code
    # The corners follow the code, whose length does not hang on their place.
    return assemble(lines(len(code) // 2)) + roomfx_floor_corners()


def roomfx_player_script(path):
    """Places the player at each point of `path` in its frame."""
    lines, frame = [], 0
    for at, x, z in path:
        if at > frame:
            lines.append((SCRIPT_OP_WAIT, [at - frame]))
            frame = at
        lines.append((SCRIPT_OP_SET_VECTOR, [0, x << 16, 0, z << 16]))
    lines += ["idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])]
    return assemble(lines)


def roomfx_room(map_number, starts, path, classes, floor, stay, next_room, quiet=False):
    """A room of the walk: the player on `path`, the enemy starting the
    classes of `starts` (not when `quiet`), the driver going on to
    `next_room` after `stay` frames."""
    scripts = [roomfx_player_script(path), roomfx_enemy_script(starts, quiet, floor)]
    scripts += [idle_script()] * (DRIVER_TYPE - len(scripts))
    scripts.append(go_to_scene_script(stay, room_scene_code(next_room)))
    room = with_model_actor(Room(map_number, ROOMFX_ROOM_TYPE, scripts=scripts, spawns=[(0, 0)]))
    room.spawns = room.spawns + [(DRIVER_TYPE, 0)]
    actor_type, data, placement, _ = room.models[0]
    room.models = [(actor_type, data, placement, {
        ROOMFX_BASE_ACTION: actor_idle_animation(), ROOMFX_ENTER_ACTION: actor_idle_animation(),
        ROOMFX_EXIT_ACTION: roomfx_animation(ROOMFX_EXIT_FRAMES)})]
    room.classes = list(classes)
    return room


def roomfx_rooms(quiet=False):
    """The entry room, the rooms of ROOMFX_WALK and the idle exit room; with
    `quiet` the enemy of room 146 starts no class."""
    entry = Room(ROOMLIB_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(ROOMFX_ENTRY_FRAMES, room_scene_code(ROOMFX_ROOM))], spawns=[(DRIVER_TYPE, 0)])
    rooms = []
    for k, (number, starts, path, classes, floor, stay) in enumerate(ROOMFX_WALK):
        following = ROOMFX_WALK[k + 1][0] if k + 1 < len(ROOMFX_WALK) else ROOMFX_EXIT_ROOM
        rooms.append(roomfx_room(number, starts, path, classes, floor, stay, following,
                                 quiet=quiet and number == ROOMFX_ROOM))
    return (entry, *rooms, idle_room(ROOMFX_EXIT_ROOM, 5))


# --- the room module rooms -------------------------------------------------------------
# Room 431 sends the game through the module rooms in the order of
# MODULES_ROUTE and on to the idle exit room. Every module room binds the
# class directory tools/room_bindings.tsv gives for it, at the addresses the
# room names its tables by; its driver's script plays the room's scene and
# then asks for the next room on the route. A module room is one entry of
# MODULES_ROOMS: its map number and the function that builds it, given the
# next room's map number.

MODULES_ENTRY_ROOM, MODULES_EXIT_ROOM = 431, 430
MODULES_ENTRY_FRAMES = 2
MODULES_ROOM_TYPE = 4
ROOM_BINDINGS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "room_bindings.tsv")


def room_directory(map_number):
    """The class directory of room `map_number` as tools/room_bindings.tsv
    lists it: (class slot, console address) pairs by slot."""
    entries = []
    with open(ROOM_BINDINGS) as fh:
        for line in fh:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5 or not fields[0].isdigit():
                continue
            slot, _, _, address, room = fields
            if int(room) == map_number:
                entries.append((int(slot), int(address, 16)))
    assert entries, "no class directory for room %d" % map_number
    return sorted(entries)


# Room 272: its display-area class (slot 15). The room uploads a picture
# into the strip the class keeps (M272_STRIP) and one into the upper half of
# the area it parks (M272_AREA; the whole area would not fit the room's image
# block beside the strip); the parking place (M272_PARKED) holds something
# else (the room's own image lies inside it). The driver starts a process of the
# class in room frame M272_KEEP_FRAME (phase 0, the phase every load of the
# room leaves), sends it phase 1 in room frame M272_RESTORE_FRAME and
# starts another process at once (phase 1); M272_LEAVE_FRAMES frames later
# it asks for the next room.
M272_ROOM = 272
M272_CLASS_SLOT = 15
M272_STRIP = (0, 448, 320, 64)
M272_AREA = (320, 256, 192, 256)
M272_PARKED = (768, 256, 192, 256)
M272_KEEP_FRAME = 4
M272_RESTORE_FRAME = 12
M272_LEAVE_FRAMES = 8
M272_SLOT_VARIABLE = 380
M272_SECOND_SLOT_VARIABLE = 381
M272_PHASE_RESTORE = 1


def m272_pictures():
    """The room's uploads into the strip and the area: (x, y, width in
    halfwords, height, words)."""
    pictures = []
    area_x, area_y, area_w, area_h = M272_AREA
    for seed, (x, y, w, h) in ((41, M272_STRIP), (43, (area_x, area_y, area_w, area_h // 2))):
        pictures.append((x, y, w, h, list(struct.unpack("<%dH" % (w * h), pixels(seed, w * h)))))
    return pictures


def m272_driver_script(next_room):
    slot = var(M272_SLOT_VARIABLE)
    return assemble([
        (SCRIPT_OP_WAIT, [M272_KEEP_FRAME]),
        (SCRIPT_OP_START_CLASS, [M272_CLASS_SLOT, slot]),
        (SCRIPT_OP_WAIT, [M272_RESTORE_FRAME - M272_KEEP_FRAME]),
        (SCRIPT_OP_SEND_CLASS, [slot, 0, M272_PHASE_RESTORE, 0, 0]),
        (SCRIPT_OP_START_CLASS, [M272_CLASS_SLOT, var(M272_SECOND_SLOT_VARIABLE)]),
        (SCRIPT_OP_WAIT, [M272_LEAVE_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(next_room)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def m272_room(next_room):
    room = Room(M272_ROOM, MODULES_ROOM_TYPE, scripts=[idle_script()] * DRIVER_TYPE + [m272_driver_script(next_room)],
                spawns=[(DRIVER_TYPE, 0)])
    room.images = m272_pictures()
    room.classes = room_directory(M272_ROOM)
    return room


# Room 273: its boss, the modelled actor as an enemy, takes a battle slot and
# enters the battle, starts its hover class (slot 82: bob of M273_AMPLITUDE
# over M273_PERIOD frames around M273_BASE, the choice inputs linked to two
# variables), hovers M273_HOVER_FRAMES frames, chooses from weight set
# M273_SET into M273_CHOICE_VARIABLE, starts the sweep (task slot 185) with
# M273_LOOPS repeats on side M273_SIDE and runs an attack record whose exit
# action is the sweep's animation (mode 13): the battle lands a hit only
# while the record's action runs, which starts when the short enter action
# ends. The sweep ends the record; the room then asks for the next one.
# The player stands where both of the sweep's drop volleys fall: the boss's
# model has no arm joint, so its drops leave from the world's origin
# whatever the boss's place and bob, and land 130 to 180 units from it.
M273_ROOM = 273
M273_HOVER_SLOT, M273_SWEEP_SLOT = 82, 185
M273_BOSS_PLACE = (0, 0, 2500)   # whole units
M273_PLAYER_PLACE = (-60, 0, -120)
M273_BOSS_HP = 400
M273_AMPLITUDE, M273_PERIOD, M273_BASE = 1024, 24, -300 << 16
M273_HOVER_FRAMES = 30
M273_SET = 2
M273_LOOPS, M273_SIDE = 1, 0
M273_BASE_ACTION, M273_ENTER_ACTION, M273_SWEEP_ACTION = 2, 12, 13
M273_ENTER_FRAMES, M273_SWEEP_FRAMES = 4, 140
M273_RECORD, M273_POWER = 0, 130
M273_HOVER_VARIABLE, M273_SWEEP_VARIABLE = 380, 381
M273_ANGLE_VARIABLE, M273_DISTANCE_VARIABLE = 382, 383
M273_SET_VARIABLE, M273_CHOICE_VARIABLE, M273_SPARE_VARIABLE, M273_RESULT_VARIABLE = 384, 385, 386, 387


def m273_boss_script(next_room):
    x, y, z = M273_BOSS_PLACE
    hover, sweep = var(M273_HOVER_VARIABLE), var(M273_SWEEP_VARIABLE)
    return assemble([
        (SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
        (SCRIPT_OP_TAKE_BATTLE_SLOT, []),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP_CAP, M273_BOSS_HP]),
        (SCRIPT_OP_SET_FIELD, [ENEMY_FIELD_HP, M273_BOSS_HP]),
        (SCRIPT_OP_ENTER_BATTLE, [BATTLE_HUD_CORNER]),
        (SCRIPT_OP_ENABLE_GAUGES, []),
        (SCRIPT_OP_SET_ACTION, [M273_BASE_ACTION]),
        (SCRIPT_OP_START_CLASS, [M273_HOVER_SLOT, hover]),
        (SCRIPT_OP_SEND_CLASS, [hover, 1, M273_AMPLITUDE, M273_PERIOD, M273_BASE]),
        (SCRIPT_OP_QUERY_CLASS, [hover, 4, var(M273_ANGLE_VARIABLE), var(M273_DISTANCE_VARIABLE),
                                 var(M273_SPARE_VARIABLE)]),
        (SCRIPT_OP_SEND_CLASS, [hover, 0, 1, 1, 0]),
        (SCRIPT_OP_WAIT, [M273_HOVER_FRAMES]),
        (SCRIPT_OP_ASSIGN, [var(M273_SET_VARIABLE), M273_SET]),
        (SCRIPT_OP_QUERY_CLASS, [hover, 3, var(M273_SET_VARIABLE), var(M273_CHOICE_VARIABLE),
                                 var(M273_SPARE_VARIABLE)]),
        (SCRIPT_OP_DEFINE_RECORD, [M273_RECORD, 0, M273_ENTER_ACTION, M273_SWEEP_ACTION, M273_POWER]
         + list(ROOMFX_NO_CONTACT_IDS) + [ROOMFX_CATEGORY, ROOMFX_HIT_FRAME]),
        (SCRIPT_OP_RECORD_STEPS, [M273_RECORD, 1 << 16, 1 << 16]),
        (SCRIPT_OP_START_CLASS, [M273_SWEEP_SLOT, sweep]),
        (SCRIPT_OP_SEND_CLASS, [sweep, 0, M273_LOOPS, M273_SIDE, 0]),
        (SCRIPT_OP_RUN_RECORD, [M273_RECORD, var(M273_RESULT_VARIABLE)]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(next_room)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def m273_player_script():
    x, y, z = M273_PLAYER_PLACE
    return assemble([(SCRIPT_OP_SET_VECTOR, [0, x << 16, y << 16, z << 16]),
                     "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"])])


def m273_room(next_room):
    room = with_model_actor(Room(M273_ROOM, MODULES_ROOM_TYPE, scripts=[m273_player_script(), m273_boss_script(next_room)],
                                 spawns=[(0, 0)]))
    actor_type, data, placement, _ = room.models[0]
    room.models = [(actor_type, data, placement, {
        M273_BASE_ACTION: actor_idle_animation(), M273_SWEEP_ACTION: roomfx_animation(M273_SWEEP_FRAMES),
        M273_ENTER_ACTION: roomfx_animation(M273_ENTER_FRAMES)})]
    room.classes = room_directory(M273_ROOM)
    return room


MODULES_ROOMS = (
    (M272_ROOM, m272_room),
    (M273_ROOM, m273_room),
)


def modules_rooms():
    """The entry room, the module rooms in route order and the idle exit room."""
    route = [map_number for map_number, _ in MODULES_ROOMS] + [MODULES_EXIT_ROOM]
    entry = Room(MODULES_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(MODULES_ENTRY_FRAMES, room_scene_code(route[0]))], spawns=[(DRIVER_TYPE, 0)])
    rooms = [build(route[k + 1]) for k, (_, build) in enumerate(MODULES_ROOMS)]
    return (entry, *rooms, idle_room(MODULES_EXIT_ROOM, 5))


# --- the small room module rooms ----------------------------------------------------
# Room 431 sends the game through rooms 5, 86, 123 and 256 and on to idle
# room 430, each binding the class directory tools/room_bindings.tsv gives
# it. Each is a room attack room (roomattack_enemy_script's enemy): the driver
# enters the battle, the enemy starts the room's effects in turn as its room
# script would (106), waits the given frames, sends the effect's commands
# (107) and runs the action record until the effect ends. An effect is (task
# program slot, frames to wait, sends (command, a, b, c)[, True: it runs on
# the floor polygon SMALL_MODULES_FLOOR]).
# Room 5: the theater's sparks; command 1 six frames in gathers them, and the
# beacon 46 frames later grows from joint 20, which the enemy's model lacks,
# so from the world's origin along the enemy's facing, through the player.
# Room 86: the seeker bomb of size 64, speed 8 and spacing 128, without
# command 2: no seekers, so it bursts into debris and never hits.
# Room 123: the pulse rings (command 0: the first colour track), which hit
# wherever the player stands.
# Room 256: the scatter (task slot 131; its command 0 sets nothing), on the
# floor polygon SMALL_MODULES_FLOOR. Its drops start at joint 4, which the
# enemy's model lacks, so at the world's origin, and skid along +z (the
# missing joint's look angles read zero) to the end of their 32 steps, never
# off that floor. Every other drop can hit, from the one made at the drop
# emitter's age 3 on, every fourth frame; the player stands 300 units
# behind their start, so each such drop reaches the player in the frame it
# is made and is out of reach 17 frames later: the emitter hits whenever the
# owner's counter allows while it makes drops, and never after. The swing
# turns a model part the state line does not show, and the trails' hits hang
# on where random speeds carry them: the room starts neither.
SMALL_MODULES_ROOMS = (
    (5, (0, 0, 300), (0, 0, -300), ((117, 6, ((1, 0, 0, 0),)),)),
    (86, (0, 0, 300), (0, 0, 0), ((120, 0, ((1, 64, 8, 128),)),)),
    (123, (0, 0, 300), (0, 0, 0), ((143, 0, ((0, 0, 0, 0),)),)),
    (256, (0, 0, 300), (0, 0, -300), ((131, 0, ((0, 0, 0, 0),), True),)),
)
SMALL_MODULES_FLOOR = ((-4000, -4000), (4000, -4000), (4000, 4000), (-4000, 4000))
SMALL_MODULES_EXIT_ROOM = 430
# The effect-free twin's room: its enemy runs its action record as the
# effect's room does, but starts and sends nothing.
SMALL_MODULES_QUIET_ROOM = 256


def small_modules_rooms(quiet=False):
    """The entry room, the small module rooms in route order and the idle
    exit room; when `quiet`, room 256's enemy starts no effect."""
    table = SMALL_MODULES_ROOMS
    if quiet:
        table = tuple((number, enemy, player, tuple((None, wait, ()) for _, wait, *_ in effects)
                       if number == SMALL_MODULES_QUIET_ROOM else effects)
                      for number, enemy, player, effects in table)
    # Room 256 uploads the effect palettes and page, so that the scatter's
    # sprites show.
    return module_battle_rooms(table, SMALL_MODULES_EXIT_ROOM, floor=SMALL_MODULES_FLOOR,
                               images={SMALL_MODULES_QUIET_ROOM: effect_images()})


# Room 431 sends the game through the boss rooms 318, 350 and 404 and on to
# idle room 430, each binding the class directory tools/room_bindings.tsv
# gives it; the rooms are built like the small module rooms (an enemy that
# holds a battle and starts the room's effects in turn, each an effect as
# SMALL_MODULES_ROOMS gives them, with a fourth element when the room's
# square floor polygon (ROOMATTACK_FLOOR) is set around it).
# Room 318: the shake sweep (task slot 169, no initialize command): it holds
# its owner from its first frame, holds the player still and strikes the
# player at its frame 44 wherever the player stands; nothing of its course
# hangs on a random number.
# Room 404: the sinking drop of speed 0 (command 1 sends the speed). The
# drop leaves joint 3, which the enemy's model lacks, so the world's origin,
# where the player stands: it lands on the player in its first frame.
# Room 350 binds its directory and its enemy holds a battle starting none of
# its programs.
BOSSES_ROOMS = (
    (318, (0, 0, 300), (0, 0, 0), ((169, 0, ()),)),
    (350, (0, 0, 300), (0, 0, 0), ()),
    (404, (0, 0, 300), (0, 0, 0), ((133, 0, ((1, 0, 0, 0),), True),)),
)
BOSSES_EXIT_ROOM = 430


def bosses_rooms():
    """The entry room, the boss rooms in route order and the idle exit room."""
    return module_battle_rooms(BOSSES_ROOMS, BOSSES_EXIT_ROOM)


def module_battle_rooms(table, exit_room, floor=ROOMATTACK_FLOOR, images=None):
    """The entry room, the rooms of `table` (room number, enemy place,
    player place, effects) in route order and the idle exit room; the
    floor polygon `floor` for the effects that ask for one, and the uploads
    `images` gives a room by its number."""
    route = [number for number, _, _, _ in table] + [exit_room]
    entry = Room(MODULES_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(MODULES_ENTRY_FRAMES, room_scene_code(route[0]))], spawns=[(DRIVER_TYPE, 0)])
    rooms = [entry]
    for k, (number, enemy_place, player_place, effects) in enumerate(table):
        progress = ROOMATTACK_PROGRESS_VARIABLE + k
        attacks = [(program, sends, *floored) for program, _, sends, *floored in effects]
        enemy = roomattack_enemy_script(enemy_place, attacks, progress, route[k + 1],
                                        waits=[wait for _, wait, *_ in effects], floor=floor)
        room = attack_room(number, MODULES_ROOM_TYPE, arena_player_script(player_place), enemy,
                           roomattack_driver_script(progress), room_directory(number))
        if images and number in images:
            room.images = images[number]
        rooms.append(room)
    return tuple(rooms) + (idle_room(exit_room, 5),)


# --- the event scene rooms -------------------------------------------------------
# Room 431 sends the game through the event scene rooms in the order of
# SCENES_ROOMS; each binds the class directory tools/room_bindings.tsv gives
# it (so room 430 is scene E20 here, not an idle room) and holds the player,
# the driver and an enemy of the room attack rooms' kind
# (attack_enemy_script): the driver enters the battle, the enemy plays its
# scene's scripted sequence, cuts the battle off and, once it has ended,
# asks for the next room. The last room's enemy stays after its battle. A
# scene room is one entry of SCENES_ROOMS: its map number, where the enemy
# and the player stand, the enemy's HP, the enemy's sequence and the
# driver's lines after it has entered the battle (script lines).
# Room 418 (E08): the enemy starts the ground strike (class slot 48) and
# sends it a chance of 256 out of 256 (variable 2), so the strike always
# goes on: the player is held while its effects run and hit once at the
# controller's slot frame 240; the strike's close ends the enemy's action
# record. Its other slots end on fixed frames: no frame of the course hangs
# on a random number.
# Room 428 (E18): the enemy starts the wave (task slot 154) and the pulse
# (153) in one script step and runs its action record, which the fourth
# pulse ring ends. The wave holds the enemy busy from its first frame
# (its rings end long after the pulse) and makes no hit; the fourth pulse
# ring strikes the player once its reach passes the player's distance from
# the enemy: no hit and no end of the pulse hangs on a random number.
# Room 430 (E20): the enemy's HP (its command value) starts above the orb's
# fade threshold; it starts the orb (task slot 188) with an initialize
# command for slot 4, which gives the orb no slot: the orb waits without
# one. From SCENES_E20_COMMAND_FRAME on the driver commands slot 0: the beam
# spot where the player stands (command 2), a destination above it
# (command 3), then the glide's duration (command 4) every frame for
# SCENES_E20_BURST frames: a command is pending at the end of the orb's
# first pause, so it strikes the player once, and the glide is long enough
# that the burst is over before the orb wanders again. In frame
# SCENES_E20_FADE_FRAME the driver sets the enemy's HP below the threshold:
# the orb fades and ends, which ends the enemy's action record.
# Room 432 (E22): the enemy starts the swirl bolt (task slot 162), aims it
# at the player (initialize command 1) and gives it the quake's radius
# (another command), starts the ring burst (165) and runs its action
# record, which the swirl bolt's end ends. The swirl bolt holds the enemy
# busy from its first frame; its sweep bolt stuns the player for the 23
# steps of its impact and its quake strikes the player, who stands on the
# aim, on its sixth frame: no hit, stun or end hangs on a random number.
# Nothing lands a touch attack on the player, so the ring burst's gate runs
# out after 100 frames and the burst ends on its first step.
SCENES_ENTRY_ROOM = 431
SCENES_SLOT_VARIABLES = (385, 388)  # the processes the enemy starts
SCENES_E20_ENEMY_HP = 600000
SCENES_E20_FADED_HP = 400000
SCENES_E20_SPOT = (0, 0)            # the beam spot: where the player stands
SCENES_E20_TARGET = (0, 200)        # the commanded destination (x, z)
SCENES_E20_DURATION = 40
SCENES_E20_COMMAND_FRAME = 6        # driver frames after the battle is entered
SCENES_E20_BURST = 27
SCENES_E20_FADE_FRAME = 120
SCENE_E08_STRIKE_CLASS = 48
SCENE_E08_CHANCE_VARIABLE = 2
SCENE_E08_CHANCE = 256
SCENE_E18_PROGRAMS = (154, 153)     # wave, pulse
SCENE_E20_PROGRAM = 188
SCENE_E20_NO_SLOT = 4
SCENE_E22_PROGRAMS = (162, 165)     # swirl bolt, ring burst
SCENE_E22_AIM = 1                   # the swirl bolt's command that aims it at the player
SCENE_E22_RADIUS = 300              # the quake's radius, sent with another command


def scene_e08_sequence():
    strike = var(SCENES_SLOT_VARIABLES[0])
    return [(SCRIPT_OP_START_CLASS, [SCENE_E08_STRIKE_CLASS, strike]),
            (SCRIPT_OP_SEND_CLASS, [strike, SCENE_E08_CHANCE_VARIABLE, SCENE_E08_CHANCE, 0, 0]),
            (SCRIPT_OP_RUN_ACTION, [ROOMATTACK_RECORD, var(ROOMATTACK_RESULT_VARIABLE)])]


def scene_e18_sequence():
    return ([(SCRIPT_OP_START_CLASS, [program, var(v)]) for program, v in zip(SCENE_E18_PROGRAMS,
                                                                              SCENES_SLOT_VARIABLES)]
            + [(SCRIPT_OP_RUN_ACTION, [ROOMATTACK_RECORD, var(ROOMATTACK_RESULT_VARIABLE)])])


def scene_e20_sequence():
    orb = var(SCENES_SLOT_VARIABLES[0])
    return [(SCRIPT_OP_START_CLASS, [SCENE_E20_PROGRAM, orb]),
            (SCRIPT_OP_SEND_CLASS, [orb, 0, SCENE_E20_NO_SLOT, 0, 0]),
            (SCRIPT_OP_RUN_ACTION, [ROOMATTACK_RECORD, var(ROOMATTACK_RESULT_VARIABLE)])]


def scene_e20_driver():
    orb = var(SCENES_SLOT_VARIABLES[0])
    (sx, sz), (tx, tz) = SCENES_E20_SPOT, SCENES_E20_TARGET
    lines = [(SCRIPT_OP_WAIT, [SCENES_E20_COMMAND_FRAME]),
             (SCRIPT_OP_SEND_CLASS, [orb, 2, 0, sx, sz]),
             (SCRIPT_OP_SEND_CLASS, [orb, 3, 0, tx, tz])]
    for _ in range(SCENES_E20_BURST):
        lines += [(SCRIPT_OP_SEND_CLASS, [orb, 4, 0, SCENES_E20_DURATION, 0]), (SCRIPT_OP_WAIT, [1])]
    lines += [(SCRIPT_OP_WAIT, [SCENES_E20_FADE_FRAME - SCENES_E20_COMMAND_FRAME - SCENES_E20_BURST]),
              (SCRIPT_OP_SET_FIELD_BY_TYPE, [ROOMATTACK_ENEMY_TYPE, 0, ENEMY_FIELD_HP, SCENES_E20_FADED_HP])]
    return lines


def scene_e22_sequence():
    bolt, burst = (var(v) for v in SCENES_SLOT_VARIABLES)
    return [(SCRIPT_OP_START_CLASS, [SCENE_E22_PROGRAMS[0], bolt]),
            (SCRIPT_OP_SEND_CLASS, [bolt, SCENE_E22_AIM, 0, 0, 0]),
            (SCRIPT_OP_SEND_CLASS, [bolt, 0, SCENE_E22_RADIUS, 0, 0]),
            (SCRIPT_OP_START_CLASS, [SCENE_E22_PROGRAMS[1], burst]),
            (SCRIPT_OP_RUN_ACTION, [ROOMATTACK_RECORD, var(ROOMATTACK_RESULT_VARIABLE)])]


SCRIPT_OP_SET_FIELD_BY_TYPE = 206  # type, sub, field number, value: a battle field of that actor
# (map, enemy place, player place, enemy HP, enemy sequence, driver lines)
SCENES_ROOMS = (
    (418, (0, 0, 300), (0, 0, 0), ROOMATTACK_ENEMY_HP, scene_e08_sequence(), []),
    (428, (0, 0, 300), (0, 0, -200), ROOMATTACK_ENEMY_HP, scene_e18_sequence(), []),
    (430, (0, 0, 300), (0, 0, 0), SCENES_E20_ENEMY_HP, scene_e20_sequence(), scene_e20_driver()),
    (432, (0, 0, 300), (0, 0, 0), ROOMATTACK_ENEMY_HP, scene_e22_sequence(), []),
)


def scenes_rooms():
    """The entry room and the event scene rooms in route order."""
    route = [entry[0] for entry in SCENES_ROOMS]
    entry = Room(SCENES_ENTRY_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [
        go_to_scene_script(MODULES_ENTRY_FRAMES, room_scene_code(route[0]))], spawns=[(DRIVER_TYPE, 0)])
    rooms = [entry]
    for k, (number, enemy_place, player_place, hp, sequence, driver) in enumerate(SCENES_ROOMS):
        progress = ROOMATTACK_PROGRESS_VARIABLE + k
        following = route[k + 1] if k + 1 < len(route) else None
        rooms.append(attack_room(number, MODULES_ROOM_TYPE, arena_player_script(player_place),
                                 attack_enemy_script(enemy_place, sequence, progress, following, hp),
                                 roomattack_driver_script(progress, driver), room_directory(number)))
    return tuple(rooms)


# --- the movie rooms ------------------------------------------------------------------

SCRIPT_OP_MOVIE = 53         # movie number (0-46): starts a scene movie
SCRIPT_OP_WAIT_MOVIE = 143   # no operands: waits while a scene movie plays
MOVIE_ROOM, MOVIE_START_ROOM = 430, 431
MOVIE_ROUTE_VARIABLE = 320   # visits of the start room
MOVIE_NUMBER = 0
MOVIE_START_FRAMES = 10      # frames before the movie starts, and before each scene request
BOOT_DISPLAY_SCENE = scene_code("m8888i")
# The room block is read 8 bytes before the shared load buffer, and a scene
# movie carves its 351744 bytes of decode buffers from that buffer's start:
# the movie room's scripts, which go on running while the movie plays, must
# lie past them or the movie overwrites the instructions they resume at.
MOVIE_BUFFER_BYTES = 351744
MOVIE_ROOM_TASK_BLOCK_FROM = MOVIE_BUFFER_BYTES + 8


def movie_start_script():
    """The first visit sends the game to the movie room, the second asks for
    the boot display; later visits stay."""
    v = var(MOVIE_ROUTE_VARIABLE)
    return assemble([
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, v, v, 1]),
        (SCRIPT_OP_BRANCH_UNLESS, [v, 1, "second"]),
        (SCRIPT_OP_WAIT, [MOVIE_START_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(MOVIE_ROOM)]),
        (SCRIPT_OP_JUMP, ["idle"]),
        "second", (SCRIPT_OP_BRANCH_UNLESS, [v, 2, "idle"]),
        (SCRIPT_OP_WAIT, [MOVIE_START_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [BOOT_DISPLAY_SCENE]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def movie_room_script():
    """Plays movie 0 (the field pauses while it plays), then goes back. The
    movie opcode returns at once, so the script waits for the movie's end
    before it leaves: a room change while the movie plays would load the next
    room into the buffer the movie still decodes into."""
    return assemble([
        (SCRIPT_OP_WAIT, [MOVIE_START_FRAMES]),
        (SCRIPT_OP_MOVIE, [MOVIE_NUMBER]),
        (SCRIPT_OP_WAIT_MOVIE, []),
        (SCRIPT_OP_WAIT, [MOVIE_START_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [room_scene_code(MOVIE_START_ROOM)]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def movie_rooms():
    """Room 431 (a new game's first room) sends the game to room 430, which
    plays movie 0 and comes back; then 431 asks for the boot display."""
    start = Room(MOVIE_START_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [movie_start_script()],
                 spawns=[(DRIVER_TYPE, 0)])
    movie = Room(MOVIE_ROOM, 5, scripts=[idle_script()] * DRIVER_TYPE + [movie_room_script()],
                 spawns=[(DRIVER_TYPE, 0)])
    movie.task_block_from = MOVIE_ROOM_TASK_BLOCK_FROM
    return (start, movie)


def boot_start_script():
    """The first visit asks for the boot display at once; later visits (the
    new game it starts) stay."""
    v = var(MOVIE_ROUTE_VARIABLE)
    return assemble([
        (SCRIPT_OP_EXPRESSION, [SCRIPT_OP_ADD, v, v, 1]),
        (SCRIPT_OP_BRANCH_UNLESS, [v, 1, "idle"]),
        (SCRIPT_OP_WAIT, [MOVIE_START_FRAMES]),
        (SCRIPT_OP_GO_TO_SCENE, [BOOT_DISPLAY_SCENE]),
        "idle", (SCRIPT_OP_WAIT, [1]), (SCRIPT_OP_JUMP, ["idle"]),
    ])


def boot_rooms():
    """Room 431 (a new game's first room) asks for the boot display without a
    movie first; its neighbour 430 stays idle."""
    start = Room(MOVIE_START_ROOM, 4, scripts=[idle_script()] * DRIVER_TYPE + [boot_start_script()],
                 spawns=[(DRIVER_TYPE, 0)])
    return (start, idle_room(MOVIE_ROOM, 5))


# The tutorial's first room (m0353i), where the title's Tutorial row starts
# the game; no other room leads there.
TUTORIAL_ROOM = 353


def tutorial_room():
    """The demo's tutorial room: the modelled actor in front of the first
    room's view; the game stays there."""
    return with_model_actor(idle_room(TUTORIAL_ROOM, 4))


# The first room of a new game (with a modelled actor) and its neighbour with
# the background, each sending the game to the other, and the tutorial's
# room.
DEMO_ROOMS = (modelled_ping_pong_room(431, 4, BACKGROUND_ROOM), background_room(), tutorial_room())

# Room sets the builder can put on a disc.
ROOM_SETS = {
    "demo": DEMO_ROOMS,
    "contact": (contact_room(), idle_room(CONTACT_EXIT_ROOM, 5)),
    "corridor": (corridor_room(), idle_room(CORRIDOR_EXIT_ROOM, 5)),
    "corridor-blocked": (corridor_room(blocked=True), idle_room(CORRIDOR_EXIT_ROOM, 5)),
    "sound": (sound_room(), idle_room(430, 5)),
    "dialogue": (dialogue_room(), idle_room(DIALOGUE_EXIT_ROOM, 5)),
    "battle": (armoury_room(), arena_room(), idle_room(ARENA_EXIT_ROOM, 5)),
    "battle-cutoff": (battle_room(), idle_room(BATTLE_EXIT_ROOM, 5)),
    "inventory": (inventory_room(), idle_room(INVENTORY_EXIT_ROOM, 5)),
    "sprites": sprites_rooms(),
    "effects": (effects_room(), idle_room(EFFECTS_NEIGHBOUR_ROOM, 5)),
    "effects-quiet": (effects_room(quiet=True), idle_room(EFFECTS_NEIGHBOUR_ROOM, 5)),
    "glints": (effects_room(started=GLINTS), idle_room(EFFECTS_NEIGHBOUR_ROOM, 5)),
    # The travel map from room 431 (cursor on destination 7), with every
    # destination enabled, and with the introductory flight.
    "travel": travel_rooms(),
    "travel-open": travel_rooms(flags=TRAVEL_ALL_DESTINATIONS),
    "travel-intro": travel_rooms(story=TRAVEL_INTRO_STORY),
    # A save point in the first room (its driver opens the card dialog) and an idle neighbour.
    "save": (save_room(), idle_room(430, 5)),
    # Room 431 sends the game to 430, which plays movie 0 and sends it back;
    # then 431 asks for the boot display.
    "movie": movie_rooms(),
    # Room 431 asks for the boot display at once.
    "boot": boot_rooms(),
    # The player in room 431 with the menu's feature mask, items of every
    # kind and an effect at pan 64 every second; room 430 stays idle.
    "menu": (menu_room(), idle_room(430, 5)),
    # Room 431 sends the game to room 22, whose actor glides, hops and swoops
    # under three room-library classes and then leaves for idle room 430.
    "roomlib": roomlib_rooms(),
    # Room 431 sends the game to room 234, then on to 411, 380 and 390, whose
    # class directories bind room attack programs; in each an enemy enters a
    # battle with the player and attacks with the room's programs in turn.
    "roomattacks": roomattack_rooms(),
    # Room 431 sends the game to room 146, whose enemy starts the ground
    # eruption in a battle while the player's script walks through it; the
    # game walks on to room 174 (the drop field) and room 186 (the
    # twelve-element line), whose enemies do the same.
    "roomfx": roomfx_rooms(),
    # The same without the eruption.
    "roomfx-quiet": roomfx_rooms(quiet=True),
    # Room 431 sends the game through the room module rooms (272: the
    # display-area class kept and put back; 273: the boss hovers, chooses
    # and sweeps) to idle room 430.
    "modules": modules_rooms(),
    # Room 431 sends the game through the small module rooms (5, 86, 123 and
    # 256), whose enemies start the rooms' effects in battles, to idle room 430.
    "modules-small": small_modules_rooms(),
    # The same without room 256's scatter: its enemy runs its record alone.
    "modules-small-quiet": small_modules_rooms(quiet=True),
    # Room 431 sends the game through the boss rooms (318, 350 and 404),
    # whose enemies start the rooms' attacks in battles, to idle room 430.
    "bosses": bosses_rooms(),
    # Room 431 sends the game through the event scene rooms (418, 428, 430,
    # E20 here, and 432), each binding its directory; their enemies play the
    # scenes' effects in battles.
    "scenes": scenes_rooms(),
    # The player in room 431 with guns, an armour and ammunition, the special
    # storage screen, later the full-bag screen; room 430 stays idle.
    "storage": (storage_room(), idle_room(430, 5)),
    # The player in room 431: the level-up result panel grants bonus points,
    # then the name entry opens for the player's name; room 430 stays idle.
    "progression": (progression_room(), idle_room(430, 5)),
    # The player in room 431: the script gives Junk three times and Super
    # Junk once, then stands still; room 430 stays idle.
    "junk": (junk_room(), idle_room(430, 5)),
}


def room_image_block(room, which):
    block = DataBlock()
    x = 768 + 32 * (room.map_number % 8) + 16 * which
    records = [add_image(block, room.map_number * 2 + which, x, 0, clut_at=(x, 470))]
    if which == 0:
        for ix, iy, w, h, words in room.images:
            assert len(words) == w * h
            records.append(image_record(block.append(b"".join(u16(p) for p in words)), ix, iy, w, h))
    block.set_list(DIR_TIMS, records)
    return block.bytes()


def room_block(room):
    """The room block: directory with the player bank and room type, the task
    block (offset 4-aligned, inside the block), the floor collision and the
    background geometry, and the class directory of a room that names
    process classes (each must be one the loader binds natively for that
    room, slot and address); a room without classes has no such list."""
    block = DataBlock(entity_bank=room.entity_bank, room_type=room.room_type)
    # The music sequences come first: the engine reads the room block only up
    # to the end of its task data.
    tracks = [track_record(block.append(sequence), len(sequence), bank, key) for key, bank, sequence in room.tracks]
    # So do the models: a modelled type's bank root holds its model and the
    # texture word the actor's set-up reads, its bank rows the animation of
    # each action.
    roots, rows = [], []
    for actor_type, data, placement, actions in room.models:
        roots.append(record12(block.append(data), size=len(data), slot=actor_type, tail=placement))
        for action, animation in sorted(actions.items()):
            rows.append(row_record(block.append(animation), slot=action, group=actor_type))
    # And the message block, which the scene reset hands to the textboxes
    # from field-resource slot 0 or 1.
    message_slots = []
    if room.messages is not None:
        at = block.append(room.messages)
        message_slots = [u32(len(room.messages)) + u32(at | slot << 24) for slot in (0, 1)]
    tasks = task_block(room.scripts, room.spawns)
    collision = room.collision if room.collision is not None else empty_collision()
    geometry_block = geometry.build(room.geometry)
    if room.task_block_from > len(block.body):
        block.append(bytes(room.task_block_from - len(block.body)))
    task_at = block.append(tasks)
    collision_at = block.append(collision)
    geometry_at = block.append(geometry_block)
    block.set_list(DIR_TASK_BLOCK, [record12(task_at, size=len(tasks))])
    block.set_list(DIR_TASK_DATA, [record12(collision_at, size=len(collision))])
    block.set_list(DIR_TASK_AUX, [record12(geometry_at, size=len(geometry_block))])
    block.set_list(DIR_KEYED, room_effect_images(block, room))
    if message_slots:
        block.set_list(DIR_TASK_SLOTS, message_slots)
    if roots:
        block.set_list(DIR_BANK_ROOTS, roots)
        block.set_list(DIR_BANK_ROWS, rows)
    if tracks:
        block.set_list(DIR_TRACKS, tracks)
    if room.sounds:
        block.set_list(DIR_SAMPLES, [sample_record(block.append(data), len(data), key) for key, data in room.sounds])
    if room.classes:
        block.set_list(DIR_SCRIPTS, [class_record(slot, address) for slot, address in room.classes])
    return block.bytes()


def room_files(room):
    """The three consecutive blocks, each padded to whole sectors."""
    return pad(room_image_block(room, 0)), pad(room_image_block(room, 1)), pad(room_block(room))


# --- the data image and the executable ------------------------------------------


class DataImage:
    """Lays out the data image: ranges 0..79 in order (their sector marks),
    then the sound assets (the sound directory), then the rooms."""

    def __init__(self, rooms=DEMO_ROOMS):
        self.parts = []
        self.sectors = 0
        self.marks = []
        for k in range(RANGE_COUNT):
            self.marks.append(self.sectors)
            self._add(range_contents(k))
        self.marks.append(self.sectors)
        self.sound_base = self.sectors
        self.sound_boundaries = [0]
        room_assets = {i: n for room in rooms for i, n in room.sound_assets.items()}
        assert not set(room_assets) & set(SOUND_ASSETS_WITH_DATA)
        for i in range(SOUND_ASSET_COUNT):
            if i in SOUND_ASSETS_WITH_DATA:
                self._add(sound_asset(i))
            elif i in room_assets:
                self._add(sound_bank_asset(room_assets[i]))
            self.sound_boundaries.append(self.sectors - self.sound_base)
        self.rooms = [(0, 0)] * ROOM_COUNT  # (start, packed counts); counts 0: no such room
        for room in rooms:
            scratch, texture, main = room_files(room)
            start = self.sectors
            for part in (scratch, texture, main):
                self._add(part)
            counts = sectors_of(scratch) | sectors_of(texture) << 8 | sectors_of(main) << 20
            assert sectors_of(scratch) < 256 and sectors_of(texture) < 4096 and sectors_of(main) < 4096
            self.rooms[room.map_number - 1] = (start, counts)
        assert self.sectors < 0x10000, "sector marks are 16-bit"

    def _add(self, data):
        if data:
            data = pad(data)
            self.parts.append(data)
            self.sectors += len(data) // SECTOR

    def bytes(self):
        return b"".join(self.parts)

    def sector_marks(self):
        return b"".join(u16(m) for m in self.marks)

    def sound_directory(self):
        return u32(self.sound_base) + b"".join(u16(d) for d in self.sound_boundaries)

    def room_table(self):
        return b"".join(u32(start) + u32(counts) for start, counts in self.rooms)


def simple_widgets():
    """65 panel descriptors (x, y, width, height): the menus' window geometry."""
    return menu.simple_bytes()


def grid_widgets():
    """65 grid descriptors (x, y, gridWidth, visibleRows, yLimit, cell width,
    row height, layoutFlags): the menus' list geometry."""
    return menu.grid_bytes()


def executable(image, load_address=EXE_LOAD_ADDRESS):
    """The console executable stub: the 2048-byte header (EXE_MAGIC, load
    address at byte 24, text size at byte 28), then the text holding the five
    tables at their console addresses. The text runs to the end of the room
    table (rounded up to a sector), as the engine requires."""
    text_size = TABLE_ROOM_RANGES + ROOM_TABLE_BYTES - load_address
    text_size += -text_size % SECTOR
    text = bytearray(text_size)

    def put(address, data):
        at = address - load_address
        assert 0 <= at and at + len(data) <= text_size
        text[at:at + len(data)] = data

    put(TABLE_SIMPLE_WIDGETS, simple_widgets())
    put(TABLE_GRID_WIDGETS, grid_widgets())
    put(TABLE_SECTOR_MARKS, image.sector_marks())
    put(TABLE_SOUND_DIRECTORY, image.sound_directory())
    put(TABLE_ROOM_RANGES, image.room_table())
    header = bytearray(EXE_HEADER_BYTES)
    header[0:len(EXE_MAGIC)] = EXE_MAGIC
    header[24:28] = u32(load_address)
    header[28:32] = u32(text_size)
    return bytes(header) + bytes(text)


def boot_file():
    """SYSTEM.CNF: the boot line names the executable after "cdrom:"."""
    return ("BOOT = cdrom:\\%s;1\r\n" % EXECUTABLE_NAME).encode("ascii")


def file_tree(disc, rooms=DEMO_ROOMS):
    """Paths (tuples of names) and contents of the disc's files; `disc` is 1, 2 or "both"."""
    image = DataImage(rooms)
    files = {
        (BOOT_FILE_NAME,): boot_file(),
        (EXECUTABLE_NAME,): executable(image),
        (DATA_IMAGE_NAME,): image.bytes(),
    }
    if disc in (1, "both"):
        files[DISC1_MARKER] = b"VN DISC 1\r\n"
    if disc in (2, "both"):
        files[DISC2_MARKER] = b"VN DISC 2\r\n"
    return files
