// The GPU renderer's shared state: the platform (window and GL context), the
// long-lived GL objects, the pending command record, the batch and the
// drawing state, the scaled video memory and the CPU shadow. One renderer
// exists per process and everything here runs on the game thread.
//
// The renderer draws with OpenGL 3.3 core (through libepoxy) on an SDL2
// window. A "command buffer" is the renderer's record that GL work is being
// recorded since the last submission: submit is glFlush, submit-and-wait is a
// fence with a bounded client wait, retirement is glFinish. Copy passes are
// framebuffer blits; a pipeline is a program with its blend and colour-mask
// state. Row y of video memory is framebuffer row y of every target; only
// presentation flips the picture.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

#include "platform/render/draw_backend.h"
#include "platform/render/video_settings.h"

inline constexpr int VRAM_WIDTH = 1024;
inline constexpr int VRAM_HEIGHT = 512;
inline constexpr int kBatchVertices = 4096;
inline constexpr int kBatchIndices = 6144;

// ---------------------------------------------------------------- vertex --

// The batch vertex (136 bytes): what primitive conversion fills and the flush
// uploads; the offsets are those of the vertex layout the programs read.
struct Vertex {
    int16_t x, y;        // video-memory pixels before the drawing offset
    uint16_t u, v;       // texel coordinates (rectangles unwrapped)
    uint16_t c;          // CLUT word; 0xFFFF none
    uint16_t t;          // page attribute bits 0-8; 12 precise model polygon; 13 polygon; 14 dithered; 15 untextured
    uint8_t r, g, b, a;  // a: 255 opaque, 128 semi-transparent, 129 first vertex of a further triangle
    uint32_t twin;       // texture window: AND u, AND v, OR u, OR v (bytes 0-3)
    float polygon_uv[2];
    float polygon_rgb[3];
    float pgxp_pos[3];   // precise x, y, w; w <= 0: none
    float uv_bounds[4];  // min u, min v, max u, max v
    float hd_uv[3];      // HD u, v (normalised) and source selector (0 none)
    uint32_t polygon_gradient[10];  // d/dx, d/dy of u, v, r, g, b; signed 20.12
    int16_t polygon_coverage[8];    // x0 y0 x1 y1 x2 y2, area sign, |2 x area| capped at 32767
};
static_assert(sizeof(Vertex) == 136);
static_assert(offsetof(Vertex, u) == 4 && offsetof(Vertex, c) == 8 && offsetof(Vertex, t) == 10);
static_assert(offsetof(Vertex, r) == 12 && offsetof(Vertex, twin) == 16 && offsetof(Vertex, polygon_uv) == 20);
static_assert(offsetof(Vertex, polygon_rgb) == 28 && offsetof(Vertex, pgxp_pos) == 40);
static_assert(offsetof(Vertex, uv_bounds) == 52 && offsetof(Vertex, hd_uv) == 68);
static_assert(offsetof(Vertex, polygon_gradient) == 80 && offsetof(Vertex, polygon_coverage) == 120);

inline constexpr uint16_t kVertexModel = 1u << 12;
inline constexpr uint16_t kVertexPolygon = 1u << 13;
inline constexpr uint16_t kVertexDither = 1u << 14;
inline constexpr uint16_t kVertexUntextured = 1u << 15;

enum BlendMode : int {
    BLEND_ADD = 0,
    BLEND_SUB = 1,
    BLEND_SUB_OPAQUE = 2,
    BLEND_MASK = 3,
    BLEND_DIRECT = 4,
    BLEND_COUNT = 5,
};

// ------------------------------------------------------------ GL objects --

// A texture with the framebuffer that draws into it and reads from it.
struct GpuTexture {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    explicit operator bool() const { return texture != 0; }
};

// A pipeline: the program, its vertex-array layout and its fixed-function
// blend and colour-mask state.
struct GpuPipeline {
    GLuint program = 0;
    GLuint vertex_array = 0;
    bool blend = false;
    GLenum src_rgb = GL_ONE, dst_rgb = GL_ZERO, op_rgb = GL_FUNC_ADD;
    GLenum src_alpha = GL_ONE, dst_alpha = GL_ZERO, op_alpha = GL_FUNC_ADD;
    GLboolean write[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    explicit operator bool() const { return program != 0; }
};

// The uniform blocks of the primitive programs (std140).
struct PrimVertexUniforms {
    float offset_x, offset_y;
    float position_mode;
    float scaled_target;
    float squeeze;
    float centre;
    float sub_x, sub_y;
};
static_assert(sizeof(PrimVertexUniforms) == 32);
struct PrimFragmentUniforms {
    uint32_t pass_kind;  // 0 opaque run, 1 mask pass, 2 semi-transparent run
    uint32_t target_scale;
    uint32_t grid_one_to_one;
    uint32_t features;  // bit 0 model filtering, 1 dithering off, 2 sprite filtering
};
static_assert(sizeof(PrimFragmentUniforms) == 16);

// The record of recorded, not yet submitted work (one at a time).
struct GpuCommandBuffer {
    int serial = 0;
};

// -------------------------------------------------------- platform state --

extern bool is_platform_initialized;
extern bool is_platform_init_successful;
extern bool headless_renderer;
extern bool hidden_gpu_renderer;
extern SDL_Window* sdl3_window;
extern SDL_GLContext gl_context;
extern bool swapchain_ok;
extern int swapchain_present_mode;
extern int swapchain_window_w;
extern int swapchain_window_h;
extern bool swapchain_window_fullscreen;
extern SDL_atomic_t swapchain_resize_pending;
extern char window_title[256];
extern uint16_t cur_tpage;

extern bool gpu_failed;
extern bool gpu_retirement_uncertain;
extern char gpu_first_error[512];

extern GpuCommandBuffer* pending_cmd;
extern uint32_t command_descriptor_limit;
extern uint32_t command_descriptors;
extern bool descriptor_rollover_reported;

extern GpuTexture vram_render;
extern GpuTexture vram_sample;
extern GpuTexture blend_sample;
extern GLuint vram_sampler;
extern GLuint vbuf;
extern GLuint ibuf;
extern GLuint clear_vbuf;
extern GLuint vtx_transfer;
extern GLuint tex_upload_transfer;
extern GLuint tex_download_transfer;
extern GpuPipeline pipe_tri[BLEND_COUNT];
extern GpuPipeline pipe_clear;
// Uniform buffers of the primitive programs (binding points 0 and 1).
extern GLuint prim_vertex_ubo;
extern GLuint prim_fragment_ubo;

// Starts the platform once (false after a GPU failure or a failed start).
bool InitPlatform();
// True when drawing may touch GL: started, not headless, not failed.
bool GpuReady();
bool CreateGpuResources();
// Compiles one GLSL stage; 0 on failure (the log went to GpuFail's text).
GLuint CreateShader(const char* code, size_t length, GLenum stage, int samplers, int uniform_buffers);
GpuCommandBuffer* AcquireCmd();
GpuCommandBuffer* ReserveDrawDescriptors(uint32_t count);
bool SubmitCmd();
bool SubmitCmdAndWait();
bool RetireGpu();
// Records the first failure as "stage: text" (`text` null: the last GL or
// SDL error) and asks the program to quit.
void GpuFail(const char* stage, bool uncertain, const char* text = nullptr);
// Reports a pending GL error under `stage` through GpuFail; true when none.
bool GpuCheck(const char* stage);
void QuitPlatform();
void ResetPlatform();
// Binds a pipeline's program, vertex layout, blend and colour mask.
void BindPipeline(const GpuPipeline& pipeline);
// Creates an RGBA8 texture of w x h (nearest filtering, clamped, cleared to
// 0) with a complete framebuffer; false (nothing kept) on failure, with the
// GL text in `error` when given.
bool CreateGpuTexture(GpuTexture& texture, int w, int h, char* error = nullptr, size_t error_size = 0);
// A sampler with linear filtering that clamps to the edge on every axis (the
// HD art textures); 0 after a GL failure, reported under `stage`.
GLuint CreateLinearClampSampler(const char* stage);
// Deletes the texture and its framebuffer and zeroes the record.
void ReleaseGpuTexture(GpuTexture& texture);

// ------------------------------------------------------------ programs --

// GLSL 330 sources of the programs (NUL-terminated; lengths without the NUL).
// The primitive program has a geometry stage that hands every fragment the
// whole triangle's plane anchor, so texture and colour planes come out in the
// console's integer arithmetic.
extern const char prim_vert_glsl[];
extern const size_t prim_vert_glsl_len;
extern const char prim_geom_glsl[];
extern const size_t prim_geom_glsl_len;
extern const char prim_frag_glsl[];
extern const size_t prim_frag_glsl_len;
extern const char clear_vert_glsl[];
extern const size_t clear_vert_glsl_len;
extern const char clear_frag_glsl[];
extern const size_t clear_frag_glsl_len;
// Links compiled shaders (geometry may be 0) into a program with its sampler
// units and uniform-block bindings set; 0 on failure (logged under `function`).
GLuint LinkGpuProgram(GLuint vertex, GLuint geometry, GLuint fragment, const char* function);
// A primitive pipeline of `mode` over the linked primitive program; null when
// the program is 0 or its vertex layout cannot be made (logged).
GpuPipeline CreatePrimPipeline(BlendMode mode, GLuint program);
GpuPipeline CreateClearPipeline(GLuint program);
// Deletes the pipelines' programs (shared ones once) and vertex arrays.
void ReleasePipelines();

// ------------------------------------------------------------ test seams --

// A fault hook sees the GL stages that can fail at run time ("glFlush",
// "glFenceSync", "glClientWaitSync", "glFinish", "SDL_GL_MakeCurrent",
// "CreateShader") and makes the stage fail when it returns true.
using GpuFaultHook = bool (*)(const char* stage);
GpuFaultHook Gpu_SetFaultHookForTest(GpuFaultHook hook);
// Forgets a recorded GPU failure (never done by the program itself).
void Gpu_ClearFailureForTest();

// ------------------------------------------------ batch and drawing state --

struct Posi {
    int x, y;
};

extern Vertex vertex_buf[kBatchVertices];
extern uint16_t index_buf[kBatchIndices];
extern Vertex* vertex_cur;
extern uint16_t* index_cur;
extern uint16_t n_vertices;
extern int n_indices;
extern bool batch_has_texture;
extern const void* interpolation_packet_current;

extern int s_dither;
extern LumoDitherMode dither_mode;
extern uint32_t cur_twin;
extern Posi draw_area_start;
extern Posi draw_area_end;
extern SDL_Rect scissor_rect;
extern Posi draw_offset;
extern uint32_t draw_grid_source_width;
extern uint32_t draw_grid_target_width;

// Flushes and sets the scissor from the drawing area (when it is not inverted).
void UpdateScissor();
// Appends the vertices and indices written at the cursors.
void Draw_EnqueueBuffer(int vertices, int indices);
// Fills the plane attributes of one triangle (three vertices).
void SetPolygonAttributes(Vertex* triangle);
// In widescreen drawing, widens an untextured primitive that spans the whole
// displayed width by the margin the squeezed picture needs.
void WidenFullWidthFill(Vertex* vertices, int count);
// Starts the platform when it has not been started (and has not failed);
// true when the drawing operations go to the software rasterizer.
bool DrawHeadless();
// The displayed rectangle's corner in VRAM and its size (presentation).
extern Posi display_area;
extern Posi display_size;
// The rest of the display state the display commands keep: 24-bit colour,
// the double-height mode, the display switched on.
extern bool display_rgb24;
extern bool display_double_height;
extern bool disp_on;
// Applies the display size and ranges to the window (the display commands
// call it): the window is sized and shown at the first change only.
void ApplyDisplayPendingChanges();
// The interpolation matcher, run for every primitive of `count` vertices
// enqueued at vertex `first` from the queued packet `packet`.
void InterpMatchPrimitive(const void* packet, int first, int count);
// Test seams of conversion: `hook` replaces the flush wherever conversion
// and the state operations would flush (null: the real flush), and
// conversion-only mode converts without a platform (no start-up, no GL).
void Draw_SetFlushHookForTest(void (*hook)());
void Draw_SetConversionOnlyForTest(bool on);

// ------------------------------------------- scaled memory and transfers --

extern GpuTexture scaled_vram_render;
extern GpuTexture scaled_blend_sample;
extern uint32_t internal_res;
extern uint32_t set_internal_res;
extern bool set_antialiasing, antialiasing;
extern bool set_geometry_correction, geometry_correction;
extern bool set_effect_geometry_correction, effect_geometry_correction;
extern bool set_model_filtering, model_filtering;
extern bool set_sprite_filtering, sprite_filtering;
extern bool dynamic_lighting;
extern SDL_Rect vram_dirty;
extern uint16_t murn_words[VRAM_WIDTH * VRAM_HEIGHT];
extern uint8_t murn_known[VRAM_WIDTH * VRAM_HEIGHT];
// Precision statistics of primitive conversion and their trace budget.
extern uint32_t pgxp_trace_budget;
extern uint64_t pgxp_valid_polygons, pgxp_fallback_polygons, pgxp_none_polygons, pgxp_mixed_polygons,
    pgxp_nonfinite_polygons;

// A 15-bit console pixel as RGBA8888 (bytes R, G, B, A in memory order).
uint32_t ConvertRgb5551ToRgba8888(uint16_t pixel);
// The reverse: channels (c x 31 + 127) / 255, mask bit from alpha >= 128.
uint16_t ConvertRgba8888ToRgb5551(uint32_t rgba);
void ApplyPendingInternalRes();
bool CreateScaledVramTarget(uint32_t n);
bool DownloadVramRegionAsRGBA8888(int x, int y, int w, int h, uint8_t* out);
uint8_t* AllocRgb888Region(int x, int y, int w, int h);
void MarkVramDirty(SDL_Rect rect);
void SyncNativeVramToScaled(int x, int y, int w, int h);

// The host's aspect option (presentation reads it).
extern LumoAspectMode aspect_mode;

// What a GPU write to video memory tells the HD-model matcher and the
// dialogue-font watches (their owners keep this state).
struct MurnPage {
    uint16_t page;  // texture-page bits 0-8
    uint16_t clut;  // palette position, 15 bits
};
extern MurnPage murn_pages[64];
extern int murn_pages_count;
extern uint64_t murn_generation;
extern uint64_t murn_resolved_generation[64];  // 0: the page's matches are to be resolved
struct NativeFontWatch {
    SDL_Rect pixels;   // the font page's words
    SDL_Rect palette;  // its 16 palette words
    uint64_t token;    // generation
    unsigned page, clut;
    int bound;         // page and palette are set
    int overflow;      // the token ran out: the watch is dead
};
extern NativeFontWatch dialogue_watches[2];

// The antialiasing display texture of presentation (half the presented size).
extern GpuTexture antialias_display;
extern int antialias_width, antialias_height;
// Presentation's copy of the displayed rectangle at internal scale, and the
// integer-upscaled copy the widescreen view draws from.
extern GpuTexture presentation_display;
extern int presentation_width, presentation_height;
extern GpuTexture prescale_display;
extern int prescale_width, prescale_height;
// The presented frames per second over the last whole second (0 when none).
extern float actual_present_fps;
// Frames swapped into the window since start: what the player was shown.
extern uint64_t window_frame_count;
// Copies the texels `region` of `source` (clipped to it; black beyond) into
// the presentation texture, halves it with antialiasing on, and gives back
// the texture and region to show.
SDL_Rect PrepareDisplayTexture(const GpuTexture& source, SDL_Rect region, const GpuTexture** shown);
// Presentation's start-up (the window's resize watch) and shutdown (the watch
// removed, every presentation texture and fence released); the platform's
// start-up and tear-down call them with the context current.
void PresentStartup();
void PresentShutdown();
// The window-event watch of presentation: a size change of the renderer's
// window marks the swapchain for a re-check. Never consumes an event.
int WatchSwapchainResize(void* user, SDL_Event* event);

// Test seams of scaled memory: a gate that CreateScaledVramTarget asks first
// (with the scale) and that makes the creation fail when it returns false; a
// maximum texture size in place of the driver's (0: the driver's); the count
// of read-backs that went to the GPU.
using ScaledTargetGate = bool (*)(uint32_t n);
ScaledTargetGate Vram_SetScaledTargetGateForTest(ScaledTargetGate gate);
void Vram_SetMaxTextureSizeForTest(int size);
uint64_t Vram_GpuDownloadsForTest();

// ------------------------------------------------------- frame interpolation --

// The in-between frame's state that the flush reads: whether interpolation is
// in effect, its target and the scale it was made for (0 none), the
// in-between copy of the batch (index for index with vertex_buf), and the
// pair state a failed second draw clears.
extern bool interpolation_enabled;
extern GpuTexture interpolated_vram;
extern unsigned interpolated_scale;
extern Vertex interpolated_vertices[kBatchVertices];
extern bool interp_pair_ready;
extern uint32_t interp_matches;
// The widescreen values of the in-between frame per picture record: the
// averaged shift and the averaged drawn part of the field's sub-pixel shift.
extern float ws_mid_shift[2];
extern float ws_mid_qx[2];
extern float ws_mid_qy[2];
// Releases the in-between target (after waiting for the GPU) and the
// presentation's display textures; an internal-resolution change and shutdown
// call it.
void ReleaseTransientDisplayTextures();

// ------------------------------------------------------------- HD sources --

// What sampler 2 of the primitive program reads besides video memory: the
// glyph sheets of the two dialogue-font contexts and the sprite atlas.
struct NativeFontGpu {
    GLuint texture;              // the glyph sheet
    GLuint quarantine_texture;   // a load whose completion was not confirmed
    GLuint sampler;
    GLuint quarantine_transfer;
    int enabled;
    int valid;                   // a sheet is loaded
};
extern NativeFontGpu native_fonts[2];
extern GLuint sprite_atlas_texture;
extern GLuint sprite_atlas_sampler;

// ---------------------------------------------------------------- batch flush --

inline constexpr int kSemiBatchTriangles = 256;
inline constexpr int kCopyRectCapacity = 256;

// One triangle of the semi-transparent batch being gathered: its bounding box
// in target pixels (floor of the minima, ceiling of the maxima) and its
// vertices in target pixels.
struct SemiTri {
    int rx0, ry0, rx1, ry1;
    float x[3], y[3];
};

// True when the new triangle `n` may cover a pixel that batch triangle `b`
// covers; false only when they are provably apart (a shared edge with the
// third vertices on opposite sides, or an edge of `n` that separates them by a
// pixel).
bool SemiTrianglesOverlap(const SemiTri& n, const SemiTri& b);
// Adds `box` (target pixels, not empty) to the copy rectangles `rects`
// (`count` of them, room for kCopyRectCapacity): every rectangle that
// intersects the box, or whose union with it wastes less than
// scale x scale x 1024 pixels, is taken out and joined to it first.
void MergeCopyRect(SDL_Rect* rects, int* count, SDL_Rect box, uint32_t scale);

// Test seam: what the flushes since the last reset did. Draws are kept in
// order (the first kFlushDrawRecords of them).
inline constexpr int kFlushDrawRecords = 1024;
struct FlushDrawRecord {
    int target;      // 0 native, 1 scaled, 2 interpolated
    int pass_kind;   // 0 opaque colour, 1 mask, 2 semi-transparent
    int first;       // first index of the range drawn
    int count;       // indices drawn
    int copy_rects;  // rectangles copied to the destination copy just before (pass kind 2)
    int viewport[4];
    SDL_Rect scissor;
    PrimVertexUniforms vertex;
    PrimFragmentUniforms fragment;
};
struct FlushStats {
    uint64_t flushes;          // flushes that reached the targets
    uint64_t targets;          // target passes begun
    uint64_t runs;             // opaque runs and semi-transparent batches drawn
    uint64_t opaque_runs;
    uint64_t semi_batches;     // semi-transparent batches drawn
    uint64_t skipped_batches;  // semi-transparent batches with nothing inside the scissor
    uint64_t copy_rects;       // rectangles copied to destination copies
    uint64_t draws;            // draw calls
    int recorded;              // entries of `draw` filled
    FlushDrawRecord draw[kFlushDrawRecords];
};
const FlushStats& Draw_GetFlushStatsForTest();
void Draw_ResetFlushStatsForTest();
// Test and benchmark seam: the flush walks and records its runs and batches
// but issues no GL work (with conversion-only mode it needs no platform).
void Draw_SetFlushPlanOnlyForTest(bool on);
