/*
 * Draws a CPU-painted picture and a darkening behind it with raw GL, working on the handles the
 * caller keeps in a VnGlQuads. The pipeline call builds program, sampler, vertex buffer and vertex
 * array; the upload then makes or refills the texture and writes the vertices; the draw only reads
 * what those two left. The upload needs the pipeline's vertex buffer, so the order matters.
 * Pipeline and upload put back the bindings they change, while the draw sets its state and leaves
 * it set. Release and forget both end with an empty set of handles, from which the pipeline can be
 * built again.
 */
#include "vn_ui_gl_quads.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <string>

namespace {

// Position is in clip space. The offsets 0, 8 and 24 of x, r and u feed shader locations 0, 1 and
// 2, so a change of fields must be matched in the attribute setup and in the vertex shader.
struct Vertex {
    float x, y;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(Vertex) == 32, "the vertex layout is 32 bytes");

constexpr int kVertexCount = 12;
constexpr GLsizeiptr kVertexBytes = sizeof(Vertex) * kVertexCount;
static_assert(kVertexBytes == 384, "the vertex buffer holds two quads");

const char kVertexGlsl[] = R"GLSL(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 mvp;
out vec4 v_color;
out vec2 v_uv;
void main() {
    gl_Position = mvp * vec4(a_pos, 0.0, 1.0);
    v_color = a_color;
    v_uv = a_uv;
}
)GLSL";

// Only the alpha of the vertex colour varies, and it does not scale the rgb. An alpha below 1
// therefore stays premultiplied only over a black texel, as in the backdrop; the picture is drawn
// with alpha 1.
const char kFragmentGlsl[] = R"GLSL(#version 330 core
uniform float color_scale;
uniform sampler2D tex;
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
void main() {
    vec4 texel = texture(tex, v_uv);
    o_color = vec4(texel.rgb * color_scale, texel.a) * v_color;
}
)GLSL";

// A compiled shader, or 0 with the reason in `error`.
GLuint vn_shader(GLenum stage, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        *error = "cannot create a shader";
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // Zeroed so that the message ends in an empty string if GL writes no log.
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Writes six vertices, the triangles tl-tr-bl and tr-br-bl, which share the diagonal. With y0
// above y1 in clip space they run clockwise, which GL by default takes for back faces, so the draw
// has to keep culling off.
void vn_quad(Vertex* out, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
             float alpha) {
    const Vertex tl{x0, y0, 1, 1, 1, alpha, u0, v0};
    const Vertex tr{x1, y0, 1, 1, 1, alpha, u1, v0};
    const Vertex bl{x0, y1, 1, 1, 1, alpha, u0, v1};
    const Vertex br{x1, y1, 1, 1, 1, alpha, u1, v1};
    out[0] = tl;
    out[1] = tr;
    out[2] = bl;
    out[3] = tr;
    out[4] = br;
    out[5] = bl;
}

}  // namespace

// 0 stands for no object, and -1 is the uniform location that glUniform calls silently ignore.
void vn_gl_quads_forget(VnGlQuads* q) { *q = VnGlQuads{0, -1, -1, -1, 0, 0, 0, 0, 0, 0}; }

void vn_gl_quads_release(VnGlQuads* q) {
    if (q->texture != 0) glDeleteTextures(1, &q->texture);
    if (q->vertices != 0) glDeleteBuffers(1, &q->vertices);
    if (q->vao != 0) glDeleteVertexArrays(1, &q->vao);
    if (q->sampler != 0) glDeleteSamplers(1, &q->sampler);
    if (q->program != 0) glDeleteProgram(q->program);
    vn_gl_quads_forget(q);
}

bool vn_gl_quads_pipeline(VnGlQuads* q, std::string* error) {
    // The texture is not part of this test because the upload makes it on demand. An incomplete
    // set is dropped whole before rebuilding, so no handle is overwritten while its object still
    // exists.
    if (q->program != 0 && q->sampler != 0 && q->vertices != 0 && q->vao != 0) return true;
    vn_gl_quads_release(q);

    const GLuint vs = vn_shader(GL_VERTEX_SHADER, kVertexGlsl, error);
    if (vs == 0) return false;
    const GLuint fs = vn_shader(GL_FRAGMENT_SHADER, kFragmentGlsl, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return false;
    }
    q->program = glCreateProgram();
    if (q->program != 0) {
        glAttachShader(q->program, vs);
        glAttachShader(q->program, fs);
        glLinkProgram(q->program);
        GLint ok = GL_FALSE;
        glGetProgramiv(q->program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[512] = {};
            glGetProgramInfoLog(q->program, sizeof log, nullptr, log);
            *error = std::string("program: ") + log;
            glDeleteProgram(q->program);
            // Zero marks the failure for the check below, after both shaders have been deleted on
            // the common path.
            q->program = 0;
        }
    } else {
        *error = "cannot create a program";
    }
    // The program keeps what it linked.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (q->program == 0) {
        vn_gl_quads_release(q);
        return false;
    }
    q->mvp_location = glGetUniformLocation(q->program, "mvp");
    q->scale_location = glGetUniformLocation(q->program, "color_scale");
    q->tex_location = glGetUniformLocation(q->program, "tex");

    glGenSamplers(1, &q->sampler);
    glGenBuffers(1, &q->vertices);
    glGenVertexArrays(1, &q->vao);
    if (q->sampler == 0 || q->vertices == 0 || q->vao == 0) {
        *error = "cannot create the sampler, vertex buffer or vertex array";
        vn_gl_quads_release(q);
        return false;
    }
    // The picture is drawn one texel to one pixel, so nearest sampling keeps it exact and keeps
    // the reserved row from bleeding into its bottom edge.
    glSamplerParameteri(q->sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(q->sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(q->sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(q->sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(q->sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    // The renderer's bindings are left as they were: it does not set them
    // again before its next draw outside a present.
    GLint array_buffer = 0, vao = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glBindVertexArray(q->vao);
    glBindBuffer(GL_ARRAY_BUFFER, q->vertices);
    // Only reserves the storage; each upload fills it. The buffer must be bound before the
    // attribute pointers are set, since each pointer records the buffer bound at that moment.
    glBufferData(GL_ARRAY_BUFFER, kVertexBytes, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, r)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glBindVertexArray(GLuint(vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
    return true;
}

// `pixels` must hold w * (h + 1) * 4 bytes, and win_w and win_h must not be 0, as the positions
// are divided by them.
bool vn_gl_quads_upload(VnGlQuads* q, const uint8_t* pixels, int w, int h, int x, int y, int win_w, int win_h,
                        float dim) {
    // A texture GL cannot make would leave nothing to draw from; the height
    // is compared before the reserved row is added so that it cannot wrap.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (w <= 0 || h < 0 || w > max_size || h >= max_size) return false;
    const int full_h = h + 1;

    // Uploads between presents leave the renderer's bindings and unpack
    // state as they were.
    GLint active = 0, texture = 0, array_buffer = 0, unpack_buffer = 0;
    GLint alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Texture bindings belong to a unit, so unit 0 is selected before its binding is read.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
    // With an unpack buffer bound, GL would take `pixels` for an offset into that buffer instead
    // of an address.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    if (q->texture == 0 || q->tex_w != w || q->tex_h != full_h) {
        if (q->texture != 0) {
            // Bound names are unbound by the deletion; binding the name
            // again afterwards would be an error.
            if (GLuint(texture) == q->texture) texture = 0;
            glDeleteTextures(1, &q->texture);
        }
        q->texture = 0;
        q->tex_w = q->tex_h = 0;
        glGenTextures(1, &q->texture);
        glBindTexture(GL_TEXTURE_2D, q->texture);
        // The texture has a single level; limiting the range to it makes the texture complete
        // without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, full_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        q->tex_w = w;
        q->tex_h = full_h;
    } else {
        glBindTexture(GL_TEXTURE_2D, q->texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, full_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }

    Vertex v[kVertexCount];
    const float fw = float(w), fh = float(full_h);
    // Backdrop: every vertex samples the reserved texel (opaque black), so
    // the result is black with alpha `dim`, which darkens the game by 1 - dim.
    const float ru = 0.5f / fw, rv = (fh - 0.5f) / fh;
    vn_quad(v, -1.0f, 1.0f, 1.0f, -1.0f, ru, rv, ru, rv, dim);
    // Pixels become clip coordinates, with y flipped because clip space points up. In an 800 x 600
    // window, a 400 x 100 picture at (200, 60) spans x -0.5 to 0.5 and y 0.8 to about 0.467.
    const float x0 = float(x) / float(win_w) * 2.0f - 1.0f;
    const float x1 = float(x + w) / float(win_w) * 2.0f - 1.0f;
    const float y0 = 1.0f - float(y) / float(win_h) * 2.0f;
    const float y1 = 1.0f - float(y + full_h - 1) / float(win_h) * 2.0f;
    // Stops at v = h / (h + 1), so the reserved row is never shown. It follows the backdrop in the
    // buffer and is therefore blended over it.
    vn_quad(v + 6, x0, y0, x1, y1, 0.0f, 0.0f, 1.0f, (fh - 1.0f) / fh, 1.0f);
    glBindBuffer(GL_ARRAY_BUFFER, q->vertices);
    glBufferSubData(GL_ARRAY_BUFFER, 0, kVertexBytes, v);

    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    // Comes last: the texture binding above has to be restored while unit 0 is still active.
    glActiveTexture(GLenum(active));

    return true;
}

void vn_gl_quads_draw(const VnGlQuads* q, int height, int win_w, int win_h) {
    // An overlay drawn before may have left any state behind.
    // GL counts rows from the bottom: the window's top edge is where the
    // picture's pixel positions start, so after a resize the picture keeps
    // its pixel position from the top-left corner.
    const int bottom = height - win_h;
    glViewport(0, bottom, win_w, win_h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, bottom, win_w, win_h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_COLOR_LOGIC_OP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // The result is source + destination * (1 - source alpha): a backdrop with `dim` 0.5 adds
    // nothing and halves the game's colours.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);

    glUseProgram(q->program);
    // The vertices are already in clip space, so the matrix changes nothing.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(q->mvp_location, 1, GL_FALSE, identity);
    glUniform1f(q->scale_location, 1.0f);
    glUniform1i(q->tex_location, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q->texture);
    // A bound sampler overrides the texture's own filter and wrap settings. It stays bound to unit
    // 0 after the draw, as do the program and the texture.
    glBindSampler(0, q->sampler);
    glBindVertexArray(q->vao);
    glDrawArrays(GL_TRIANGLES, 0, kVertexCount);
    glBindVertexArray(0);
}


