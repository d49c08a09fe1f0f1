// The overlay UI presenter on GL: one program, one texture holding the last
// picture shown (its reserved row included), one sampler and one 12-vertex
// buffer. At every present, after the host shell's overlay, it draws a
// full-window darkening of the game and the picture over it, both blended as
// premultiplied "over".
#define LUMO_LOG_FILE "mods/host/ui/vn_ui_gpu"

#include "vn_ui_gpu.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "lumo/log.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"
#include "vn_ui_gpu_testing.h"

namespace {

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

SDL_Window* s_window;
SDL_GLContext s_context;
GLuint s_program;
GLint s_mvp_location = -1;
GLint s_scale_location = -1;
GLint s_tex_location = -1;
GLuint s_vao;
GLuint s_sampler;
GLuint s_texture;
int s_tex_w;
int s_tex_h;
GLuint s_vertices;
int s_visible;
int s_win_w;
int s_win_h;
LumoOverlayInitCB s_prev_init;
LumoOverlayRenderCB s_prev_render;
LumoOverlayDestroyCB s_prev_destroy;
bool s_installed;

// Handles only: the objects of a context that is gone went with it, and their
// names may already belong to something else in the current one.
void vn_forget() {
    s_program = 0;
    s_mvp_location = s_scale_location = s_tex_location = -1;
    s_vao = 0;
    s_sampler = 0;
    s_texture = 0;
    s_tex_w = s_tex_h = 0;
    s_vertices = 0;
}

void vn_release() {
    if (s_context != nullptr) {
        if (s_texture != 0) glDeleteTextures(1, &s_texture);
        if (s_vertices != 0) glDeleteBuffers(1, &s_vertices);
        if (s_vao != 0) glDeleteVertexArrays(1, &s_vao);
        if (s_sampler != 0) glDeleteSamplers(1, &s_sampler);
        if (s_program != 0) glDeleteProgram(s_program);
    }
    vn_forget();
}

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
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Program, vertex array, sampler and vertex buffer, made once and kept;
// false (everything released, the reason in `error`) when one cannot be made.
bool vn_pipeline(std::string* error) {
    if (s_program != 0 && s_sampler != 0 && s_vertices != 0 && s_vao != 0) return true;
    vn_release();

    const GLuint vs = vn_shader(GL_VERTEX_SHADER, kVertexGlsl, error);
    if (vs == 0) return false;
    const GLuint fs = vn_shader(GL_FRAGMENT_SHADER, kFragmentGlsl, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return false;
    }
    s_program = glCreateProgram();
    if (s_program != 0) {
        glAttachShader(s_program, vs);
        glAttachShader(s_program, fs);
        glLinkProgram(s_program);
        GLint ok = GL_FALSE;
        glGetProgramiv(s_program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[512] = {};
            glGetProgramInfoLog(s_program, sizeof log, nullptr, log);
            *error = std::string("program: ") + log;
            glDeleteProgram(s_program);
            s_program = 0;
        }
    } else {
        *error = "cannot create a program";
    }
    // The program keeps what it linked.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (s_program == 0) {
        vn_release();
        return false;
    }
    s_mvp_location = glGetUniformLocation(s_program, "mvp");
    s_scale_location = glGetUniformLocation(s_program, "color_scale");
    s_tex_location = glGetUniformLocation(s_program, "tex");

    glGenSamplers(1, &s_sampler);
    glGenBuffers(1, &s_vertices);
    glGenVertexArrays(1, &s_vao);
    if (s_sampler == 0 || s_vertices == 0 || s_vao == 0) {
        *error = "cannot create the sampler, vertex buffer or vertex array";
        vn_release();
        return false;
    }
    glSamplerParameteri(s_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(s_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(s_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s_sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    // The renderer's bindings are left as they were: it does not set them
    // again before its next draw outside a present.
    GLint array_buffer = 0, vao = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glBindVertexArray(s_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_vertices);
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

// The pipeline, or the log line and false.
bool vn_pipeline_logged() {
    std::string error;
    if (vn_pipeline(&error)) return true;
    LUMO_LOGE("Native GPU mod overlay unavailable: %s", error.c_str());
    return false;
}

void vn_init(SDL_Window* window, SDL_GLContext context) {
    if (s_prev_init != nullptr) s_prev_init(window, context);
    if (s_context != nullptr && context != s_context) vn_forget();
    s_window = window;
    s_context = context;
    if (window != nullptr) Lumo_SetTitle("Vorlane Nyra (Mods) - F1: Mods");
}

void vn_destroy() {
    if (s_prev_destroy != nullptr) s_prev_destroy();
    vn_release();
    s_window = nullptr;
    s_context = nullptr;
    s_visible = 0;
}

void vn_render(int width, int height) {
    if (s_prev_render != nullptr) s_prev_render(width, height);
    if (!s_visible || s_program == 0 || s_texture == 0 || s_vertices == 0 || s_win_w <= 0 || s_win_h <= 0) return;

    // The host's overlay drew first and may have left any state behind.
    // GL counts rows from the bottom: the window's top edge is where the
    // picture's pixel positions start, so after a resize the picture keeps
    // its pixel position from the top-left corner.
    const int bottom = height - s_win_h;
    glViewport(0, bottom, s_win_w, s_win_h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, bottom, s_win_w, s_win_h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_COLOR_LOGIC_OP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);

    glUseProgram(s_program);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(s_mvp_location, 1, GL_FALSE, identity);
    glUniform1f(s_scale_location, 1.0f);
    glUniform1i(s_tex_location, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_texture);
    glBindSampler(0, s_sampler);
    glBindVertexArray(s_vao);
    glDrawArrays(GL_TRIANGLES, 0, kVertexCount);
    glBindVertexArray(0);
}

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

void vn_ui_gpu_install() {
    s_installed = true;
    // Installed after start-up, the setter calls vn_init at once; the
    // callback it replaces has had its own start-up call already.
    s_prev_init = Lumo_OverlayInit_SDL3GPU(vn_init);
    s_prev_render = Lumo_OverlayRender_SDL3GPU(vn_render);
    s_prev_destroy = Lumo_OverlayDestroyCB(vn_destroy);
}

int vn_ui_gpu_ready() {
    if (s_window == nullptr || s_context == nullptr) return 0;
    return vn_pipeline_logged() ? 1 : 0;
}

int vn_ui_gpu_window_size(int* w, int* h) {
    int pw = 0, ph = 0;
    Lumo_GetWindowSizeInPixels(s_window, &pw, &ph);
    if (w != nullptr) *w = pw;
    if (h != nullptr) *h = ph;
    return pw > 0 && ph > 0 ? 1 : 0;
}

int vn_ui_gpu_show(const VnSurface* surface, int x, int y, float dim) {
    if (s_window == nullptr || s_context == nullptr) return 0;
    if (!vn_pipeline_logged()) return 0;
    if (surface == nullptr || surface->pixels == nullptr) return 0;
    // The backdrop samples at 0.5 / w: a surface without width has no
    // reserved texel to sample.
    if (surface->w <= 0 || surface->h < 0) return 0;
    int win_w = 0, win_h = 0;
    if (!vn_ui_gpu_window_size(&win_w, &win_h)) return 0;

    // A texture GL cannot make would leave nothing to draw from; the height
    // is compared before the reserved row is added so that it cannot wrap.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (surface->w > max_size || surface->h >= max_size) return 0;
    const int w = surface->w;
    const int full_h = surface->h + 1;

    // Uploads between presents leave the renderer's bindings and unpack
    // state as they were.
    GLint active = 0, texture = 0, array_buffer = 0, unpack_buffer = 0;
    GLint alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    if (s_texture == 0 || s_tex_w != w || s_tex_h != full_h) {
        if (s_texture != 0) {
            // Bound names are unbound by the deletion; binding the name
            // again afterwards would be an error.
            if (GLuint(texture) == s_texture) texture = 0;
            glDeleteTextures(1, &s_texture);
        }
        s_texture = 0;
        s_tex_w = s_tex_h = 0;
        glGenTextures(1, &s_texture);
        glBindTexture(GL_TEXTURE_2D, s_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, full_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
        s_tex_w = w;
        s_tex_h = full_h;
    } else {
        glBindTexture(GL_TEXTURE_2D, s_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, full_h, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
    }

    Vertex v[kVertexCount];
    const float fw = float(w), fh = float(full_h);
    // Backdrop: every vertex samples the reserved texel (opaque black), so
    // the result is black with alpha `dim`, which darkens the game by 1 - dim.
    const float ru = 0.5f / fw, rv = (fh - 0.5f) / fh;
    vn_quad(v, -1.0f, 1.0f, 1.0f, -1.0f, ru, rv, ru, rv, dim);
    const float x0 = float(x) / float(win_w) * 2.0f - 1.0f;
    const float x1 = float(x + w) / float(win_w) * 2.0f - 1.0f;
    const float y0 = 1.0f - float(y) / float(win_h) * 2.0f;
    const float y1 = 1.0f - float(y + full_h - 1) / float(win_h) * 2.0f;
    vn_quad(v + 6, x0, y0, x1, y1, 0.0f, 0.0f, 1.0f, (fh - 1.0f) / fh, 1.0f);
    glBindBuffer(GL_ARRAY_BUFFER, s_vertices);
    glBufferSubData(GL_ARRAY_BUFFER, 0, kVertexBytes, v);

    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    glActiveTexture(GLenum(active));

    s_win_w = win_w;
    s_win_h = win_h;
    s_visible = 1;
    return 1;
}

void vn_ui_gpu_hide() { s_visible = 0; }

void vn_ui_gpu_uninstall_for_test() {
    if (!s_installed) return;
    vn_release();
    // Put back only what is still the presenter's own.
    if (OverlayGpuInitCallback() == vn_init) Lumo_OverlayInit_SDL3GPU(s_prev_init);
    if (OverlayGpuRenderCallback() == vn_render) Lumo_OverlayRender_SDL3GPU(s_prev_render);
    LumoOverlayDestroyCB destroy = Lumo_OverlayDestroyCB(nullptr);
    Lumo_OverlayDestroyCB(destroy == vn_destroy ? s_prev_destroy : destroy);
    s_window = nullptr;
    s_context = nullptr;
    s_prev_init = nullptr;
    s_prev_render = nullptr;
    s_prev_destroy = nullptr;
    s_visible = 0;
    s_win_w = s_win_h = 0;
    s_installed = false;
}
