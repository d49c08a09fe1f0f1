// The game's own character models for mod screens: read from the data image
// on the bound disc (a room's blobs or the player's banks) or from a costume
// pack's files, decoded into a plain model with its own 1024 x 512 video
// memory and animation row, and kept in a small cache.
#pragma once

#include <cstddef>
#include <cstdint>

struct VnModel;

enum : uint8_t {
    VN_MODEL_NONE = 0,
    VN_MODEL_ROOM = 1,
    VN_MODEL_SKIN = 2,
    VN_MODEL_CALLBACK = 3,
};

// Where a model comes from; two sources are equal field by field, the folder
// by its text.
struct VnModelSource {
    uint8_t kind;
    uint8_t actor;         // slot in the room's model table
    uint16_t map;          // room 1-450 (ROOM), player bank (SKIN)
    const char* folder;    // skin folder (under 160 characters); NULL or "" for the game's banks
    VnModel* (*load)(void* user);  // CALLBACK
    void* user;
};
static_assert(sizeof(VnModelSource) == 32);

struct VnModelPart {
    uint16_t vertex_start;
    uint16_t vertex_count;
    uint8_t visible;
    int32_t offset_z;
};

struct VnModelFace {
    uint16_t v[4];  // vertex indices (a triangle uses three)
    uint8_t quad;
    uint8_t textured;
    uint8_t u[4];
    uint8_t t[4];
    uint16_t clut;
    uint16_t tpage;
};
static_assert(sizeof(VnModelFace) == 22);

inline constexpr int VN_VRAM_W = 1024;
inline constexpr int VN_VRAM_H = 512;

struct VnModel {
    int parts, verts, faces, commands;
    VnModelPart* part;
    int16_t (*vert)[3];
    VnModelFace* face;
    int8_t* command;   // part-visit list: -1 push, -2 pop, a part number
    uint16_t* vram;    // 1024 x 512 15-bit pixels, row-major
    uint8_t* anim;     // the animation row, or NULL
    uint32_t anim_size;
};

// A room's three blobs, or the texture and model data of a player bank or
// skin (no scratch).
struct VnRoomBlobs {
    uint8_t* scratch;
    uint8_t* texture;
    uint8_t* data;
    uint32_t scratch_size, texture_size, data_size;
};

// A costume pack's files (NULL: not given).
struct VnSkinFiles {
    const uint8_t* model;
    const uint8_t* texture;
    const uint8_t* day[8];
    const uint8_t* rooms;
    const uint8_t* meta;
    uint32_t model_size, texture_size;
    uint32_t day_size[8];
    uint32_t rooms_size, meta_size;
};

// Reads `name` of skin `folder` into a buffer it allocates with malloc (freed
// by the caller), at most `limit` bytes; non-zero on success.
using VnSkinReader = int (*)(const char* folder, const char* name, uint8_t** data, uint32_t* size, uint32_t limit);

// Two sources are the same: every field equal, the folders by their text
// (NULL and "" alike).
bool vn_model_source_equal(const VnModelSource& a, const VnModelSource& b);

inline constexpr int VN_MODEL_FOLDER_MAX = 160;
inline constexpr int VN_MODEL_CACHE_SLOTS = 4;
inline constexpr uint32_t VN_ANIM_ROW_MAX = 65536;

// The decoded model (owned by the cache, or by the callback's owner), or NULL.
const VnModel* vn_model_load(const VnModelSource* src);
// 1 or 0; on 0 the model is left empty.
int vn_model_decode(const VnRoomBlobs* blobs, int slot, VnModel* out);
int vn_model_decode_player(const VnRoomBlobs* blobs, VnModel* out);
void vn_model_free(VnModel* model);
void vn_model_release_all();
// Frame count of the model's animation, at least 1.
int vn_model_frames(const VnModel* model);
// Root translation and each part's angles (model->parts triples) at a frame.
void vn_model_frame(const VnModel* model, int frame, int translation[3], uint16_t (*angles)[3]);

int vn_model_skin_load(const VnModelSource* src, VnModel* out);
void vn_model_skin_set_reader(VnSkinReader reader);
// 1, or 0 with the first problem in why.
int vn_model_check_skin(const VnSkinFiles* files, char* why, size_t size);

// Disc assets: 1 or 0.
int vn_disc_room(int map, VnRoomBlobs* out);
int vn_disc_player(int bank, VnRoomBlobs* out);
void vn_disc_room_free(VnRoomBlobs* blobs);
// Tests: forget the data-image lookup and every cached model.
void vn_model_test_reset();
