// Decoding the game's models out of room blobs and bank archives, the model
// cache, skins and the costume-pack check. The blobs come from a disc or a
// downloaded pack, so every read is bounds-checked and yields 0 past the end.
#include "host/vn_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vn_host.h"

namespace {

// ---- Bounds-checked reads ----

struct Blob {
    // A view of bytes that something else owns: copying a Blob copies no data and nothing here
    // frees p.
    const uint8_t* p;
    uint32_t size;
    // Testing off against size first keeps size - off from wrapping below zero. The 64-bit
    // arguments let callers add 32-bit offsets and sizes without overflow.
    bool Has(uint64_t off, uint64_t n) const { return p != nullptr && off <= size && n <= size - off; }
    uint32_t U8(uint64_t off) const { return Has(off, 1) ? p[off] : 0; }
    uint32_t U16(uint64_t off) const { return Has(off, 2) ? static_cast<uint32_t>(p[off] | p[off + 1] << 8) : 0; }
    // Goes through int16_t to extend the sign: the bytes FF FF give -1, not 65535.
    int32_t S16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
    uint32_t U32(uint64_t off) const {
        return Has(off, 4) ? static_cast<uint32_t>(p[off]) | static_cast<uint32_t>(p[off + 1]) << 8 |
                                 static_cast<uint32_t>(p[off + 2]) << 16 | static_cast<uint32_t>(p[off + 3]) << 24
                           : 0;
    }
};

// A failed lookup leaves ok false, and the callers test it before walking the entries. An empty
// table can still be ok.
struct Table {
    uint32_t offset = 0;
    uint32_t count = 0;
    bool ok = false;
};

// The table whose descriptor is at `at` past the directory start; it needs
// `need` bytes after the directory start and count x 12 bytes of entries.
Table DirectoryTable(const Blob& b, uint32_t at, uint32_t need, uint32_t entry) {
    Table t;
    const uint64_t dir = b.U32(4);
    if (!b.Has(dir, need)) return t;
    // The descriptor packs the offset in its low 22 bits and the count in the top 10: 0x00C00100
    // means 3 entries at offset 0x100.
    const uint32_t d = b.U32(dir + at);
    t.offset = d & 0x3FFFFF;
    t.count = d >> 22;
    t.ok = b.Has(t.offset, static_cast<uint64_t>(t.count) * entry);
    return t;
}

// ---- Animation rows ----

bool SixteenBit(const Blob& row) { return (row.U8(0) & 3) == 2; }

// Length of a 16-bit or 8-bit channel at `at`.
uint64_t Channel16(const Blob& b, uint64_t at, uint32_t frames) {
    // A nonzero first halfword marks a constant channel: that halfword and one value, 4 bytes.
    // Otherwise one halfword per frame follows the zero, padded to a multiple of 4: both 4 and 5
    // frames take 12 bytes.
    return b.U16(at) != 0 ? 4 : frames / 2 * 4 + 4;
}
// The same scheme with a one-byte marker and one byte per frame: 5 frames need 6 bytes and take 8,
// while 7 frames fill 8 exactly.
uint64_t Channel8(const Blob& b, uint64_t at, uint32_t frames) { return b.U8(at) != 0 ? 4 : frames / 4 * 4 + 4; }

// The row's length, or 0 when it leaves the blob or passes the limit.
uint32_t RowLength(const Blob& b, uint64_t start) {
    if (!b.Has(start, 12)) return 0;
    // The view starts at the row, so the channel offsets below count from its header. The check
    // above keeps the subtraction from wrapping.
    const Blob row{b.p + start, static_cast<uint32_t>(b.size - start)};
    const uint32_t bones = row.U8(1), frames = row.U8(2);
    const bool wide = SixteenBit(row);
    uint64_t at = 12;
    // The three translation channels are 16-bit whatever the row's own width is; the angle
    // channels after them follow the width.
    for (int c = 0; c < 3; ++c) {
        at += Channel16(row, at, frames);
        if (at > VN_ANIM_ROW_MAX) return 0;
    }
    // The header stores the number of bones less one, so a byte of 28 means 29 bones and 87 angle
    // channels.
    for (uint32_t c = 0; c < 3 * (bones + 1); ++c) {
        at += wide ? Channel16(row, at, frames) : Channel8(row, at, frames);
        if (at > VN_ANIM_ROW_MAX) return 0;
    }
    // A walk that ran past the blob read zeros and went on adding lengths, so the total has to be
    // checked against the real end here.
    if (!b.Has(start, at)) return 0;
    return static_cast<uint32_t>(at);
}

// Value of a 16-bit channel at `at` for a frame, and the channel's length.
int32_t Value16(const Blob& row, uint64_t at, int frame, uint32_t frames, uint64_t* len) {
    *len = Channel16(row, at, frames);
    // A constant channel keeps its value in the second halfword; otherwise frame 0 is at +2, frame
    // 1 at +4 and so on. The frame must already be within the row's range.
    if (row.U16(at) != 0) return row.S16(at + 2);
    return row.S16(at + 2 * (static_cast<uint64_t>(frame) + 1));
}
int32_t Value8(const Blob& row, uint64_t at, int frame, uint32_t frames, uint64_t* len) {
    *len = Channel8(row, at, frames);
    // Bytes are scaled by 16 to the units of the 16-bit channels, so 255 becomes 4080.
    if (row.U8(at) != 0) return static_cast<int32_t>(row.U8(at + 1) * 16);
    return static_cast<int32_t>(row.U8(at + static_cast<uint64_t>(frame) + 1) * 16);
}

// Copies the animation row for `slot` (player: every entry, kind 21).
void PickAnimation(const Blob& data, int slot, bool player, VnModel* out) {
    // An entry holds the kind in the top byte of its second word, the row's offset in the low 24
    // bits of that word, and the slot in its last byte.
    const Table t = DirectoryTable(data, 16, 20, 12);
    if (!t.ok) return;
    const uint32_t wanted = player ? 21 : 2;
    int64_t chosen = -1, smallest = -1;
    uint32_t smallest_kind = 0;
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint64_t e = t.offset + 12ull * i;
        if (!player && static_cast<int>(data.U8(e + 11)) != slot) continue;
        const uint32_t kind = data.U32(e + 4) >> 24;
        if (kind == wanted) {
            chosen = i;
            break;
        }
        // Remembers the lowest kind as a fallback for when the wanted one never turns up. The
        // strict comparison keeps the earlier entry on a tie.
        if (smallest < 0 || kind < smallest_kind) {
            smallest = i;
            smallest_kind = kind;
        }
    }
    if (chosen < 0) chosen = smallest;
    if (chosen < 0) return;
    const uint64_t start = data.U32(t.offset + 12ull * static_cast<uint64_t>(chosen) + 4) & 0xFFFFFF;
    // A row that doesn't fit leaves anim null without failing the decode: the model then counts as
    // one frame with zero angles.
    const uint32_t len = RowLength(data, start);
    if (len == 0) return;
    // The row is copied because the blobs are freed while the model lives on.
    out->anim = static_cast<uint8_t*>(std::malloc(len));
    if (out->anim == nullptr) return;
    std::memcpy(out->anim, data.p + start, len);
    out->anim_size = len;
}

// ---- Video memory ----

void CopyRect(const Blob& b, uint64_t src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint16_t* vram) {
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t vy = y + r;
        for (uint32_t c = 0; c < width; ++c) {
            const uint32_t vx = x + c;
            // Clipped pixels are skipped but still counted in the source index, so the rest of the
            // rectangle keeps its alignment.
            if (vx >= VN_VRAM_W || vy >= VN_VRAM_H) continue;
            vram[vy * VN_VRAM_W + vx] = static_cast<uint16_t>(b.U16(src + 2ull * (static_cast<uint64_t>(r) * width + c)));
        }
    }
}

void CopyImages(const Blob& b, uint16_t* vram) {
    if (b.p == nullptr || b.size == 0) return;
    const uint64_t dir = b.U32(4);
    if (!b.Has(dir, 44)) return;
    const uint32_t d = b.U32(dir + 40);
    // The image entries begin 4 bytes after the offset in the descriptor. They are 20 bytes apart,
    // and the first 16 bytes of each are used.
    const uint64_t table = (d & 0x3FFFFF) + 4ull;
    const uint32_t count = d >> 22;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = table + 20ull * i;
        // A truncated list ends the copy but keeps the images already placed.
        if (!b.Has(e, 16)) break;
        const uint32_t a = b.U32(e), rect = b.U32(e + 4), second = b.U32(e + 8), rect2 = b.U32(e + 12);
        const uint64_t src = a & 0xFFFFFF;
        uint32_t height = a >> 24;
        // The height has only 8 bits, so 0 stands for 256 rows.
        if (height == 0) height = 256;
        // A rectangle word holds the width in bits 0 to 9, x in bits 10 to 20 and y in bits 21 to
        // 31.
        CopyRect(b, src, rect & 0x3FF, height, (rect >> 10) & 0x7FF, rect >> 21, vram);
        // The second rectangle is optional. Its source offset counts from the first one's pixels,
        // and zero means there is none.
        if ((second & 0xFFFFFF) != 0)
            CopyRect(b, src + (second & 0xFFFFFF), rect2 & 0x3FF, second >> 24, (rect2 >> 10) & 0x7FF, rect2 >> 21,
                     vram);
    }
}

// ---- Texture placement ----

void Relocate(uint32_t w, VnModel* m) {
    // With bits 8 to 11 clear the model keeps the texture pages and palettes it was stored with.
    if (((w >> 8) & 0xF) == 0) return;
    const int x = static_cast<int>((w >> 12) & 0xF);
    const int mode = static_cast<int>((w >> 16) & 3);
    // This is also the upper bit of mode, so it is set exactly when mode is 2 or 3.
    const int h = static_cast<int>((w >> 17) & 1);
    const int row = static_cast<int>((w >> 18) & 0xFF);
    const int page = mode + 2 * (x + (h ? 15 : 0) - 8);
    int delta;
    if (x == 15) {
        // A model whose first face is textured and already on page 31 is left as it is.
        if (m->faces == 0 || (m->face[0].textured && m->face[0].tpage == 31)) return;
        delta = static_cast<uint16_t>(page) >> 1;
    } else {
        // The page can be negative here: x = 5 with mode 1 gives -5, and the shift makes that -3
        // where a division would give -2.
        delta = page >> 1;  // halved, rounding down
    }
    // Row 2 is the neutral one: row 3 adds 64 to each palette number and row 0 takes 128 away.
    const int palette = (row - 2) * 64;
    for (int i = 0; i < m->faces; ++i) {
        VnModelFace& f = m->face[i];
        if (!f.textured) continue;
        f.clut = static_cast<uint16_t>(f.clut + palette);
        if (mode == 1) {
            // Must be read before the loop below changes t[0]. Adding 128 wraps a coordinate from
            // the lower half to the top, 200 becoming 72, and the face then moves one page
            // further. The first corner decides for the whole face.
            const int high = f.t[0] >= 128 ? 1 : 0;
            const int corners = f.quad ? 4 : 3;
            for (int k = 0; k < corners; ++k) f.t[k] = static_cast<uint8_t>(f.t[k] + 128);
            f.tpage = static_cast<uint16_t>(f.tpage + delta + high);
        } else {
            f.tpage = static_cast<uint16_t>(f.tpage + delta);
        }
    }
}

// ---- The model ----

int Decode(const VnRoomBlobs* blobs, int slot, bool player, VnModel* out) {
    *out = {};
    // The output was cleared without being freed, so the caller must not pass a model that still
    // owns buffers. Since it is filled only at the end, a failed decode leaves it empty.
    if (blobs == nullptr) return 0;
    const Blob data{blobs->data, blobs->data_size};
    const Table t = DirectoryTable(data, 12, 16, 12);
    if (!t.ok) return 0;
    int64_t entry = -1;
    // The loop doesn't stop at a match, so the last entry for the slot wins.
    for (uint32_t i = 0; i < t.count; ++i)
        if (static_cast<int>(data.U32(t.offset + 12ull * i + 4) >> 24) == slot) entry = i;
    if (entry < 0) return 0;
    const uint64_t e = t.offset + 12ull * static_cast<uint64_t>(entry);
    const uint64_t base = data.U32(e + 4) & 0xFFFFFF;
    const uint32_t placement = data.U32(e + 8);
    if (!data.Has(base, 28)) return 0;
    const uint32_t parts = data.U8(base + 2), verts = data.U16(base + 6);
    // The faces are stored in this order: textured quads, textured triangles, plain quads, plain
    // triangles.
    const uint32_t groups[4] = {data.U16(base + 8), data.U16(base + 10), data.U16(base + 12), data.U16(base + 14)};
    const uint32_t commands = data.U16(base + 24);
    if (parts < 1 || parts > 128 || verts == 0) return 0;
    const uint32_t faces = groups[0] + groups[1] + groups[2] + groups[3];

    const uint64_t part_at = base + 28;
    // The blocks follow one another from base: header, parts, vertices, faces, a stretch of 16
    // bytes per part plus 24 that is skipped, commands padded to a multiple of 4, then texture
    // records for the first two groups.
    const uint64_t vert_at = part_at + 12ull * parts;
    const uint64_t face_at = vert_at + 12ull * verts;
    const uint64_t cmd_at = face_at + 12ull * faces + 16ull * parts + 24;
    const uint64_t tex_at = cmd_at + ((commands + 3ull) & ~3ull);
    const uint64_t tex_bytes = 16ull * groups[0] + 12ull * groups[1];
    // This one check covers all the blocks, so the part, vertex, face and command loops below
    // can't run past the blob.
    if (!data.Has(base, tex_at - base + tex_bytes)) return 0;

    VnModel m{};
    m.parts = static_cast<int>(parts);
    m.verts = static_cast<int>(verts);
    m.faces = static_cast<int>(faces);
    m.commands = static_cast<int>(commands);
    m.part = static_cast<VnModelPart*>(std::calloc(parts, sizeof(VnModelPart)));
    m.vert = static_cast<int16_t(*)[3]>(std::calloc(verts, sizeof(int16_t[3])));
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would be taken for a failed allocation.
    m.face = static_cast<VnModelFace*>(std::calloc(faces > 0 ? faces : 1, sizeof(VnModelFace)));
    m.command = static_cast<int8_t*>(std::calloc(commands > 0 ? commands : 1, 1));
    m.vram = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(VN_VRAM_W) * VN_VRAM_H, sizeof(uint16_t)));
    if (!m.part || !m.vert || !m.face || !m.command || !m.vram) {
        vn_model_free(&m);
        return 0;
    }
    for (uint32_t p = 0; p < parts; ++p) {
        const uint64_t at = part_at + 12ull * p;
        m.part[p].vertex_start = static_cast<uint16_t>(data.U16(at));
        m.part[p].vertex_count = static_cast<uint16_t>(data.U16(at + 2));
        m.part[p].visible = static_cast<uint8_t>(data.U8(at + 4));
        m.part[p].offset_z = static_cast<int32_t>(data.U32(at + 8));
    }
    // Positions lie 8 bytes apart although the block takes 12 bytes per vertex; the remainder is
    // not read.
    for (uint32_t v = 0; v < verts; ++v)
        for (int k = 0; k < 3; ++k) m.vert[v][k] = static_cast<int16_t>(data.S16(vert_at + 8ull * v + 2ull * k));
    uint64_t tex = tex_at;
    for (uint32_t i = 0; i < faces; ++i) {
        VnModelFace& f = m.face[i];
        // With groups of 2, 1, 3 and 4 faces, faces 0 and 1 are in group 0, face 2 in group 1,
        // faces 3 to 5 in group 2 and faces 6 to 9 in group 3.
        const uint32_t group = i < groups[0] ? 0 : i < groups[0] + groups[1] ? 1 : i < faces - groups[3] ? 2 : 3;
        f.quad = group == 0 || group == 2 ? 1 : 0;
        f.textured = group <= 1 ? 1 : 0;
        const int corners = f.quad ? 4 : 3;
        for (int k = 0; k < 4; ++k) f.v[k] = static_cast<uint16_t>(data.U16(face_at + 12ull * i + 4 + 2ull * k));
        for (int k = 0; k < corners; ++k) {
            // One bad index rejects the whole model, so users of the faces can index vert
            // directly. A triangle's fourth index is stored unchecked and must not be used.
            if (f.v[k] >= verts) {
                vn_model_free(&m);
                return 0;
            }
        }
        if (f.textured) {
            for (int k = 0; k < corners; ++k) {
                f.u[k] = static_cast<uint8_t>(data.U8(tex + 4ull * k));
                f.t[k] = static_cast<uint8_t>(data.U8(tex + 4ull * k + 1));
            }
            // A corner takes 4 bytes, two of them coordinates. The palette sits in the other two
            // bytes of the first corner and the page in those of the second.
            f.clut = static_cast<uint16_t>(data.U16(tex + 2));
            f.tpage = static_cast<uint16_t>(data.U16(tex + 6));
            // Plain faces have no texture record, so the position moves on only for textured ones.
            tex += f.quad ? 16 : 12;
        }
    }
    for (uint32_t c = 0; c < commands; ++c) m.command[c] = static_cast<int8_t>(data.U8(cmd_at + c));
    Relocate(placement, &m);
    // The texture blob is copied second, so its images replace scratch images where the two
    // overlap.
    CopyImages(Blob{blobs->scratch, blobs->scratch_size}, m.vram);
    CopyImages(Blob{blobs->texture, blobs->texture_size}, m.vram);
    PickAnimation(data, slot, player, &m);
    *out = m;
    return 1;
}

// ---- Cache ----

struct Slot {
    // Once a slot is filled, its source.folder points into the folder array below or is null, so a
    // Slot can't simply be copied elsewhere.
    VnModelSource source;
    char folder[VN_MODEL_FOLDER_MAX];
    VnModel model;
    // Set for callback models only. The callback's side owns it, so emptying the slot just drops
    // the pointer.
    const VnModel* external;
    // The value of s_use at the last hit or load; the lowest one marks the slot to evict.
    uint64_t last_use;
    bool used;
};
Slot s_cache[VN_MODEL_CACHE_SLOTS];
uint64_t s_use;
VnSkinReader s_reader;


void EmptySlot(Slot* s) {
    vn_model_free(&s->model);
    *s = {};
}

// Character folder names of costume packs: 1 to 47 characters, not beginning
// with ".", letters, digits and "$", "-", ".", "_" only; anything else could
// reach outside the skins folder.
bool FolderNameOk(const char* f) {
    const size_t n = std::strlen(f);
    // The dot rule also shuts out "..", and the characters allowed below include no slash.
    if (n < 1 || n > 47 || f[0] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = f[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

constexpr uint32_t kSkinMin = 8, kSkinMax = 4u << 20;

// On success the caller owns *data and releases it with free. A folder beginning with "@" is
// served by the registered reader, any other from vn_skins on disk.
bool ReadSkinFile(const char* folder, const char* name, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    if (folder[0] == '@') {
        if (s_reader == nullptr) return false;
        if (!s_reader(folder, name, data, size, kSkinMax)) {
            // A reader that fails may have left a buffer behind, so it must allocate with malloc
            // or leave the pointer null.
            std::free(*data);
            *data = nullptr;
            return false;
        }
    } else {
        if (!FolderNameOk(folder)) return false;
        char rel[256], path[4096];
        std::snprintf(rel, sizeof rel, "vn_skins/%s/%s", folder, name);
        if (vn_mod_path(path, sizeof path, rel) != 0) return false;
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr) return false;
        // One byte more than the limit is read so that an oversized file shows up as too big below
        // instead of being cut short unnoticed.
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(kSkinMax + 1));
        const size_t n = buf != nullptr ? std::fread(buf, 1, kSkinMax + 1, f) : 0;
        std::fclose(f);
        *data = buf;
        *size = static_cast<uint32_t>(n);
    }
    // This also catches a failed allocation, which arrives here with size 0.
    if (*size < kSkinMin || *size > kSkinMax) {
        std::free(*data);
        *data = nullptr;
        *size = 0;
        return false;
    }
    return true;
}

}  // namespace

bool vn_model_source_equal(const VnModelSource& a, const VnModelSource& b) {
    // Null and empty folders count as the same, and folders are compared by text because the cache
    // holds its own copy of the string.
    const char* fa = a.folder != nullptr ? a.folder : "";
    const char* fb = b.folder != nullptr ? b.folder : "";
    return a.kind == b.kind && a.actor == b.actor && a.map == b.map && a.load == b.load && a.user == b.user &&
           std::strcmp(fa, fb) == 0;
}

// Clearing the struct afterwards makes a second call on it harmless.
void vn_model_free(VnModel* model) {
    if (model == nullptr) return;
    std::free(model->part);
    std::free(model->vert);
    std::free(model->face);
    std::free(model->command);
    std::free(model->vram);
    std::free(model->anim);
    *model = {};
}

int vn_model_decode(const VnRoomBlobs* blobs, int slot, VnModel* out) {
    if (out == nullptr) return 0;
    return Decode(blobs, slot, false, out);
}

int vn_model_decode_player(const VnRoomBlobs* blobs, VnModel* out) {
    if (out == nullptr) return 0;
    return Decode(blobs, 0, true, out);
}

int vn_model_frames(const VnModel* model) {
    // A model without animation still has one frame to show, so callers never get 0.
    if (model == nullptr || model->anim == nullptr || model->anim_size < 12) return 1;
    const int f = model->anim[2];
    return f > 0 ? f : 1;
}

// angles needs room for model->parts entries. Everything is zeroed first, so parts without
// channels of their own come out as 0.
void vn_model_frame(const VnModel* model, int frame, int translation[3], uint16_t (*angles)[3]) {
    if (translation != nullptr) translation[0] = translation[1] = translation[2] = 0;
    if (model == nullptr) return;
    if (angles != nullptr)
        for (int p = 0; p < model->parts; ++p) angles[p][0] = angles[p][1] = angles[p][2] = 0;
    if (model->anim == nullptr) return;
    const Blob row{model->anim, model->anim_size};
    const uint32_t frames = row.U8(2), bones = row.U8(1);
    const int last = static_cast<int>(frames) - 1;
    // The upper limit goes first: a row with 0 frames has last = -1, and the next line then brings
    // the frame back to 0.
    if (frame > last) frame = last;
    if (frame < 0) frame = 0;
    const bool wide = SixteenBit(row);
    uint64_t at = 12, len = 0;
    for (int c = 0; c < 3; ++c) {
        const int32_t v = Value16(row, at, frame, frames, &len);
        if (translation != nullptr) translation[c] = v;
        at += len;
    }
    for (uint32_t b = 0; b <= bones; ++b) {
        for (int c = 0; c < 3; ++c) {
            const int32_t v = wide ? Value16(row, at, frame, frames, &len) : Value8(row, at, frame, frames, &len);
            // A row may have more bones than the model has parts; the extra ones are read but not
            // stored.
            if (angles != nullptr && static_cast<int>(b) < model->parts) angles[b][c] = static_cast<uint16_t>(v);
            at += len;
        }
    }
}

void vn_model_skin_set_reader(VnSkinReader reader) { s_reader = reader; }

int vn_model_skin_load(const VnModelSource* src, VnModel* out) {
    if (src == nullptr || out == nullptr) return 0;
    *out = {};
    const char* folder = src->folder;
    int ok = 0;
    // No folder means the player model from the disc bank in src->map; otherwise the two files of
    // the pack are used.
    if (folder == nullptr || folder[0] == '\0') {
        VnRoomBlobs blobs{};
        if (vn_disc_player(src->map, &blobs)) ok = vn_model_decode_player(&blobs, out);
        vn_disc_room_free(&blobs);
    } else {
        VnRoomBlobs blobs{};
        if (ReadSkinFile(folder, "model.bin", &blobs.data, &blobs.data_size) &&
            ReadSkinFile(folder, "texture.bin", &blobs.texture, &blobs.texture_size))
            ok = vn_model_decode_player(&blobs, out);
        // Reached on failure too, so model.bin is released when texture.bin can't be read.
        vn_disc_room_free(&blobs);
    }
    if (!ok) {
        vn_mod_log("host", "wardrobe: preview unavailable for %s (bank %u)",
                   folder != nullptr && folder[0] != '\0' ? folder : "Ilka", static_cast<unsigned>(src->map));
        return 0;
    }
    return 1;
}

// The cache keeps ownership of what it decodes: the returned pointer holds until the slot is
// reused or vn_model_release_all runs.
const VnModel* vn_model_load(const VnModelSource* src) {
    if (src == nullptr) return nullptr;
    // A longer name would be cut when stored in the slot and would then never match its source
    // again.
    if (src->folder != nullptr && std::strlen(src->folder) >= VN_MODEL_FOLDER_MAX) return nullptr;
    for (Slot& s : s_cache) {
        if (s.used && vn_model_source_equal(s.source, *src)) {
            s.last_use = ++s_use;
            return s.external != nullptr ? s.external : &s.model;
        }
    }
    // A free slot is taken if there is one, otherwise the one least recently used.
    Slot* victim = &s_cache[0];
    for (Slot& s : s_cache) {
        if (!s.used) {
            victim = &s;
            break;
        }
        if (s.last_use < victim->last_use) victim = &s;
    }
    // The old model goes before the new one is loaded. If the load fails the slot stays unused,
    // and the next request for that source tries again.
    EmptySlot(victim);
    Slot& s = *victim;
    switch (src->kind) {
    case VN_MODEL_CALLBACK:
        if (src->load == nullptr) return nullptr;
        s.external = src->load(src->user);
        if (s.external == nullptr) return nullptr;
        break;
    case VN_MODEL_ROOM: {
        VnRoomBlobs blobs{};
        int ok = vn_disc_room(src->map, &blobs) ? vn_model_decode(&blobs, src->actor, &s.model) : 0;
        vn_disc_room_free(&blobs);
        if (!ok) {
            vn_mod_log("host", "model: M%03d slot %d did not decode", src->map, src->actor);
            return nullptr;
        }
        break;
    }
    case VN_MODEL_SKIN:
        if (!vn_model_skin_load(src, &s.model)) return nullptr;
        break;
    default:
        return nullptr;
    }
    s.source = *src;
    if (src->folder != nullptr) {
        std::snprintf(s.folder, sizeof s.folder, "%s", src->folder);
        // The caller's string may not outlive this call, so the stored source is pointed at the
        // slot's own copy.
        s.source.folder = s.folder;
    }
    s.used = true;
    s.last_use = ++s_use;
    return s.external != nullptr ? s.external : &s.model;
}

void vn_model_release_all() {
    for (Slot& s : s_cache) EmptySlot(&s);
}

// ---- Costume packs ----

namespace {

// Every animation row of a bank file must turn `parts` parts.
bool RowsFit(const Blob& b, const char* file, int parts, char* why, size_t size) {
    const Table t = DirectoryTable(b, 16, 20, 12);
    // A file without a readable row table has no rows that could disagree, so it passes.
    if (!t.ok) return true;
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t word = b.U32(t.offset + 12ull * i + 4);
        const uint64_t start = word & 0xFFFFFF;
        // An offset past the end reads as 0 and gives a count of 1, which can't match the 29 or
        // more parts required by then.
        const uint32_t count = b.U8(start + 1) + 1;
        if (static_cast<int>(count) != parts) {
            std::snprintf(why, size, "%s row %u has %u parts, not %d", file, word >> 24, count, parts);
            return false;
        }
    }
    return true;
}

}  // namespace

int vn_model_check_skin(const VnSkinFiles* files, char* why, size_t size) {
    // Callers that want no reason get this small buffer, so the messages below need no null
    // checks.
    char scratch[8];
    if (why == nullptr || size == 0) {
        why = scratch;
        size = sizeof scratch;
    }
    why[0] = '\0';
    if (files == nullptr) {
        std::snprintf(why, size, "model.bin doesn't decode");
        return 0;
    }
    VnRoomBlobs blobs{};
    // The casts only fit the struct's type: decoding reads the bytes, and these blobs are never
    // freed here because the files belong to the caller.
    blobs.data = const_cast<uint8_t*>(files->model);
    blobs.data_size = files->model != nullptr ? files->model_size : 0;
    blobs.texture = const_cast<uint8_t*>(files->texture);
    blobs.texture_size = files->texture != nullptr ? files->texture_size : 0;
    VnModel m{};
    if (!vn_model_decode_player(&blobs, &m)) {
        std::snprintf(why, size, "model.bin doesn't decode");
        return 0;
    }
    int ok = 0;
    const int parts = m.parts;
    // Runs once; a failed check breaks out to the single vn_model_free below.
    do {
        if (parts < 29) {
            std::snprintf(why, size, "only %d parts (not Ilka's layout)", parts);
            break;
        }
        int expected = 0;
        bool order = true;
        for (int c = 0; c < m.commands && order; ++c) {
            const int byte = m.command[c];
            // Negative commands name no part. The others must count up from 0 without gaps: 0, 1,
            // -1, 2 is accepted, while 0, 2 stops at "part 2 where 1 belongs".
            if (byte < 0) continue;
            if (byte != expected) {
                std::snprintf(why, size, "commands visit part %d where %d belongs", byte, expected);
                order = false;
            }
            ++expected;
        }
        if (!order) break;
        if (expected != parts) {
            std::snprintf(why, size, "commands reach %d of %d parts", expected, parts);
            break;
        }
        if (!RowsFit(Blob{files->model, files->model_size}, "model.bin", parts, why, size)) break;
        bool days = true;
        for (int d = 0; d < 8 && days; ++d) {
            char name[16];
            std::snprintf(name, sizeof name, "day%d.bin", d + 1);
            // All eight day files are required, unlike rooms.bin and meta.bin, which are checked
            // only when present.
            if (files->day[d] == nullptr) {
                std::snprintf(why, size, "%s missing", name);
                days = false;
            } else if (!RowsFit(Blob{files->day[d], files->day_size[d]}, name, parts, why, size)) {
                days = false;
            }
        }
        if (!days) break;
        if (files->rooms != nullptr) {
            const Blob r{files->rooms, files->rooms_size};
            const uint32_t count = r.U32(4);
            // The length test comes before memcmp, which would otherwise read past a short file.
            // The 12-byte records start after the 8-byte header.
            if (!r.Has(0, 8) || std::memcmp(files->rooms, "VNRR", 4) != 0 || !r.Has(8, 12ull * count)) {
                std::snprintf(why, size, "rooms.bin isn't VNRR");
                break;
            }
            bool rows = true;
            for (uint32_t i = 0; i < count && rows; ++i) {
                const uint64_t start = r.U32(8 + 12ull * i + 4);
                const uint32_t n = r.U8(start + 1) + 1;
                // The range is tested as well because a start past the end would read as one part;
                // the message then reports 0.
                if (!r.Has(start, 12) || static_cast<int>(n) != parts) {
                    std::snprintf(why, size, "rooms.bin row %u has %u parts, not %d", i, r.Has(start, 12) ? n : 0,
                                  parts);
                    rows = false;
                }
            }
            if (!rows) break;
        }
        if (files->meta != nullptr) {
            const Blob t{files->meta, files->meta_size};
            const bool magic = t.Has(0, 4) && std::memcmp(files->meta, "VNMT", 4) == 0;
            // Byte 4 is a part index and must be below the part count. A file of just the 4 magic
            // bytes names no part and passes.
            if (!magic || (files->meta_size > 4 && static_cast<int>(t.U8(4)) >= parts)) {
                std::snprintf(why, size, "meta.bin's gun part isn't a part");
                break;
            }
        }
        ok = 1;
    } while (false);
    vn_model_free(&m);
    return ok;
}
