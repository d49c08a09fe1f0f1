// The GL drawing shared by the overlays that show a CPU-painted picture over
// the game: one program, one texture holding the picture (its reserved row
// included), one sampler and a 12-vertex buffer of two quads, a full-window
// darkening that samples the reserved opaque texel and the picture at its
// place, both blended as premultiplied "over". Game thread only, with the
// renderer's context current.
#pragma once

#include <cstdint>
#include <string>

struct VnGlQuads {
    unsigned program;
    int mvp_location, scale_location, tex_location;
    unsigned vao;
    unsigned sampler;
    unsigned texture;
    int tex_w, tex_h;
    unsigned vertices;
};

// Forgets the handles without deleting anything: the objects of a context
// that is gone went with it, and their names may already belong to something
// else in the current one.
void vn_gl_quads_forget(VnGlQuads* q);
// Deletes the objects (their context must be current) and forgets them.
void vn_gl_quads_release(VnGlQuads* q);
// Program, vertex array, sampler and vertex buffer, made once and kept; false
// (everything released, the reason in `error`) when one cannot be made.
bool vn_gl_quads_pipeline(VnGlQuads* q, std::string* error);
// Uploads the w x (h + 1) picture (rows top to bottom, the last one reserved,
// its first pixel opaque black) and the vertices: the darkening with alpha
// `dim` over the whole window and the picture with its top-left pixel at
// (x, y) of a win_w x win_h window. The renderer's bindings and unpack state
// are left as they were. False when GL cannot hold a texture of that size.
bool vn_gl_quads_upload(VnGlQuads* q, const uint8_t* pixels, int w, int h, int x, int y, int win_w, int win_h,
                        float dim);
// Draws the two quads into the default framebuffer of `height` pixels, for
// the win_w x win_h window the vertices were made for (anchored at its top
// left), setting every GL state the drawing depends on.
void vn_gl_quads_draw(const VnGlQuads* q, int height, int win_w, int win_h);
