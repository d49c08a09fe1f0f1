// The model viewer: posing, fitting, a depth-buffered software rasterizer
// and the stage a mod screen drives once per frame.
//
// All geometry is single precision, evaluated in the order written, without
// fused multiply-adds: the pictures are compared byte for byte with an
// independent model of the same rules.
#include "host/vn_model_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The pictures are compared pixel for pixel with a reference that rounds
// every product and sum: no fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Turns a decoded model into an RGBA picture and drives that work once per frame for a mod screen.
// vn_stage_show loads a source and measures it with vn_model_fit. vn_stage_draw then fetches the
// model again, has vn_model_render pose, project and rasterize it, and hands the pixels to the
// present layer. Fitting and rendering share PoseVertices and ShownVertices, so the framing is
// measured on the same geometry that is drawn. A stage needs vn_stage_init first and vn_stage_free
// last, because it owns its pixel buffer but not its model.
constexpr int kFrameW = 320, kFrameH = 224;
constexpr int kStackDepth = 32;
// Angles count 4096 to the turn, so 1024 is a quarter turn; this factor converts them to radians.
constexpr double kAngle = 2.0 * 3.14159265358979323846 / 4096.0;

// Takes a part's local vertex into model space: rotate by r, then add t.
struct Pose {
    float r[3][3];
    float t[3];
};

Pose Identity() {
    Pose p{};
    p.r[0][0] = p.r[1][1] = p.r[2][2] = 1.0f;
    return p;
}

// out must not be the same array as a or b, since it is written while both are still being read.
void Mul(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void Apply(const float r[3][3], const float v[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
}

// The cosine is computed in double and rounded to float once, at the end.
float Cos(int a) { return static_cast<float>(std::cos(a * kAngle)); }
float Sin(int a) { return static_cast<float>(std::sin(a * kAngle)); }

// R = Ry(ay) x Rx(ax) x Rz(az).
void PartRotation(const uint16_t angles[3], float out[3][3]) {
    const float cx = Cos(angles[0]), sx = Sin(angles[0]);
    const float cy = Cos(angles[1]), sy = Sin(angles[1]);
    const float cz = Cos(angles[2]), sz = Sin(angles[2]);
    const float ry[3][3] = {{cy, 0.0f, sy}, {0.0f, 1.0f, 0.0f}, {-sy, 0.0f, cy}};
    const float rx[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, cx, -sx}, {0.0f, sx, cx}};
    const float rz[3][3] = {{cz, -sz, 0.0f}, {sz, cz, 0.0f}, {0.0f, 0.0f, 1.0f}};
    float yx[3][3];
    // With column vectors the rightmost factor acts first: a vertex turns about z, then x, then y.
    Mul(ry, rx, yx);
    Mul(yx, rz, out);
}

// World positions of every vertex at a frame (0 for vertices of no part, and
// all 0 without memory for the matrices).
void PoseVertices(const VnModel* m, int frame, float (*world)[3]) {
    std::memset(world, 0, sizeof(float[3]) * static_cast<size_t>(m->verts));
    auto* part_pose = static_cast<Pose*>(std::malloc(sizeof(Pose) * static_cast<size_t>(m->parts)));
    auto* angles = static_cast<uint16_t(*)[3]>(std::calloc(static_cast<size_t>(m->parts), sizeof(uint16_t[3])));
    if (part_pose == nullptr || angles == nullptr) {
        std::free(part_pose);
        std::free(angles);
        return;
    }
    // A part the command list never visits keeps the identity, so its vertices stay at their local
    // coordinates.
    for (int p = 0; p < m->parts; ++p) part_pose[p] = Identity();
    int root[3];
    vn_model_frame(m, frame, root, angles);
    Pose stack[kStackDepth];
    int depth = 0;
    Pose current = Identity();
    // The command list walks the skeleton. Each visited part becomes the current pose and so the
    // parent of the next one, unless a pop restores an earlier pose. For example 0, -1, 1, -2, 2
    // saves the pose of part 0, poses part 1 under it, returns to it, and makes part 2 a second
    // child of part 0.
    for (int c = 0; c < m->commands; ++c) {
        const int op = m->command[c];
        if (op == -1) {
            if (depth < kStackDepth) stack[depth++] = current;
        } else if (op == -2) {
            // A pop with nothing saved leaves the current pose as it is.
            if (depth > 0) current = stack[--depth];
        } else if (op >= 0 && op < m->parts) {
            float r[3][3];
            PartRotation(angles[op], r);
            // Only part 0 takes the animation's root translation; every other part sits at a fixed
            // distance along its parent's z axis.
            const float t[3] = {op == 0 ? static_cast<float>(root[0]) : 0.0f,
                                op == 0 ? static_cast<float>(root[1]) : 0.0f,
                                op == 0 ? static_cast<float>(root[2]) : static_cast<float>(m->part[op].offset_z)};
            Pose next;
            Mul(current.r, r, next.r);
            float moved[3];
            // The offset is turned by the parent's rotation, not by the part's own, so a joint
            // stays in place on its parent while the part swings around it.
            Apply(current.r, t, moved);
            for (int i = 0; i < 3; ++i) next.t[i] = moved[i] + current.t[i];
            current = next;
            part_pose[op] = current;
        }
    }
    for (int p = 0; p < m->parts; ++p) {
        const VnModelPart& part = m->part[p];
        for (int k = 0; k < part.vertex_count; ++k) {
            const int v = part.vertex_start + k;
            // Part ranges come from model data, so a range that runs past the vertex array is cut
            // short here.
            if (v >= m->verts) break;
            const float local[3] = {static_cast<float>(m->vert[v][0]), static_cast<float>(m->vert[v][1]),
                                    static_cast<float>(m->vert[v][2])};
            float out[3];
            Apply(part_pose[p].r, local, out);
            for (int i = 0; i < 3; ++i) world[v][i] = out[i] + part_pose[p].t[i];
        }
    }
    std::free(part_pose);
    std::free(angles);
}

// Which vertices are shown: those of visible parts, or of all parts when no
// part is marked visible.
void ShownVertices(const VnModel* m, uint8_t* shown) {
    std::memset(shown, 0, static_cast<size_t>(m->verts));
    // Without this fallback a model whose parts are all marked hidden would give an empty picture
    // and a meaningless fit.
    bool any_visible = false;
    for (int p = 0; p < m->parts; ++p)
        if (m->part[p].visible) any_visible = true;
    for (int p = 0; p < m->parts; ++p) {
        if (any_visible && !m->part[p].visible) continue;
        for (int k = 0; k < m->part[p].vertex_count; ++k) {
            const int v = m->part[p].vertex_start + k;
            if (v >= m->verts) break;
            shown[v] = 1;
        }
    }
}

// Working state of one render call. The depth array holds one float per pixel, smaller meaning
// nearer; screen holds projected vertices, while world keeps the positions before the view's turn.
struct Raster {
    const VnModel* m;
    const VnView* view;
    VnImage* image;
    float* depth;
    float (*screen)[3];  // x, y, depth
    float (*world)[3];
};

uint16_t Texel(const VnModel* m, const VnModelFace& f, int u, int t) {
    // tpage packs the page's column in steps of 64 words (bits 0-3), its row of 0 or 256 (bit 4)
    // and the pixel format (bits 7-8).
    const int page_x = (f.tpage & 15) * 64;
    const int page_y = ((f.tpage >> 4) & 1) * 256;
    const int mode = (f.tpage >> 7) & 3;
    const int row = page_y + (t & 255);
    const uint16_t* vram = m->vram;
    if (mode == 0) {
        // Four texels share a word, lowest bits first: u = 5 reads word 1 and its bits 4-7.
        const uint16_t word = vram[row * VN_VRAM_W + page_x + ((u >> 2) & 63)];
        const int index = (word >> ((u & 3) * 4)) & 15;
        // clut holds x / 16 in its low six bits and the row above them, so multiplying by 16 gives
        // the linear index directly: 65 becomes 1040, which is row 1, x 16. Sixteen entries from
        // there cannot leave the row.
        return vram[(f.clut & 0x7FFF) * 16 + index];
    }
    if (mode == 1) {
        // Two texels share a word, so u = 5 reads the high byte of word 2. A page near the right
        // edge can run past x 1023; the mask wraps it within the same row.
        const uint16_t word = vram[row * VN_VRAM_W + ((page_x + u / 2) & 1023)];
        const int index = (word >> ((u & 1) * 8)) & 255;
        // A 256-entry palette may start close to the right edge, so row and column are computed
        // apart and the column wraps without moving to the next row.
        return vram[((f.clut >> 6) & 511) * VN_VRAM_W + (((f.clut * 16) + index) & 1023)];
    }
    return vram[row * VN_VRAM_W + ((page_x + (u & 255)) & 1023)];
}

void Triangle(Raster& r, const VnModelFace& f, int ia, int ib, int ic) {
    const float* A = r.screen[f.v[ia]];
    const float* B = r.screen[f.v[ib]];
    const float* C = r.screen[f.v[ic]];
    // Twice the signed area. Its sign cancels out in the weights below, so triangles of either
    // winding are drawn; one with almost no area is dropped before it is divided by.
    const float den = (A[1] - C[1]) * (C[0] - B[0]) + (A[0] - C[0]) * (B[1] - C[1]);
    if (std::fabs(den) < 1e-6f) return;
    const VnView& view = *r.view;
    int grey = 0;
    if (!f.textured && !view.silhouette) {
        const float* wa = r.world[f.v[ia]];
        const float* wb = r.world[f.v[ib]];
        const float* wc = r.world[f.v[ic]];
        const float e1[3] = {wb[0] - wa[0], wb[1] - wa[1], wb[2] - wa[2]};
        const float e2[3] = {wc[0] - wa[0], wc[1] - wa[1], wc[2] - wa[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Untextured faces get one flat grey from how far the normal points along the model's x
        // axis: 80 when it does not, 230 when it points straight along it, 155 halfway. The
        // unturned positions are used, so the shade does not change as the view turns.
        grey = len == 0.0f ? 80 : static_cast<int>(80.0f + 150.0f * std::fabs(n[0]) / len);
    }
    const int w = r.image->w, h = r.image->h;
    // The bounding box is clipped to the image, which keeps the pixel and depth indices in range;
    // a triangle wholly outside gives an empty loop.
    const int y_lo = std::max(0, static_cast<int>(std::floor(std::min({A[1], B[1], C[1]}))));
    const int y_hi = std::min(h - 1, static_cast<int>(std::ceil(std::max({A[1], B[1], C[1]}))));
    const int x_lo = std::max(0, static_cast<int>(std::floor(std::min({A[0], B[0], C[0]}))));
    const int x_hi = std::min(w - 1, static_cast<int>(std::ceil(std::max({A[0], B[0], C[0]}))));
    const uint32_t sil = view.silhouette_rgb;
    for (int y = y_lo; y <= y_hi; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        for (int x = x_lo; x <= x_hi; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            // la, lb and lc are the weights of A, B and C at the pixel's centre. They sum to 1,
            // and a negative one means the centre lies outside the triangle. Edges count as
            // inside, so neighbouring triangles leave no gap.
            const float la = ((B[1] - C[1]) * (px - C[0]) + (C[0] - B[0]) * (py - C[1])) / den;
            const float lb = ((C[1] - A[1]) * (px - C[0]) + (A[0] - C[0]) * (py - C[1])) / den;
            const float lc = 1.0f - la - lb;
            if (la < 0.0f || lb < 0.0f || lc < 0.0f) continue;
            // The projection has no perspective, so depth and texture coordinates may be
            // interpolated linearly across the screen.
            const float z = la * A[2] + lb * B[2] + lc * C[2];
            float& held = r.depth[y * w + x];
            // At equal depth the pixel drawn first stays, so the order of the faces decides ties.
            if (held <= z) continue;
            uint8_t* px_out = r.image->rgba + 4 * (static_cast<size_t>(y) * w + x);
            uint8_t rgb[3];
            if (f.textured) {
                const int u = static_cast<int>(la * f.u[ia] + lb * f.u[ib] + lc * f.u[ic]);
                const int t = static_cast<int>(la * f.t[ia] + lb * f.t[ib] + lc * f.t[ic]);
                const uint16_t colour = Texel(r.m, f, u, t);
                // Colour 0 is a hole. Leaving before the depth write lets faces behind it show
                // through, and silhouettes keep the same holes.
                if (colour == 0) continue;
                if (view.silhouette) {
                    rgb[0] = static_cast<uint8_t>(sil >> 16), rgb[1] = static_cast<uint8_t>(sil >> 8);
                    rgb[2] = static_cast<uint8_t>(sil);
                } else {
                    // Red is in the lowest five bits, then green and blue. Multiplying by 8 makes
                    // the brightest value 248; bit 15 is ignored.
                    rgb[0] = static_cast<uint8_t>((colour & 31) * 8);
                    rgb[1] = static_cast<uint8_t>(((colour >> 5) & 31) * 8);
                    rgb[2] = static_cast<uint8_t>(((colour >> 10) & 31) * 8);
                }
            } else if (view.silhouette) {
                rgb[0] = static_cast<uint8_t>(sil >> 16), rgb[1] = static_cast<uint8_t>(sil >> 8);
                rgb[2] = static_cast<uint8_t>(sil);
            } else {
                rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(grey);
            }
            px_out[0] = rgb[0], px_out[1] = rgb[1], px_out[2] = rgb[2], px_out[3] = 255;
            held = z;
        }
    }
}

}  // namespace

int vn_model_fit(const VnModel* model, VnViewFit* fit) {
    if (model == nullptr || fit == nullptr || model->verts <= 0) return 0;
    auto* world = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * static_cast<size_t>(model->verts)));
    auto* shown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(model->verts)));
    if (world == nullptr || shown == nullptr) {
        std::free(world);
        std::free(shown);
        return 0;
    }
    // Only frame 0 is measured, so the scale and centre hold still while the animation plays.
    PoseVertices(model, 0, world);
    ShownVertices(model, shown);
    bool any = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    for (int v = 0; v < model->verts; ++v) {
        if (!shown[v]) continue;
        const float* p = world[v];
        // The first shown vertex seeds the bounds; starting from 0 would pull the origin into the
        // box.
        if (!any) {
            x0 = x1 = p[0], y0 = y1 = p[1], z0 = z1 = p[2];
            any = true;
            continue;
        }
        x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        z0 = std::min(z0, p[2]), z1 = std::max(z1, p[2]);
    }
    VnViewFit f{};
    f.cx = (x0 + x1) / 2.0f;
    f.cz = (z0 + z1) / 2.0f;
    float radius = 0.0f;
    // The radius is the greatest horizontal distance from the centre, so the model's width at this
    // pose stays within twice the radius at any yaw.
    for (int v = 0; v < model->verts && any; ++v) {
        if (!shown[v]) continue;
        const float dx = world[v][0] - f.cx, dz = world[v][2] - f.cz;
        radius = std::max(radius, std::sqrt(dx * dx + dz * dz));
    }
    // The renderer divides by the radius and by the height, so neither may be 0: a flat or empty
    // model gets 1 instead.
    f.radius = radius > 0.0f ? radius : 1.0f;
    f.y0 = y0;
    f.y1 = y0 < y1 ? y1 : y0 + 1.0f;
    std::free(world);
    std::free(shown);
    *fit = f;
    return 1;
}

int vn_model_render(const VnModel* model, const VnViewFit* fit, const VnView* view, VnImage* image) {
    if (model == nullptr || fit == nullptr || view == nullptr || image == nullptr || image->rgba == nullptr ||
        view->w <= 0 || view->h <= 0)
        return 0;
    const int w = view->w, h = view->h;
    image->w = w;
    image->h = h;
    std::memset(image->rgba, 0, static_cast<size_t>(w) * h * 4);
    // At least one element is requested, since malloc(0) may return NULL and would look like a
    // failure.
    const size_t verts = static_cast<size_t>(model->verts > 0 ? model->verts : 1);
    Raster r{model, view, image, nullptr, nullptr, nullptr};
    r.depth = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(w) * h));
    r.screen = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * verts));
    r.world = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * verts));
    auto* shown = static_cast<uint8_t*>(std::malloc(verts));
    int ok = 0;
    if (r.depth != nullptr && r.screen != nullptr && r.world != nullptr && shown != nullptr) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) r.depth[i] = 1e30f;
        const int frames = vn_model_frames(model);
        // Wraps the frame both ways: with 10 frames, 23 becomes 3 and -3 becomes 7.
        PoseVertices(model, (frames + view->frame % frames) % frames, r.world);
        ShownVertices(model, shown);
        // The tighter of height and width sets the scale, leaving 4% free on each side. In a 320 x
        // 224 picture, a model 100 high with radius 50 gets about 2.06 from the height, not 2.94
        // from the width.
        const float scale = std::min(static_cast<float>(h) * 0.92f / (fit->y1 - fit->y0),
                                     static_cast<float>(w) * 0.92f / (2.0f * fit->radius));
        const float c = Cos(view->yaw), s = Sin(view->yaw);
        const float mid = (fit->y0 + fit->y1) / 2.0f;
        const float half_w = static_cast<float>(w) / 2.0f, half_h = static_cast<float>(h) / 2.0f;
        for (int v = 0; v < model->verts; ++v) {
            const float dx = r.world[v][0] - fit->cx, dz = r.world[v][2] - fit->cz;
            // Turns about the fitted centre and projects in parallel. At yaw 0 the screen's x
            // follows the model's z, and larger model x is nearer.
            r.screen[v][0] = (c * dz - s * dx) * scale + half_w;
            r.screen[v][1] = (r.world[v][1] - mid) * scale + half_h;
            r.screen[v][2] = -(dz * s + dx * c);
        }
        for (int i = 0; i < model->faces; ++i) {
            const VnModelFace& f = model->face[i];
            const int corners = f.quad ? 4 : 3;
            bool all = true;
            for (int k = 0; k < corners; ++k)
                if (f.v[k] >= model->verts || !shown[f.v[k]]) all = false;
            if (!all) continue;
            Triangle(r, f, 0, 1, 2);
            // Quad corners run in a zigzag, so the two triangles share the edge between corners 1
            // and 2.
            if (f.quad) Triangle(r, f, 1, 3, 2);
        }
        ok = 1;
    }
    std::free(r.depth);
    std::free(r.screen);
    std::free(r.world);
    std::free(shown);
    return ok;
}

// ---- Stage ----

void vn_stage_init(VnModelStage* stage, int slot, uint32_t box_rgb) {
    if (stage == nullptr) return;
    *stage = {};
    // Everything was just zeroed without freeing, so a stage that has already drawn must go
    // through vn_stage_free before it is initialized again.
    stage->slot = slot;
    stage->box_rgb = box_rgb;
}

void vn_stage_place(VnModelStage* stage, int x, int y, int w, int h) {
    if (stage == nullptr) return;
    stage->x = x, stage->y = y, stage->w = w, stage->h = h;
}

void vn_stage_fullscreen(VnModelStage* stage, int on) {
    // The placed rectangle is kept, so turning this off returns the picture to its box.
    if (stage != nullptr) stage->fullscreen = on ? 1 : 0;
}

void vn_stage_pause(VnModelStage* stage, int paused) {
    if (stage != nullptr) stage->paused = paused ? 1 : 0;
}

int vn_stage_show(VnModelStage* stage, const VnModelSource* src, int silhouette) {
    if (stage == nullptr) return 0;
    stage->silhouette = silhouette ? 1 : 0;
    if (src == nullptr) {
        stage->has_source = 0;
        stage->model = nullptr;
        return 1;
    }
    // Repeating the current source keeps its yaw and animation position, so a screen may call this
    // every frame; the silhouette flag has already been updated. A source that failed to load is
    // tried again.
    if (stage->has_source && stage->model != nullptr && vn_model_source_equal(stage->source, *src)) return 1;
    stage->source = *src;
    stage->has_source = 1;
    stage->manual = 0;
    stage->yaw = 3072;
    stage->ticks = 0;
    stage->model = vn_model_load(src);
    if (stage->model == nullptr || !vn_model_fit(stage->model, &stage->fit)) {
        stage->model = nullptr;
        return 0;
    }
    return 1;
}

void vn_stage_turn(VnModelStage* stage, int delta) {
    if (stage == nullptr) return;
    stage->manual = 1;
    // The mask also wraps negative results: yaw 10 turned by -20 becomes 4086. The automatic turn
    // stays off until another source is loaded.
    stage->yaw = (stage->yaw + delta) & 4095;
}

int vn_stage_draw(VnModelStage* stage) {
    if (stage == nullptr) return 0;
    int x = stage->x, y = stage->y, w = stage->w, h = stage->h;
    if (stage->fullscreen) {
        x = 0, y = 0, w = kFrameW, h = kFrameH;
    } else if (w < 1 || w > kFrameW || h < 1 || h > kFrameH) {
        return 0;
    }
    if (stage->rgba == nullptr) {
        // Sized for the full frame, the largest picture accepted above, so changing the box never
        // needs a new buffer.
        stage->rgba = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kFrameW) * kFrameH * 4));
        if (stage->rgba == nullptr) return 0;
    }
    VnImage image{w, h, stage->rgba};
    if (stage->model != nullptr) {
        // The cache may have dropped the model for another stage's.
        stage->model = vn_model_load(&stage->source);
        if (stage->model == nullptr) {
            std::memset(stage->rgba, 0, static_cast<size_t>(w) * h * 4);
        } else {
            // The animation advances one frame for every two draws.
            const VnView view{w, h, stage->yaw, stage->ticks / 2, stage->silhouette, VN_SILHOUETTE_RGB};
            if (!vn_model_render(stage->model, &stage->fit, &view, &image)) return 0;
            // Ten units per draw make a full turn in about 410 draws. Pausing stops the animation
            // but not this turn.
            if (!stage->manual) stage->yaw = (stage->yaw + 10) & 4095;
            if (!stage->paused) ++stage->ticks;
        }
    } else {
        std::memset(stage->rgba, 0, static_cast<size_t>(w) * h * 4);
    }
    stage->shown = vn_present_show(stage->slot, x, y, &image, VN_PRESENT_BOX, stage->box_rgb) == 0 ? 1 : 0;
    return stage->shown;
}

void vn_stage_hide(VnModelStage* stage) {
    if (stage == nullptr) return;
    if (stage->shown) vn_present_hide(stage->slot);
    // Forgetting the source makes the next show load it again and reset the yaw; the pixel buffer
    // is kept for reuse.
    stage->has_source = 0;
    stage->shown = 0;
    stage->model = nullptr;
    stage->fullscreen = 0;
}

void vn_stage_free(VnModelStage* stage) {
    if (stage == nullptr) return;
    vn_stage_hide(stage);
    std::free(stage->rgba);
    // Cleared so that a later draw allocates a new buffer and a second free does nothing.
    stage->rgba = nullptr;
}
