// Precise geometry: float positions kept beside the coprocessor's screen words.
//
// Every projection also computes the vertex's screen position in double
// precision; the result is remembered under the address at which the game
// stores the integer screen word, so the renderer can draw sub-pixel positions
// for packets the game builds as on the console. Game thread only.
#pragma once

#include <cstdint>

struct PgxpSxyEntry {
    uint32_t sxy;        // integer screen word: sy << 16 | sx & 0xFFFF
    uint32_t gen;        // frame generation at recording
    uint32_t is_effect;  // recorded in effect mode
    float x, y, w;
};

struct PgxpAddrEntry {
    uintptr_t addr;
    uint32_t sxy;
    uint32_t gen;
    uint32_t queued;  // outlives its frame (copied into the packet queue)
    uint32_t is_effect;
    float x, y, w;
};
static_assert(sizeof(PgxpAddrEntry) == 40);

struct LumoPgxpReasonSample {
    float expected_x, expected_y;  // the float result
    float actual_x, actual_y;      // the integer result plus 0.5
    float depth;
    uint32_t reason;  // bit 0 clip limit, bit 1 disagreement
};

struct LumoPgxpReasons {
    uint64_t matrix_high;     // projections made with the float transform
    uint64_t matrix_integer;  // made with the integer rotation matrix
    uint64_t xy_clip;
    uint64_t xy_disagree;
    uint64_t lookup_hit, lookup_miss;
    uint64_t copy_hit, copy_miss;
    uint32_t samples;
    LumoPgxpReasonSample sample[2];
};

inline constexpr int PGXP_CACHE_SETS = 8192;
inline constexpr int PGXP_CACHE_WAYS = 8;

// State (each set of the cache ordered newest first).
extern PgxpSxyEntry pgxp_fifo[3];
extern PgxpAddrEntry pgxp_addr_cache[PGXP_CACHE_SETS][PGXP_CACHE_WAYS];
extern int pgxp_active, pgxp_culling, pgxp_effect_enabled, pgxp_effect_mode;
extern uint32_t pgxp_frame_gen;
extern int pgxp_matrix_valid;
extern double pgxp_rot[3][3];
extern double pgxp_trans[3];
extern int pgxp_reason_trace;
extern LumoPgxpReasons pgxp_reasons;

// Switches (renderer settings).
void Lumo_PgxpSetActive(int active);
void Lumo_PgxpSetCulling(int enabled);
void Lumo_PgxpSetEffectEnabled(int enabled);
void Lumo_PgxpTraceReasonsEnable(int enabled);
void Lumo_PgxpTraceReasonsTake(LumoPgxpReasons* out);

// Starts a new frame generation; called once per game frame.
void Lumo_PgxpNextFrame();
void Lumo_GteSetPgxpEffectMode(int enabled);
// rot in real units (1.0 = 4096 of the integer matrix), trans in TR units.
void Lumo_GteSetPgxpMatrix(const double rot[3][3], const double trans[3]);
void Lumo_GteClearPgxpMatrix();

void Lumo_GteProjectFloatVertex(double vx, double vy, double vz, void* dst, unsigned sxy);
void Lumo_GteStorePgxpVertex(void* dst, unsigned sxy, float x, float y, float w);
int Lumo_GteGetLastPgxpVertex(float* x, float* y, float* w);
void Lumo_GteCopyPgxpSxy(const void* src, void* dst, unsigned sxy);
void Lumo_GteCopyQueuedPgxpSxy(const void* src, void* dst, unsigned sxy);

// Returns 0 (nothing written), 1 for a normal record, 2 for an effect record
// while effect precision is on.
int Lumo_PgxpLookupVertex(const void* packet_sxy_addr, unsigned sxy, float* x, float* y, float* w);
int Lumo_GtePgxpNclip3(const void* s0, unsigned xy0, const void* s1, unsigned xy1, const void* s2, unsigned xy2,
                       int int_area);
int Lumo_GtePgxpNclip4(const void* s0, unsigned xy0, const void* s1, unsigned xy1, const void* s2, unsigned xy2,
                       const void* s3, unsigned xy3, int int_area);

// ---- Used by the coprocessor ----------------------------------------------

// Records a projected vertex into the shadow FIFO: slot -1 shifts it and fills
// entry 2 (single projections), 0..2 fill that entry (three-vertex form).
// Does nothing while inactive.
void pgxp_record_projection(int slot, int sf, int lm, int vx, int vy, int vz, int sx, int sy);
// Bookkeeping of a store of data register `reg` (word `sxy`) to `dst`.
void pgxp_record_store(unsigned reg, void* dst, uint32_t sxy);
// Stores a record for `dst` from shadow entry `slot` when it belongs to the
// current frame (the library's projections in effect mode).
void pgxp_store_from_fifo(int slot, void* dst);
// Forgets everything a restored coprocessor state cannot have produced.
void pgxp_reset_for_restore();
