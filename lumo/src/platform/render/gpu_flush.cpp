// The batch flush: draws the triangles that primitive conversion collected
// into every render target (native video memory, the scaled copy, the
// in-between frame) and empties the batch.
//
// Opaque triangles go through fixed-function blending and a second pass that
// rewrites the mask bit. Semi-transparent ones are blended by the fragment
// shader against a copy of the destination, so that copy has to be taken
// before they are drawn, and no two semi-transparent triangles drawn from one
// copy may touch the same pixel: the later one would blend against a
// destination that misses the earlier one. Triangles are therefore grouped
// into runs of like kind, and semi-transparent runs into overlap-free batches
// that each copy only the regions they cover.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_flush"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/widescreen.h"

namespace {

FlushStats g_stats;
// Plan only: the flush runs its whole walk and keeps its statistics but
// touches no GL object (the batching cost measured on its own).
bool g_plan_only = false;

enum TargetKind : int { kNativeTarget = 0, kScaledTarget = 1, kInterpolatedTarget = 2 };

// Everything one target pass needs to place vertices and set up its draws.
struct Pass {
    TargetKind kind;
    const GpuTexture* target;
    const GpuTexture* dest_copy;
    uint32_t scale;
    const Vertex* vertices;
    float off_x, off_y;
    float grid;     // draw_grid_target_width / draw_grid_source_width
    float squeeze;  // 0.75 in widescreen drawing, else 1
    float centre;   // widescreen centre in video-memory columns
    float sub_x, sub_y;
    bool precise_on;   // geometry or effect geometry correction
    SDL_Rect scissor;  // in target pixels, inside the target
    int viewport[4];   // x, y, width, height
    int uniform_slot;  // which of the flush's uniform blocks this pass binds
};

// A coordinate that is not a number cannot be placed; its box is taken as
// everything so that nothing is assumed about where it lands.
constexpr float kWild = 1.0e6f;

inline void MapVertex(const Pass& p, const Vertex& v, float* tx, float* ty) {
    const bool polygon = (v.t & kVertexPolygon) != 0;
    const bool native = p.kind == kNativeTarget;
    const bool interpolated = p.kind == kInterpolatedTarget;
    const bool precise = v.pgxp_pos[2] > 0.0f && (interpolated || (!native && polygon && p.precise_on));
    const float px = precise ? v.pgxp_pos[0] : float(v.x);
    const float py = precise ? v.pgxp_pos[1] : float(v.y);
    const float half = polygon && p.scale == 1 ? 0.5f : 0.0f;
    const float scale = float(p.scale);
    *tx = (((px + p.sub_x + half) * p.grid + p.off_x - p.centre) * p.squeeze + p.centre) * scale;
    *ty = (py + p.sub_y + p.off_y + half) * scale;
}

int FloorClamped(float v) {
    if (!(v > -kWild)) return int(-kWild);  // also NaN
    if (v > kWild) return int(kWild);
    return int(std::floor(v));
}
int CeilClamped(float v) {
    if (!(v < kWild)) return int(kWild);  // also NaN
    if (v < -kWild) return int(-kWild);
    return int(std::ceil(v));
}

// The triangle whose first index is `first`, placed in target pixels.
SemiTri PlaceTriangle(const Pass& p, int first) {
    SemiTri s{};
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool wild = false;
    for (int k = 0; k < 3; ++k) {
        MapVertex(p, p.vertices[index_buf[first + k]], &s.x[k], &s.y[k]);
        if (!std::isfinite(s.x[k]) || !std::isfinite(s.y[k])) wild = true;
        if (k == 0) {
            min_x = max_x = s.x[0];
            min_y = max_y = s.y[0];
        } else {
            min_x = std::min(min_x, s.x[k]);
            max_x = std::max(max_x, s.x[k]);
            min_y = std::min(min_y, s.y[k]);
            max_y = std::max(max_y, s.y[k]);
        }
    }
    if (wild) {
        s.rx0 = s.ry0 = int(-kWild);
        s.rx1 = s.ry1 = int(kWild);
    } else {
        s.rx0 = FloorClamped(min_x);
        s.ry0 = FloorClamped(min_y);
        s.rx1 = CeilClamped(max_x);
        s.ry1 = CeilClamped(max_y);
    }
    return s;
}

int64_t Area(const SDL_Rect& r) { return int64_t(r.w) * int64_t(r.h); }

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}

bool Intersects(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The part of `r` inside `clip` (w or h 0 when nothing is left).
SDL_Rect Clip(const SDL_Rect& r, const SDL_Rect& clip) {
    const int x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    const int x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    if (x1 <= x0 || y1 <= y0) return SDL_Rect{x0, y0, 0, 0};
    return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}

// ------------------------------------------------------------- GL state --

// The batch has to be emptied on every way out of the flush, drawn or not.
void EmptyBatch() { Draw_ResetBuffer(); }

// Writes `count` bytes into `buffer` from its start. The buffer's previous
// storage may still be read by recorded draws, so it is given up rather than
// waited for.
bool UploadBuffer(GLuint buffer, const void* data, size_t count) {
    if (count == 0) return true;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(count),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return false;
    }
    std::memcpy(mapped, data, count);
    const bool kept = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return kept;
}

const char* GlErrorText() {
    switch (glGetError()) {
        case GL_NO_ERROR: return "buffer could not be mapped";
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        default: return "GL error";
    }
}

// Copies `r` of `from` to the same place in `to`, cut to both.
void CopyRect(const GpuTexture& from, const GpuTexture& to, SDL_Rect r) {
    r = Clip(r, SDL_Rect{0, 0, std::min(from.width, to.width), std::min(from.height, to.height)});
    if (r.w <= 0 || r.h <= 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

// Blits obey the scissor test and some drivers the colour mask: copies run
// with neither.
void BeginCopies() {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// State that other drawing (the host overlay among it) may have left behind.
void ResetFixedState() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ------------------------------------------------------------- uniforms --

// Every block of one flush is written once into its uniform buffer and each
// draw binds its range: rewriting a block between draws would make the
// driver wait for the draws already recorded.
constexpr int kMaxPasses = 3;
constexpr int kFragmentKinds = 3;
constexpr GLint kMaxUniformStride = 1024;

// The distance between blocks: the driver's offset alignment.
GLint UniformStride() {
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    return std::clamp<GLint>(alignment, 64, kMaxUniformStride);
}

struct UniformStage {
    GLint stride = 0;
    alignas(16) unsigned char vertex[kMaxPasses * kMaxUniformStride] = {};
    alignas(16) unsigned char fragment[kMaxPasses * kFragmentKinds * kMaxUniformStride] = {};
};
UniformStage g_uniforms;

PrimVertexUniforms VertexBlock(const Pass& p) {
    const bool native = p.kind == kNativeTarget;
    const bool interpolated = p.kind == kInterpolatedTarget;
    float mode = 0.0f;
    if (interpolated) {
        mode = p.precise_on ? 3.0f : 2.0f;
    } else if (!native && p.precise_on) {
        mode = 1.0f;
    }
    if (p.grid != 1.0f) mode += 4.0f;
    PrimVertexUniforms u{};
    u.offset_x = p.off_x;
    u.offset_y = p.off_y;
    u.position_mode = mode;
    u.scaled_target = p.scale >= 2 ? 1.0f : 0.0f;
    u.squeeze = p.squeeze;
    u.centre = (p.centre - (1.0f - p.grid) * p.off_x) / p.grid;
    u.sub_x = p.sub_x;
    u.sub_y = p.sub_y;
    return u;
}

PrimFragmentUniforms FragmentBlock(const Pass& p, int pass_kind) {
    const bool native = p.kind == kNativeTarget;
    PrimFragmentUniforms u{};
    u.pass_kind = uint32_t(pass_kind);
    u.target_scale = p.scale;
    u.grid_one_to_one = p.grid == 1.0f ? 1u : 0u;
    uint32_t features = 0;
    if (!native && model_filtering) features |= 1u;
    if (dither_mode == LUMO_DITHER_OFF) features |= 2u;
    if (!native && sprite_filtering) features |= 4u;
    u.features = features;
    return u;
}

void UploadUniforms(const Pass* passes, int count) {
    if (g_uniforms.stride == 0) g_uniforms.stride = UniformStride();
    const GLint stride = g_uniforms.stride;
    for (int i = 0; i < count; ++i) {
        const PrimVertexUniforms v = VertexBlock(passes[i]);
        std::memcpy(g_uniforms.vertex + i * stride, &v, sizeof v);
        for (int kind = 0; kind < kFragmentKinds; ++kind) {
            const PrimFragmentUniforms f = FragmentBlock(passes[i], kind);
            std::memcpy(g_uniforms.fragment + (i * kFragmentKinds + kind) * stride, &f, sizeof f);
        }
    }
    glBindBuffer(GL_UNIFORM_BUFFER, prim_vertex_ubo);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(count) * stride, g_uniforms.vertex, GL_STREAM_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, prim_fragment_ubo);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(count) * kFragmentKinds * stride, g_uniforms.fragment, GL_STREAM_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// ------------------------------------------------------------ statistics --

void RecordDraw(const Pass& p, int pass_kind, int first, int count, int copy_rects) {
    ++g_stats.draws;
    if (g_stats.recorded >= kFlushDrawRecords) return;
    FlushDrawRecord& r = g_stats.draw[g_stats.recorded++];
    r.target = int(p.kind);
    r.pass_kind = pass_kind;
    r.first = first;
    r.count = count;
    r.copy_rects = copy_rects;
    r.viewport[0] = p.viewport[0];
    r.viewport[1] = p.viewport[1];
    r.viewport[2] = p.viewport[2];
    r.viewport[3] = p.viewport[3];
    r.scissor = p.scissor;
    r.vertex = VertexBlock(p);
    r.fragment = FragmentBlock(p, pass_kind);
}

// --------------------------------------------------------------- drawing --

// The texture and sampler of sampler 2: the batch's dialogue font, else the
// sprite atlas, else the native copy.
void BindHdSource() {
    GLuint texture = vram_sample.texture, sampler = vram_sampler;
    const NativeFontGpu* font =
        (dialogue_font_batch == 0 || dialogue_font_batch == 1) ? &native_fonts[dialogue_font_batch] : nullptr;
    if (font != nullptr && font->texture != 0 && font->sampler != 0) {
        texture = font->texture;
        sampler = font->sampler;
    } else if (sprite_atlas_texture != 0 && sprite_atlas_sampler != 0) {
        texture = sprite_atlas_texture;
        sampler = sprite_atlas_sampler;
    }
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(2, sampler);
}

// A triangle with a vertex outside the viewport is clipped by GL, and the
// vertices clipping makes are rounded: the edges move and pixels exactly on
// them change sides. The console clips nothing, so the viewport GL sees is
// the pass's viewport grown by a power of two around its centre (a guard
// band holding every position the console can make), and the vertex shader
// shrinks its coordinates by the same factor; with powers of two the mapping
// stays exact. The scissor keeps drawing inside the target.
struct GuardedViewport {
    int viewport[4];
    float guard[2];
};

// One axis: origin and size grown by the largest factor up to 16 that keeps
// the viewport inside the driver's limits.
void GuardAxis(int origin, int size, int max_size, int* out_origin, int* out_size, float* factor) {
    int g = 16;
    while (g > 1 && (int64_t(size) * g > max_size || int64_t(size) * (g - 1) % 2 != 0 ||
                     int64_t(origin) - int64_t(size) * (g - 1) / 2 < -int64_t(max_size))) {
        g /= 2;
    }
    *out_origin = int(origin - int64_t(size) * (g - 1) / 2);
    *out_size = size * g;
    *factor = float(g);
}

GuardedViewport GuardViewport(const Pass& p) {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    GuardedViewport v{};
    GuardAxis(p.viewport[0], p.viewport[2], dims[0], &v.viewport[0], &v.viewport[2], &v.guard[0]);
    GuardAxis(p.viewport[1], p.viewport[3], dims[1], &v.viewport[1], &v.viewport[3], &v.guard[1]);
    return v;
}

// The vertex shader's guard factor (a plain uniform of the program; 0 reads
// as 1, so drawing that never sets it keeps the plain mapping).
void SetGuard(GLuint program, const float guard[2]) {
    const GLint location = glGetUniformLocation(program, "u_guard");
    if (location >= 0) glUniform2f(location, guard[0], guard[1]);
}

// Drawing outside the flush (tests, tools) sets its own viewport: the program
// goes back to the plain mapping after each target.
void ClearGuard() {
    const float none[2] = {0.0f, 0.0f};
    for (const GpuPipeline& pipe : pipe_tri) {
        if (pipe.program == 0) continue;
        glUseProgram(pipe.program);
        SetGuard(pipe.program, none);
    }
}

GuardedViewport g_guard{};

// Sets what every draw of one target shares: the target, viewport, scissor
// and samplers.
void BeginRenderPass(const Pass& p) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.target->framebuffer);
    g_guard = GuardViewport(p);
    glViewport(g_guard.viewport[0], g_guard.viewport[1], g_guard.viewport[2], g_guard.viewport[3]);
    glDepthRange(0.0, 1.0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.scissor.x, p.scissor.y, p.scissor.w, p.scissor.h);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, vram_sample.texture);
    glBindSampler(0, vram_sampler);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, p.dest_copy->texture);
    glBindSampler(1, vram_sampler);
    BindHdSource();
    glActiveTexture(GL_TEXTURE0);
}

void Draw(const Pass& p, BlendMode mode, int pass_kind, int first, int count) {
    // A pipeline that could not be made draws nothing; the rest still runs.
    if (!pipe_tri[mode]) return;
    BindPipeline(pipe_tri[mode]);
    SetGuard(pipe_tri[mode].program, g_guard.guard);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibuf);
    // Binding the pipeline binds whole uniform buffers; each draw reads its
    // own blocks.
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, prim_vertex_ubo, GLintptr(p.uniform_slot) * g_uniforms.stride,
                      sizeof(PrimVertexUniforms));
    glBindBufferRange(GL_UNIFORM_BUFFER, 1, prim_fragment_ubo,
                      GLintptr(p.uniform_slot * kFragmentKinds + pass_kind) * g_uniforms.stride,
                      sizeof(PrimFragmentUniforms));
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint16_t)));
}

// Colour with fixed-function blending, then the mask bit alone.
bool DrawOpaqueRun(const Pass& p, int first, int count) {
    if (!g_plan_only) {
        if (ReserveDrawDescriptors(6) == nullptr) return false;
        BeginRenderPass(p);
        Draw(p, BLEND_ADD, 0, first, count);
        Draw(p, BLEND_MASK, 1, first, count);
    }
    RecordDraw(p, 0, first, count, 0);
    RecordDraw(p, 1, first, count, 0);
    ++g_stats.runs;
    ++g_stats.opaque_runs;
    return true;
}

// The semi-transparent batch being gathered.
struct SemiBatch {
    SemiTri tris[kSemiBatchTriangles];
    int tri_count;
    SDL_Rect rects[kCopyRectCapacity];
    int rect_count;
};
SemiBatch g_semi;

inline uint8_t FirstAlpha(int triangle) { return vertex_buf[index_buf[triangle * 3]].a; }

// Gathers the semi-transparent batch that starts at triangle `start` and
// returns the triangle after it.
int GatherSemiBatch(const Pass& p, int start, int triangles) {
    g_semi.tri_count = 0;
    g_semi.rect_count = 0;
    int taken = 0;
    int at = start;
    while (at < triangles) {
        if (FirstAlpha(at) == 255) break;
        int end = at + 1;
        while (end < triangles && FirstAlpha(end) == 129) ++end;
        int count = end - at;
        SemiTri placed[2];
        const bool have_placed = at != start || count == 2;
        if (at != start) {
            if (count > 2 || taken + count > kSemiBatchTriangles) break;
            bool overlaps = false;
            for (int k = 0; k < count && !overlaps; ++k) {
                placed[k] = PlaceTriangle(p, (at + k) * 3);
                for (int b = 0; b < g_semi.tri_count; ++b) {
                    if (SemiTrianglesOverlap(placed[k], g_semi.tris[b])) {
                        overlaps = true;
                        break;
                    }
                }
            }
            if (overlaps) break;
        } else if (count == 2) {
            placed[0] = PlaceTriangle(p, at * 3);
            placed[1] = PlaceTriangle(p, (at + 1) * 3);
        }
        // A folded quad's triangles cover some pixels twice; the second has
        // to blend over the first, so it starts the next batch.
        if (count == 2 && SemiTrianglesOverlap(placed[1], placed[0])) {
            count = 1;
            end = at + 1;
        }
        // Joined box grown by a pixel on every side, cut to the scissor.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const int first_recorded = g_semi.tri_count;
        for (int k = 0; k < count; ++k) {
            const SemiTri s = have_placed ? placed[k] : PlaceTriangle(p, (at + k) * 3);
            if (k == 0) {
                x0 = s.rx0, y0 = s.ry0, x1 = s.rx1, y1 = s.ry1;
            } else {
                x0 = std::min(x0, s.rx0), y0 = std::min(y0, s.ry0);
                x1 = std::max(x1, s.rx1), y1 = std::max(y1, s.ry1);
            }
            if (g_semi.tri_count < kSemiBatchTriangles) g_semi.tris[g_semi.tri_count++] = s;
        }
        const SDL_Rect grown{x0 - 1, y0 - 1, (x1 + 1) - (x0 - 1), (y1 + 1) - (y0 - 1)};
        const SDL_Rect box = Clip(grown, p.scissor);
        if (box.w <= 0 || box.h <= 0) {
            g_semi.tri_count = first_recorded;  // drawn, but clipped away entirely
        } else {
            MergeCopyRect(g_semi.rects, &g_semi.rect_count, box, p.scale);
        }
        taken += count;
        at = end;
    }
    return at;
}

bool DrawSemiBatch(const Pass& p, int first, int count) {
    if (!g_plan_only) {
        if (ReserveDrawDescriptors(6) == nullptr) return false;
        BeginCopies();
        for (int i = 0; i < g_semi.rect_count; ++i) CopyRect(*p.target, *p.dest_copy, g_semi.rects[i]);
        BeginRenderPass(p);
        Draw(p, BLEND_DIRECT, 2, first, count);
    }
    g_stats.copy_rects += uint64_t(g_semi.rect_count);
    RecordDraw(p, 2, first, count, g_semi.rect_count);
    ++g_stats.runs;
    ++g_stats.semi_batches;
    return true;
}

// Draws every run of the batch into one target; false when the GPU failed.
bool DrawRuns(const Pass& p) {
    ++g_stats.targets;
    const int triangles = n_indices / 3;
    int at = 0;
    while (at < triangles) {
        if (FirstAlpha(at) == 255) {
            int end = at + 1;
            while (end < triangles && FirstAlpha(end) == 255) ++end;
            if (!DrawOpaqueRun(p, at * 3, (end - at) * 3)) return false;
            at = end;
        } else {
            const int end = GatherSemiBatch(p, at, triangles);
            if (g_semi.rect_count == 0) {
                ++g_stats.skipped_batches;
            } else if (!DrawSemiBatch(p, at * 3, (end - at) * 3)) {
                return false;
            }
            at = end;
        }
    }
    if (!g_plan_only) ClearGuard();
    return true;
}

// The widescreen centre of the drawing area's picture: the point that stays
// put when the field layer is squeezed, in video-memory columns. 2D overlays
// (centred mode) keep the display's centre.
float WidescreenCentre(bool in_between) {
    float shift = 0.0f;
    const int picture = WidescreenPictureAt(draw_area_start.y);
    if (picture >= 0 && !ws_centred) {
        shift = in_between ? ws_mid_shift[picture] : float(ws_picture[picture].shift);
    }
    return float(display_area.x) + float(display_size.x) / 2.0f - 3.0f * shift;
}

// The part of the field layer's sub-pixel shift drawn at `scale`.
void FieldShift(bool in_between, uint32_t scale, float* sub_x, float* sub_y) {
    *sub_x = *sub_y = 0.0f;
    if (!ws_field) return;
    const int picture = WidescreenPictureAt(draw_area_start.y);
    if (picture < 0) return;
    if (in_between) {
        *sub_x = ws_mid_qx[picture];
        *sub_y = ws_mid_qy[picture];
    } else {
        WidescreenFieldStep(picture, float(scale), sub_x, sub_y);
    }
}

// The scissor of a pass in its target's pixels: the drawing scissor cut to
// video memory, times the scale.
SDL_Rect TargetScissor(const SDL_Rect& scissor, uint32_t scale) {
    const SDL_Rect in_vram = Clip(scissor, SDL_Rect{0, 0, VRAM_WIDTH, VRAM_HEIGHT});
    const int s = int(scale);
    return SDL_Rect{in_vram.x * s, in_vram.y * s, in_vram.w * s, in_vram.h * s};
}

}  // namespace

// ------------------------------------------------------------------ public --

bool SemiTrianglesOverlap(const SemiTri& n, const SemiTri& b) {
    if (!(n.rx0 < b.rx1 && b.rx0 < n.rx1 && n.ry0 < b.ry1 && b.ry0 < n.ry1)) return false;

    // A shared edge with the third vertices strictly on opposite sides.
    int shared_n[3], shared_b[3], shared = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (n.x[i] == b.x[j] && n.y[i] == b.y[j]) {
                shared_n[shared] = i;
                shared_b[shared] = j;
                ++shared;
                break;
            }
        }
    }
    if (shared == 2) {
        const int a0 = shared_n[0], a1 = shared_n[1];
        const int n3 = 3 - a0 - a1;
        int b3 = -1;
        for (int j = 0; j < 3; ++j) {
            if (j != shared_b[0] && j != shared_b[1]) b3 = j;
        }
        if (b3 >= 0) {
            const float ex = n.x[a1] - n.x[a0], ey = n.y[a1] - n.y[a0];
            const float side_n = (n.y[n3] - n.y[a0]) * ex - (n.x[n3] - n.x[a0]) * ey;
            const float side_b = (b.y[b3] - n.y[a0]) * ex - (b.x[b3] - n.x[a0]) * ey;
            if ((side_n > 0 && side_b < 0) || (side_n < 0 && side_b > 0)) return false;
        }
    }

    // An edge of n with all of b at least a pixel outside it.
    static constexpr int kEdges[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& e : kEdges) {
        const float x = n.x[e[0]], y = n.y[e[0]];
        float dx = n.x[e[1]] - x, dy = n.y[e[1]] - y;
        const float inner = (n.y[e[2]] - y) * dx - (n.x[e[2]] - x) * dy;
        if (!(inner != 0.0f)) continue;  // degenerate triangle (or not a number)
        if (inner < 0.0f) {
            dx = -dx;
            dy = -dy;
        }
        const float margin = -(std::fabs(dx) + std::fabs(dy));
        bool separates = true;
        for (int k = 0; k < 3 && separates; ++k) {
            separates = (b.y[k] - y) * dx - (b.x[k] - x) * dy <= margin;
        }
        if (separates) return false;
    }
    return true;
}

void MergeCopyRect(SDL_Rect* rects, int* count, SDL_Rect box, uint32_t scale) {
    const int64_t slack = int64_t(scale) * int64_t(scale) * 1024;
    bool grew = true;
    while (grew) {
        grew = false;
        for (int i = 0; i < *count; ++i) {
            const SDL_Rect joined = Union(rects[i], box);
            if (Intersects(rects[i], box) || Area(rects[i]) + Area(box) + slack >= Area(joined)) {
                box = joined;
                rects[i] = rects[--*count];
                grew = true;
                break;
            }
        }
    }
    if (*count < kCopyRectCapacity) {
        rects[(*count)++] = box;
    } else {
        // Not reached with one box per primitive and at most 256 triangles a
        // batch; a full list still covers the box.
        rects[*count - 1] = Union(rects[*count - 1], box);
    }
}

const FlushStats& Draw_GetFlushStatsForTest() { return g_stats; }
void Draw_ResetFlushStatsForTest() { std::memset(&g_stats, 0, sizeof g_stats); }
void Draw_SetFlushPlanOnlyForTest(bool on) { g_plan_only = on; }

void Draw_FlushBuffer() {
    if (DrawHeadless()) {
        software_rasterizer.flush_buffer();
        return;
    }
    if (n_vertices == 0) return;
    const size_t vertex_bytes = size_t(n_vertices) * sizeof(Vertex);
    const size_t index_bytes = size_t(n_indices) * sizeof(uint16_t);
    if (!g_plan_only) {
        if (!GpuReady() || AcquireCmd() == nullptr) {
            EmptyBatch();
            return;
        }
        // One upload serves every target.
        if (!UploadBuffer(vbuf, vertex_buf, vertex_bytes) || !UploadBuffer(ibuf, index_buf, index_bytes)) {
            LUMO_LOGE("SDL_MapGPUTransferBuffer: %s", GlErrorText());
            EmptyBatch();
            return;
        }
        // Textures are sampled from the copy, which has to catch up first.
        BeginCopies();
        if (batch_has_texture && vram_dirty.w > 0 && vram_dirty.h > 0) {
            CopyRect(vram_render, vram_sample, vram_dirty);
            vram_dirty = SDL_Rect{0, 0, 0, 0};
        }
        ResetFixedState();
    }

    // The passes: native always, the scaled copy when it exists, the
    // in-between frame when interpolation draws at this scale.
    const float grid = float(draw_grid_target_width) / float(draw_grid_source_width);
    const bool widescreen = WidescreenDraw();
    const bool precise_on = geometry_correction || effect_geometry_correction;
    const float centre = widescreen ? WidescreenCentre(false) : 0.0f;

    SDL_Rect scissor = scissor_rect;
    if (widescreen && scissor.w < display_size.x) {
        const float left = std::floor((float(scissor.x) - centre) * 0.75f + centre);
        const float right = std::ceil((float(scissor.x + scissor.w) - centre) * 0.75f + centre);
        scissor.x = int(left);
        scissor.w = std::max(0, int(right) - int(left));
    }

    Pass passes[kMaxPasses];
    int pass_count = 0;
    auto add_pass = [&](TargetKind kind, const GpuTexture* target, const GpuTexture* dest, uint32_t scale,
                        const Vertex* vertices) {
        Pass& p = passes[pass_count];
        p.kind = kind;
        p.target = target;
        p.dest_copy = dest;
        p.scale = scale;
        p.vertices = vertices;
        p.off_x = float(draw_offset.x);
        p.off_y = float(draw_offset.y);
        p.grid = grid;
        p.squeeze = widescreen ? 0.75f : 1.0f;
        p.centre = widescreen ? WidescreenCentre(kind == kInterpolatedTarget) : 0.0f;
        p.sub_x = p.sub_y = 0.0f;
        if (widescreen && (kind != kNativeTarget || !scaled_vram_render)) {
            FieldShift(kind == kInterpolatedTarget, scale, &p.sub_x, &p.sub_y);
        }
        p.precise_on = precise_on;
        p.scissor = TargetScissor(scissor, scale);
        // Grid space stretched by the grid ratio around the drawing offset.
        const float s = float(scale);
        p.viewport[0] = int(std::lround(p.off_x * s * (1.0f - grid)));
        p.viewport[1] = 0;
        p.viewport[2] = int(std::lround(float(VRAM_WIDTH) * s * grid));
        p.viewport[3] = VRAM_HEIGHT * int(scale);
        p.uniform_slot = pass_count;
        ++pass_count;
    };
    add_pass(kNativeTarget, &vram_render, &blend_sample, 1, vertex_buf);
    const GpuTexture* scaled_dest = scaled_blend_sample ? &scaled_blend_sample : &blend_sample;
    if (scaled_vram_render) add_pass(kScaledTarget, &scaled_vram_render, scaled_dest, internal_res, vertex_buf);
    if (interpolation_enabled && interpolated_vram && interpolated_scale == internal_res) {
        add_pass(kInterpolatedTarget, &interpolated_vram, scaled_dest, internal_res, interpolated_vertices);
    }
    if (!g_plan_only) UploadUniforms(passes, pass_count);
    ++g_stats.flushes;

    for (int i = 0; i < pass_count; ++i) {
        const Pass& p = passes[i];
        if (p.kind == kInterpolatedTarget && !g_plan_only) {
            // The in-between vertices replace the batch's in the vertex
            // buffer; the indices stay.
            if (!UploadBuffer(vbuf, interpolated_vertices, vertex_bytes)) {
                GpuFail("interpolation transfer map", false, GlErrorText());
                interp_pair_ready = false;
                interp_matches = 0;
                EmptyBatch();
                return;
            }
            if (!GpuCheck("interpolation copy pass")) {
                interp_pair_ready = false;
                interp_matches = 0;
                EmptyBatch();
                return;
            }
        }
        if (!DrawRuns(p)) {
            EmptyBatch();
            return;
        }
    }

    MarkVramDirty(scissor_rect);
    if (scissor.x != scissor_rect.x || scissor.w != scissor_rect.w) MarkVramDirty(scissor);
    EmptyBatch();
}
