// The GLSL programs of the GPU renderer and the pipelines built from them.
//
// The primitive program draws the console's pixels in integers. At scale 1
// every polygon vertex sits on a pixel centre ("+ 0.5"), so GL covers the
// console's pixels, and the fragment shader evaluates the console's 20.12
// attribute planes measured from the triangle's leftmost vertex, exactly as
// the console's rasterizer steps them. The geometry stage exists only to hand
// every fragment that anchor vertex. Video memory is RGBA8 with each 5-bit
// channel expanded to round(c x 255 / 31) and the mask bit in alpha.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_shaders"

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"

// Shader objects pass through LinkGpuProgram, which fixes texture units and uniform block bindings
// at link time. The resulting program goes to CreatePrimPipeline or CreateClearPipeline, which
// pair it with a vertex array and, for primitives, a blend state. The shared buffers `vbuf`,
// `ibuf` and `clear_vbuf` must exist before that, because a vertex array records the buffer names
// bound while it is built. Failure travels along as program 0 and ends as an empty pipeline. The
// `layout(location = n)` numbers in the GLSL and the numbers in the two layout functions are one
// contract and must change together. ReleasePipelines undoes the result, allowing for programs
// that several pipelines share.
GLuint prim_vertex_ubo;
GLuint prim_fragment_ubo;

// ------------------------------------------------------------- sources --

const char prim_vert_glsl[] = R"GLSL(#version 330 core
layout(location = 0) in ivec2 a_pos;
layout(location = 1) in uvec4 a_uvct;
layout(location = 2) in vec4 a_color;
layout(location = 3) in uvec4 a_twin;
layout(location = 4) in vec2 a_poly_uv;
layout(location = 5) in vec3 a_poly_rgb;
layout(location = 6) in vec3 a_pgxp;
layout(location = 7) in vec4 a_uv_bounds;
layout(location = 8) in vec3 a_hd_uv;
layout(location = 9) in uvec4 a_grad0;
layout(location = 10) in uvec4 a_grad1;
layout(location = 11) in uvec2 a_grad2;
layout(location = 12) in ivec4 a_cov0;
layout(location = 13) in ivec4 a_cov1;

layout(std140) uniform PrimVertex {
    vec2 offset;
    float position_mode;
    float scaled_target;
    float squeeze;
    float centre;
    vec2 sub;
} pv;

// The factor by which the flush grew the viewport around the target (0: not
// grown): coordinates shrink by it so that positions land where they would
// without it, while GL's clipping stays far outside anything drawn.
uniform vec2 u_guard;

out PrimVS {
    flat ivec2 pos;
    flat uvec4 uvct;
    flat uvec4 twin;
    flat uvec4 grad0;
    flat uvec4 grad1;
    flat uvec2 grad2;
    vec3 rgb;
    vec2 uv;
    vec2 console;
    vec4 uv_bounds;
    vec3 hd;
} vo;

void main() {
    bool polygon = (a_uvct.w & 0x2000u) != 0u;
    // Polygons sample at pixel corners on the console: at scale 1 their
    // vertices move to the pixel centres GL samples at.
    float half_unit = (polygon && pv.scaled_target < 0.5) ? 0.5 : 0.0;
    int mode = int(pv.position_mode + 0.5) & 3;
    bool precise = a_pgxp.z > 0.0 && (mode >= 2 || (mode == 1 && polygon));
    vec2 p = precise ? a_pgxp.xy : vec2(a_pos);
    // Grid space: the viewport stretches it by the grid ratio and the scale.
    float gx = (p.x + pv.sub.x + half_unit + pv.offset.x - pv.centre) * pv.squeeze + pv.centre;
    float gy = p.y + pv.sub.y + pv.offset.y + half_unit;
    vec2 ndc = vec2(gx / 1024.0, gy / 512.0) * 2.0 - 1.0;
    float w = precise ? a_pgxp.z : 1.0;
    vec2 guard = max(u_guard, vec2(1.0));
    gl_Position = vec4(ndc / guard * w, 0.0, w);

    vo.pos = a_pos;
    vo.uvct = a_uvct;
    vo.twin = a_twin;
    vo.grad0 = a_grad0;
    vo.grad1 = a_grad1;
    vo.grad2 = a_grad2;
    vo.rgb = a_color.rgb * 255.0;
    vo.uv = vec2(a_uvct.xy);
    vo.console = vec2(a_pos) + pv.offset;
    vo.uv_bounds = a_uv_bounds;
    vo.hd = a_hd_uv;
}
)GLSL";
// One less than `sizeof`, which also counts the terminating NUL; the length covers the GLSL text
// alone. The other `_len` constants follow the same rule.
const size_t prim_vert_glsl_len = sizeof prim_vert_glsl - 1;

// The anchor test resolves equal x by comparison order: x = (5, 5, 9) fails `x0 < x1`, passes `x1
// < x2` and picks vertex 1; (5, 9, 5) picks vertex 0; (5, 5, 5) picks vertex 2. CLUT, page flags,
// texture window, gradients and UV bounds are taken from vertex 0 alone, so a difference in the
// other two vertices has no effect. Colours are rounded because they arrive as byte / 255 x 255 in
// floats.
const char prim_geom_glsl[] = R"GLSL(#version 330 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

in PrimVS {
    flat ivec2 pos;
    flat uvec4 uvct;
    flat uvec4 twin;
    flat uvec4 grad0;
    flat uvec4 grad1;
    flat uvec2 grad2;
    vec3 rgb;
    vec2 uv;
    vec2 console;
    vec4 uv_bounds;
    vec3 hd;
} gi[];

out PrimFS {
    flat uvec4 uvct;     // .z CLUT, .w page and flags
    flat uvec4 twin;
    flat uvec4 grad0;    // du/dx du/dy dv/dx dv/dy
    flat uvec4 grad1;    // dr/dx dr/dy dg/dx dg/dy
    flat uvec2 grad2;    // db/dx db/dy
    flat ivec2 anchor;   // the anchor vertex's position before the offset
    flat ivec4 anchor_a; // its u, v, r, g
    flat int anchor_b;   // its b
    flat vec4 uv_bounds;
    flat ivec4 corner01; // the triangle's positions before the offset
    flat ivec2 corner2;
    flat ivec3 colour0;  // and its vertex colours
    flat ivec3 colour1;
    flat ivec3 colour2;
    vec3 rgb;
    vec2 uv;
    vec2 console;
    vec3 hd;
} go;

void main() {
    // The leftmost vertex; ties go to the later one around the triangle.
    int x0 = gi[0].pos.x, x1 = gi[1].pos.x, x2 = gi[2].pos.x;
    int a = (x0 < x1) ? ((x2 < x0) ? 2 : 0) : ((x1 < x2) ? 1 : 2);
    ivec3 argb = ivec3(round(gi[a].rgb));
    ivec4 corner01 = ivec4(gi[0].pos, gi[1].pos);
    ivec3 colours[3] = ivec3[3](ivec3(round(gi[0].rgb)), ivec3(round(gi[1].rgb)), ivec3(round(gi[2].rgb)));
    for (int i = 0; i < 3; i++) {
        gl_Position = gl_in[i].gl_Position;
        go.uvct = gi[0].uvct;
        go.twin = gi[0].twin;
        go.grad0 = gi[0].grad0;
        go.grad1 = gi[0].grad1;
        go.grad2 = gi[0].grad2;
        go.anchor = gi[a].pos;
        go.anchor_a = ivec4(int(gi[a].uvct.x), int(gi[a].uvct.y), argb.r, argb.g);
        go.anchor_b = argb.b;
        go.uv_bounds = gi[0].uv_bounds;
        go.corner01 = corner01;
        go.corner2 = gi[2].pos;
        go.colour0 = colours[0];
        go.colour1 = colours[1];
        go.colour2 = colours[2];
        go.rgb = gi[i].rgb;
        go.uv = gi[i].uv;
        go.console = gi[i].console;
        go.hd = gi[i].hd;
        EmitVertex();
    }
    EndPrimitive();
}
)GLSL";
const size_t prim_geom_glsl_len = sizeof prim_geom_glsl - 1;

// PlaneExact adds 2048, half a unit, before dropping 12 bits: anchor 10, gradient 2048 and 3
// pixels right give 40960 + 2048 + 6144 = 49152, so 12. Negative offsets work because the unsigned
// sum wraps. Shade treats colour 128 as neutral: texel 20 gives (20 x 128) >> 4 = 160, then 160 >>
// 3 = 20. Pass kind 0 writes alpha 1 for drawn pixels, not their mask bit; kind 1 writes only the
// mask bit; other kinds blend here, reading `texBlend`, which must hold the destination from
// before the batch.
const char prim_frag_glsl[] = R"GLSL(#version 330 core
in PrimFS {
    flat uvec4 uvct;
    flat uvec4 twin;
    flat uvec4 grad0;
    flat uvec4 grad1;
    flat uvec2 grad2;
    flat ivec2 anchor;
    flat ivec4 anchor_a;
    flat int anchor_b;
    flat vec4 uv_bounds;
    flat ivec4 corner01;
    flat ivec2 corner2;
    flat ivec3 colour0;
    flat ivec3 colour1;
    flat ivec3 colour2;
    vec3 rgb;
    vec2 uv;
    vec2 console;
    vec3 hd;
} fi;

layout(std140) uniform PrimVertex {
    vec2 offset;
    float position_mode;
    float scaled_target;
    float squeeze;
    float centre;
    vec2 sub;
} pv;

layout(std140) uniform PrimFragment {
    uint pass_kind;
    uint target_scale;
    uint grid_one_to_one;
    uint features;
} pf;

uniform sampler2D texVram;
uniform sampler2D texBlend;
uniform sampler2D texHD;

layout(location = 0) out vec4 o_color;

const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);

int C5(float c) { return (int(round(c * 255.0)) * 31 + 127) / 255; }

// A 16-bit console pixel of native video memory.
int Word(int x, int y) {
    vec4 p = texelFetch(texVram, ivec2(x, y), 0);
    return C5(p.r) | (C5(p.g) << 5) | (C5(p.b) << 10) | (p.a >= 0.5 ? 0x8000 : 0);
}

// The texel at (u, v) of the page `t` with CLUT `c`, texture window applied.
int Texel(int u, int v, uint t, uint c) {
    int tx = (u & int(fi.twin.x)) | int(fi.twin.z);
    int ty = (v & int(fi.twin.y)) | int(fi.twin.w);
    int px = int(t & 0xFu) * 64;
    int row = int((t >> 4) & 1u) * 256 + ty;
    int depth = int((t >> 7) & 3u);
    int clut_x = int(c & 0x3Fu) * 16;
    int clut_y = int((c >> 6) & 0x1FFu);
    if (depth == 0) {
        int word = Word(px + (tx >> 2), row);
        return Word(clut_x + ((word >> ((tx & 3) * 4)) & 0xF), clut_y);
    }
    if (depth == 1) {
        int word = Word((px + (tx >> 1)) & 0x3FF, row);
        return Word((clut_x + ((word >> ((tx & 1) * 8)) & 0xFF)) & 0x3FF, clut_y);
    }
    return Word((px + tx) & 0x3FF, row);
}

// One attribute plane at console pixel offset d from the anchor, in the
// console's wrapping 32-bit accumulator; bits 12-19 are the value.
int PlaneExact(uint gx, uint gy, ivec2 d, int anchor_value) {
    uint acc = gx * uint(d.x) + gy * uint(d.y) + uint(anchor_value * 4096 + 2048);
    return int((acc >> 12) & 0xFFu);
}

// The same at a fractional position (scaled or stretched targets).
float PlaneAt(uint gx, uint gy, vec2 d, int anchor_value) {
    return (float(int(gx)) * d.x + float(int(gy)) * d.y + float(anchor_value * 4096 + 2048)) / 4096.0;
}

// A line's colour at console pixel p (before the offset), as the console
// weights it: the three vertex colours by the edge values opposite them at
// the pixel centre, divided by twice the area and rounded down. Float
// interpolation lands a hair below whole values and loses one.
ivec3 LineColour(ivec2 p) {
    ivec2 a = fi.corner01.xy, b = fi.corner01.zw, c = fi.corner2;
    ivec3 ca = fi.colour0, cb = fi.colour1, cc = fi.colour2;
    int area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area < 0) {
        ivec2 tp = b; b = c; c = tp;
        ivec3 tc = cb; cb = cc; cc = tc;
        area = -area;
    }
    if (area == 0) return ca;
    ivec2 q = 2 * p + 1;
    int wc = (q.x - 2 * a.x) * (b.y - a.y) - (q.y - 2 * a.y) * (b.x - a.x);
    int wa = (q.x - 2 * b.x) * (c.y - b.y) - (q.y - 2 * b.y) * (c.x - b.x);
    int wb = (q.x - 2 * c.x) * (a.y - c.y) - (q.y - 2 * c.y) * (a.x - c.x);
    ivec3 num = max(-(wa * ca + wb * cb + wc * cc), ivec3(0));
    return (num / (2 * area)) & 0xFF;
}

int Shade(int t, int c, bool dither, int d) {
    int v = min((t * c) >> 4, 255);
    if (dither) v += d;
    return clamp(v >> 3, 0, 31);
}

// The 15-bit colour of a sample.
int Rgb5(vec4 c) { return C5(c.r) | (C5(c.g) << 5) | (C5(c.b) << 10); }

// HD replacement of a textured primitive's texel. Native targets keep the
// console's own texels (the game reads video memory back, and extra artwork
// never exists there); scaled targets show the HD image at hd.xy:
// 1  background tile: the art where the native texel still equals its
//    reference block (5-bit channels), the native texel where the game drew
//    over the tile; transparency and mask bit stay the native texel's.
// 6  as 1, but the native texel shows where the art's alpha is below 0.5.
// 7  the art's alpha is the coverage (also over transparent native texels);
//    whether the game drew over the tile is read at the witness block the
//    reference alpha names (its native texel against its reference colour).
//    Without a lit block the cell behaves as 6.
// 2  extra artwork alone: alpha below 0.5 is not drawn, the colour is shaded
//    like a textured sprite's; 3 extra artwork not shown.
// 5  character model: the image's colour, the native transparency and mask.
// The atlas holds the art of a cell at its 68 x 68 grid place and the
// reference half the texture lower; hd.xy spans the art's inner 64 x 64,
// four HD texels to a native texel.
void HdTexel(int mode, ivec2 uv, uint t, uint clut, inout int texel, inout bool drawn) {
    if (pf.target_scale < 2u || mode == 3) {
        if (mode == 2 || mode == 3) drawn = false;
        return;
    }
    vec4 art = texture(texHD, fi.hd.xy);
    if (mode == 2) {
        drawn = art.a >= 0.5;
        texel = Rgb5(art);
        return;
    }
    if (mode == 5) {
        if (drawn) texel = (texel & 0x8000) | Rgb5(art);
        return;
    }
    ivec2 size = textureSize(texHD, 0);
    vec2 p = fi.hd.xy * vec2(size);
    ivec2 cell = ivec2(floor(p / 68.0)) * 68;
    ivec2 local = clamp(ivec2(floor((p - vec2(cell) - 2.0) / 4.0)), ivec2(0), ivec2(15));
    ivec2 reference = cell + ivec2(4, size.y / 2 + 4);
    bool covered = mode == 1 || art.a >= 0.5;
    if (mode == 7) {
        int name = int(round(texelFetch(texHD, reference + 4 * local, 0).a * 255.0));
        ivec2 w = ivec2(name & 15, name >> 4);
        vec4 witness = texelFetch(texHD, reference + 4 * w, 0);
        // Name 0 is also what a cell without lit blocks holds.
        if (any(greaterThan(witness.rgb, vec3(4.5 / 255.0)))) {
            ivec2 origin = uv - local;
            bool intact = (Texel(origin.x + w.x, origin.y + w.y, t, clut) & 0x7FFF) == Rgb5(witness);
            if (intact && covered) {
                texel = (texel & 0x8000) | Rgb5(art);
                drawn = true;
            }
            return;
        }
    }
    bool intact = (texel & 0x7FFF) == Rgb5(texelFetch(texHD, reference + 4 * local, 0));
    if (drawn && intact && covered) texel = (texel & 0x8000) | Rgb5(art);
}

vec4 Encode(int pixel) {
    vec3 c = vec3(pixel & 31, (pixel >> 5) & 31, (pixel >> 10) & 31);
    return vec4(round(c * 255.0 / 31.0) / 255.0, (pixel & 0x8000) != 0 ? 1.0 : 0.0);
}

void main() {
    uint t = fi.uvct.w;
    uint clut = fi.uvct.z;
    bool textured = (t & 0x8000u) == 0u;
    bool polygon = (t & 0x2000u) != 0u;
    bool dither = (t & 0x4000u) != 0u && (pf.features & 2u) == 0u;

    // The console pixel this fragment stands for. Native 1:1 targets are
    // exact; scaled and stretched ones interpolate the console position.
    bool exact = pf.target_scale == 1u && pf.grid_one_to_one == 1u && pv.squeeze == 1.0 && pv.sub == vec2(0.0);
    ivec2 pixel = exact ? ivec2(gl_FragCoord.xy) : ivec2(floor(fi.console));
    int d = kDither[(pixel.y & 3) * 4 + (pixel.x & 3)];

    int u, v, r, g, b;
    if (polygon) {
        if (exact) {
            ivec2 delta = pixel - (fi.anchor + ivec2(pv.offset));
            u = PlaneExact(fi.grad0.x, fi.grad0.y, delta, fi.anchor_a.x);
            v = PlaneExact(fi.grad0.z, fi.grad0.w, delta, fi.anchor_a.y);
            r = PlaneExact(fi.grad1.x, fi.grad1.y, delta, fi.anchor_a.z);
            g = PlaneExact(fi.grad1.z, fi.grad1.w, delta, fi.anchor_a.w);
            b = PlaneExact(fi.grad2.x, fi.grad2.y, delta, fi.anchor_b);
        } else {
            vec2 delta = fi.console - vec2(fi.anchor) - pv.offset;
            vec2 fuv = vec2(PlaneAt(fi.grad0.x, fi.grad0.y, delta, fi.anchor_a.x),
                            PlaneAt(fi.grad0.z, fi.grad0.w, delta, fi.anchor_a.y));
            fuv = clamp(fuv, fi.uv_bounds.xy, fi.uv_bounds.zw + 0.999);
            u = int(floor(fuv.x)) & 0xFF;
            v = int(floor(fuv.y)) & 0xFF;
            r = int(floor(PlaneAt(fi.grad1.x, fi.grad1.y, delta, fi.anchor_a.z))) & 0xFF;
            g = int(floor(PlaneAt(fi.grad1.z, fi.grad1.w, delta, fi.anchor_a.w))) & 0xFF;
            b = int(floor(PlaneAt(fi.grad2.x, fi.grad2.y, delta, fi.anchor_b))) & 0xFF;
        }
    } else {
        // Rectangles step their texture one texel a pixel from the corner;
        // lines weight their end colours (exact values are whole numbers, so
        // a small allowance keeps float error from dropping one).
        vec2 fuv = clamp(fi.uv, fi.uv_bounds.xy, fi.uv_bounds.zw + 0.999);
        u = int(floor(fuv.x)) & 0xFF;
        v = int(floor(fuv.y)) & 0xFF;
        ivec3 c = ivec3(floor(fi.rgb + 1.0 / 4096.0));
        // Only lines have colours that differ across a triangle.
        bool shaded = fi.colour0 != fi.colour1 || fi.colour0 != fi.colour2;
        if (exact && !textured && shaded) c = LineColour(pixel - ivec2(pv.offset));
        r = clamp(c.r, 0, 255);
        g = clamp(c.g, 0, 255);
        b = clamp(c.b, 0, 255);
    }

    int colour;
    bool drawn = true;
    bool semi_pixel = true;
    if (textured) {
        int texel = Texel(u, v, t, clut);
        drawn = texel != 0;
        int hd_mode = int(fi.hd.z + 0.5);
        if (hd_mode == 1 || hd_mode == 2 || hd_mode == 3 || hd_mode == 5 || hd_mode == 6 || hd_mode == 7) {
            HdTexel(hd_mode, ivec2(u, v), t, clut, texel, drawn);
        }
        if (hd_mode == 4) {
            // A glyph-sheet glyph replaces the native glyph outright: the
            // sheet's alpha is its shape (finer than the native texels), the
            // native texel only lends its mask bit.
            vec4 h = textureLod(texHD, fi.hd.xy, 0.0);
            drawn = h.a >= 0.5;
            texel = (texel & 0x8000) | C5(h.r) | (C5(h.g) << 5) | (C5(h.b) << 10);
        }
        semi_pixel = (texel & 0x8000) != 0;
        colour = Shade(texel & 31, r, dither, d) | (Shade((texel >> 5) & 31, g, dither, d) << 5) |
                 (Shade((texel >> 10) & 31, b, dither, d) << 10) | (texel & 0x8000);
    } else if (dither) {
        colour = clamp((r + d) >> 3, 0, 31) | (clamp((g + d) >> 3, 0, 31) << 5) | (clamp((b + d) >> 3, 0, 31) << 10);
    } else {
        colour = (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10);
    }

    if (pf.pass_kind == 0u) {
        // Blended as src + dst x (1 - src alpha): alpha 0 keeps the target.
        o_color = drawn ? vec4(Encode(colour).rgb, 1.0) : vec4(0.0);
        return;
    }
    if (!drawn) discard;
    if (pf.pass_kind == 1u) {
        o_color = vec4(0.0, 0.0, 0.0, (colour & 0x8000) != 0 ? 1.0 : 0.0);
        return;
    }
    if (semi_pixel) {
        // The destination as it was before this batch, at this fragment.
        ivec2 size = textureSize(texBlend, 0);
        ivec2 at = ivec2(gl_FragCoord.xy);
        int blend_scale = max(size.x / 1024, 1);
        if (blend_scale != int(pf.target_scale)) at = at * blend_scale / int(max(pf.target_scale, 1u));
        vec4 back = texelFetch(texBlend, at, 0);
        ivec3 bk = ivec3(C5(back.r), C5(back.g), C5(back.b));
        ivec3 fr = ivec3(colour & 31, (colour >> 5) & 31, (colour >> 10) & 31);
        int abr = int((t >> 5) & 3u);
        ivec3 o;
        if (abr == 0) o = (bk + fr) >> 1;
        else if (abr == 1) o = min(bk + fr, ivec3(31));
        else if (abr == 2) o = max(bk - fr, ivec3(0));
        else o = min(bk + (fr >> 2), ivec3(31));
        colour = o.r | (o.g << 5) | (o.b << 10) | (colour & 0x8000);
    }
    o_color = Encode(colour);
}
)GLSL";
const size_t prim_frag_glsl_len = sizeof prim_frag_glsl - 1;

// Positions are native video memory pixels whatever the target's scale: x = 0, 512 and 1024 become
// -1, 0 and 1, and the viewport does the stretching. The colour goes through unchanged and `flat`,
// so one vertex decides it for the whole triangle and the corners of a rectangle should carry the
// same colour.
const char clear_vert_glsl[] = R"GLSL(#version 330 core
layout(location = 0) in ivec2 a_pos;
layout(location = 1) in vec4 a_color;
flat out vec4 v_color;
void main() {
    gl_Position = vec4(vec2(a_pos) / vec2(1024.0, 512.0) * 2.0 - 1.0, 0.0, 1.0);
    v_color = a_color;
}
)GLSL";
const size_t clear_vert_glsl_len = sizeof clear_vert_glsl - 1;

// Writes the vertex colour as it is, alpha included. Since alpha holds the mask bit in video
// memory, the clear vertex's alpha decides the mask bit of the filled pixels.
const char clear_frag_glsl[] = R"GLSL(#version 330 core
flat in vec4 v_color;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color; }
)GLSL";
const size_t clear_frag_glsl_len = sizeof clear_frag_glsl - 1;

// ------------------------------------------------------------ pipelines --

namespace {

// The vertex layout of the primitive pipelines: one buffer, pitch 136.
void PrimVertexLayout() {
    // The stride is the whole record, so a field added to Vertex moves the stride and the
    // `offsetof` values by itself; only a change of a field's type or component count needs an
    // edit below.
    constexpr GLsizei kPitch = sizeof(Vertex);
    // The `I` variant hands integers over unconverted, which the `ivec` and `uvec` inputs require;
    // glVertexAttribPointer would turn them into floats. The last argument is a byte offset into
    // the buffer bound to GL_ARRAY_BUFFER at the moment of the call, passed as a pointer because
    // the API predates buffers.
    auto ints = [](GLuint loc, GLint n, GLenum type, size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribIPointer(loc, n, type, kPitch, reinterpret_cast<const void*>(offset));
    };
    // For `vec` inputs. `normalized` only matters for integer source types, where GL_TRUE maps a
    // byte's 0 to 255 onto 0.0 to 1.0.
    auto floats = [](GLuint loc, GLint n, GLenum type, GLboolean normalized, size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, type, normalized, kPitch, reinterpret_cast<const void*>(offset));
    };
    // Signed, so coordinates left of or above the origin stay negative in the shader. One
    // attribute covers two fields, which relies on y following x directly in Vertex.
    ints(0, 2, GL_SHORT, offsetof(Vertex, x));
    // Reads four consecutive 16-bit values from `u` on: the shader takes them as u, v, CLUT and
    // page with flags. In the last one 0x8000 means untextured, 0x4000 dithered and 0x2000
    // polygon, so their order in Vertex must not change.
    ints(1, 4, GL_UNSIGNED_SHORT, offsetof(Vertex, u));
    // A byte of 128 arrives as 128 / 255, and the vertex shader multiplies by 255 to get the
    // console's 0 to 255 range back.
    floats(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, r));
    // The first two bytes are ANDed with u and v, the last two ORed in afterwards. A window that
    // changes nothing is therefore 255, 255, 0, 0, not all zeros, which would pin each lookup to
    // texel (0, 0) of the page.
    ints(3, 4, GL_UNSIGNED_BYTE, offsetof(Vertex, twin));
    floats(4, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, polygon_uv));
    floats(5, 3, GL_FLOAT, GL_FALSE, offsetof(Vertex, polygon_rgb));
    // The third component is the w of the precise position and also its validity flag: at 0 or
    // below, the vertex shader falls back to the integer position with w = 1.
    floats(6, 3, GL_FLOAT, GL_FALSE, offsetof(Vertex, pgxp_pos));
    // Lowest u and v, then highest u and v, both inclusive. With u bounds 16 to 31, an
    // interpolated 32.2 is clamped to 31.999 and reads texel 31, and 15.4 reads texel 16. Polygons
    // on exact native targets skip this clamp and use the plane value directly.
    floats(7, 4, GL_FLOAT, GL_FALSE, offsetof(Vertex, uv_bounds));
    // The first two components are the position in the HD texture, the third is the replacement
    // mode as a float. The fragment shader rounds it to an integer, so the three vertices of a
    // triangle must carry the same mode; mode 0 leaves the native texel alone.
    floats(8, 3, GL_FLOAT, GL_FALSE, offsetof(Vertex, hd_uv));
    // Ten 32-bit gradients need three attributes, since one holds at most four components: u and v
    // here, red and green 16 bytes on, blue 32 bytes on. Each pair is the step per pixel in x,
    // then in y, with 4096 standing for one whole unit. Negative steps travel as wrapped unsigned
    // values.
    ints(9, 4, GL_UNSIGNED_INT, offsetof(Vertex, polygon_gradient));
    ints(10, 4, GL_UNSIGNED_INT, offsetof(Vertex, polygon_gradient) + 16);
    ints(11, 2, GL_UNSIGNED_INT, offsetof(Vertex, polygon_gradient) + 32);
    ints(12, 4, GL_SHORT, offsetof(Vertex, polygon_coverage));
    ints(13, 4, GL_SHORT, offsetof(Vertex, polygon_coverage) + 8);
}

// Builds a vertex array by binding it, binding `buffer` and letting `layout` record the attribute
// pointers. `buffer` must already be a real buffer name. Returns the name from glGenVertexArrays,
// where 0 means none was made; the callers test for that. The caller owns the array, while the
// buffers stay with whoever made them. Leaves no vertex array and no array buffer bound.
GLuint MakeVertexArray(GLuint buffer, void (*layout)()) {
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Must come after both binds: the attribute pointers go into the bound vertex array and
    // capture the buffer bound at this moment.
    layout();
    // The index buffer binding is part of the vertex array's state, so it has to be set while the
    // array is bound. Only arrays over the primitive buffer get it; one built over another buffer
    // has no index buffer and supports non-indexed draws only.
    if (buffer == vbuf) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibuf);
    // Unbound before anything else happens, so later index buffer binds cannot alter this array.
    // The GL_ARRAY_BUFFER binding is not part of the array, so clearing it afterwards loses
    // nothing: each attribute has already kept its buffer.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vao;
}

// Clears use the same Vertex record as primitives but read only the position and colour. The
// colour sits at location 1 here, not 2 as in the primitive layout, so the two vertex arrays are
// not interchangeable between programs.
void ClearVertexLayout() {
    constexpr GLsizei kPitch = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribIPointer(0, 2, GL_SHORT, kPitch, reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, kPitch, reinterpret_cast<const void*>(offsetof(Vertex, r)));
}

}  // namespace

// Returns a linked program with its samplers and uniform blocks assigned, or 0 when the vertex or
// fragment shader is 0 or linking fails. `geometry` may be 0, which leaves that stage out. The
// shader objects are neither detached nor deleted, so they remain the caller's. `function` is the
// name the log line reports, so a failure points at the caller. A successful call ends with no
// program in use, and the caller must select its own again.
GLuint LinkGpuProgram(GLuint vertex, GLuint geometry, GLuint fragment, const char* function) {
    if (vertex == 0 || fragment == 0) return 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    if (geometry != 0) glAttachShader(program, geometry);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[400];
        GLsizei n = 0;
        glGetProgramInfoLog(program, sizeof log, &n, log);
        // Guarantees a terminated string even if GL wrote nothing into the uninitialised buffer. A
        // length of 0 ends it at index 0, 50 at index 50, and anything of 400 or more is held to
        // index 399.
        log[n > 0 && n < GLsizei(sizeof log) ? n : n > 0 ? GLsizei(sizeof log) - 1 : 0] = '\0';
        lumo_log(LUMO_LOG_ERROR, LUMO_LOG_FILE, __LINE__, function, "glLinkProgram: %s", log);
        glDeleteProgram(program);
        return 0;
    }
    // glUniform1i acts on the program in use, so the program has to be current before the samplers
    // are set.
    glUseProgram(program);
    // The array index is the texture unit: video memory on 0, the blend source on 1, the HD
    // texture on 2. Drawing code has to bind its textures to these same units, so reordering the
    // names changes what the shader samples.
    const char* samplers[3] = {"texVram", "texBlend", "texHD"};
    for (int i = 0; i < 3; i++) {
        GLint at = glGetUniformLocation(program, samplers[i]);
        // The location is -1 when a program has no such active sampler, as with the clear program,
        // which uses no textures at all.
        if (at >= 0) glUniform1i(at, i);
    }
    // GLSL 3.30 cannot state the binding point in the shader, so it is set here. PrimVertex is
    // declared in both the vertex and fragment stages and must stay identical in both, or linking
    // fails. Under std140 it takes 32 bytes: `offset` at 0, `position_mode` at 8, `scaled_target`
    // at 12, `squeeze` at 16, `centre` at 20 and `sub` at 24.
    GLuint block = glGetUniformBlockIndex(program, "PrimVertex");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
    // Binding point 1 for the fragment settings, four 32-bit unsigned integers at offsets 0, 4, 8
    // and 12. GL_INVALID_INDEX means the program has no such active block, which is normal for
    // clears.
    block = glGetUniformBlockIndex(program, "PrimFragment");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 1);
    glUseProgram(0);
    return program;
}

// Gives each blend mode its own vertex array, while the same `program` may be passed for several
// modes. Needs `vbuf` and `ibuf` to exist already. When the program is 0 or no vertex array can be
// made, the result is an empty pipeline, and in the second case the program is left to the caller.
GpuPipeline CreatePrimPipeline(BlendMode mode, GLuint program) {
    GpuPipeline p;
    if (program == 0) return p;
    p.vertex_array = MakeVertexArray(vbuf, PrimVertexLayout);
    if (p.vertex_array == 0) {
        LUMO_LOGE("glGenVertexArrays: %s", "no vertex array");
        return GpuPipeline{};
    }
    p.program = program;
    switch (mode) {
        // Source colour already carries its weight: alpha 1 replaces the target, alpha 0 adds to
        // it, and alpha 0 with black keeps it, which is what pass kind 0 outputs for pixels not
        // drawn. The target's alpha ends as 1 under drawn pixels, so their real mask bit has to
        // come from a mask pass.
        case BLEND_ADD:
            p.blend = true;
            p.src_rgb = p.src_alpha = GL_ONE;
            p.dst_rgb = p.dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
            break;
        // Computes target - source x (1 - source alpha) for colour. A target of 0.75 and a source
        // of 0.25 give 0.5 at alpha 0, and stay at 0.75 at alpha 1, so opaque pixels are passed
        // over. The ZERO and ONE factors keep the target's alpha, and with it the mask bit.
        case BLEND_SUB:
            p.blend = true;
            p.src_rgb = GL_ONE_MINUS_SRC_ALPHA;
            p.dst_rgb = GL_ONE;
            p.op_rgb = GL_FUNC_REVERSE_SUBTRACT;
            p.src_alpha = GL_ZERO;
            p.dst_alpha = GL_ONE;
            break;
        // The complement of BLEND_SUB: source alpha 1 replaces the target and alpha 0 leaves it
        // untouched, so only the pixels that the subtraction passes over are written.
        case BLEND_SUB_OPAQUE:
            p.blend = true;
            p.src_rgb = p.src_alpha = GL_SRC_ALPHA;
            p.dst_rgb = p.dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
            break;
        // Pass kind 1 outputs black with the mask bit in alpha. Without the colour channels masked
        // off, it would paint each drawn pixel black.
        case BLEND_MASK:
            p.write[0] = p.write[1] = p.write[2] = GL_FALSE;
            break;
        // Other modes keep the state GpuPipeline starts with. Semi-transparency can then be worked
        // out in the fragment shader, which computes the console's four formulas in 5-bit
        // integers.
        default:
            break;
    }
    return p;
}

// Needs `clear_vbuf` to exist. The vertex array gets no index buffer, so clears have to be drawn
// without indices. A program of 0 or a failed vertex array gives an empty pipeline, and no blend
// state is set.
GpuPipeline CreateClearPipeline(GLuint program) {
    GpuPipeline p;
    if (program == 0) return p;
    p.vertex_array = MakeVertexArray(clear_vbuf, ClearVertexLayout);
    if (p.vertex_array == 0) {
        LUMO_LOGE("glGenVertexArrays: %s", "no vertex array");
        return GpuPipeline{};
    }
    p.program = program;
    return p;
}

// Deletes the vertex arrays at once but only collects the program names, then deletes each
// distinct program a single time. Needs the GL context that made them to be current. Calling it
// again does nothing, because each pipeline has been reset to empty.
void ReleasePipelines() {
    // Room for the worst case, a different program for each blend mode plus the clear program.
    GLuint programs[BLEND_COUNT + 1] = {};
    int n = 0;
    auto release = [&](GpuPipeline& p) {
        if (p.vertex_array != 0) glDeleteVertexArrays(1, &p.vertex_array);
        bool seen = false;
        // Pipelines may share a program, and deleting the same name twice raises a GL error. Three
        // pipelines holding programs 7, 7 and 9 leave 7 and 9 in the list.
        for (int i = 0; i < n; i++) seen = seen || programs[i] == p.program;
        if (p.program != 0 && !seen) programs[n++] = p.program;
        // Drops the stale names, since GL may hand the same numbers out again for new objects and
        // a later release would then delete those.
        p = GpuPipeline{};
    };
    for (GpuPipeline& p : pipe_tri) release(p);
    release(pipe_clear);
    for (int i = 0; i < n; i++) glDeleteProgram(programs[i]);
}
