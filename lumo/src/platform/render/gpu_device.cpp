// The GPU platform: the window and its GL 3.3 core context, the long-lived GL
// objects, and the record of work recorded since the last submission.
//
// GL has no command buffers: "acquiring" one only marks that recording has
// begun (and makes sure our context is current), submitting is glFlush, a
// submit-and-wait is a fence with a bounded client wait and retirement is
// glFinish. The descriptor budget still forces early submissions when the
// environment asks for one, so batching behaves the same on every driver.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_device"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_observer.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/gpu_status.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"
#include "platform/render/overlay_gpu.h"
#include "platform/render/software_rasterizer.h"
#include "platform/timing.h"
#include "platform/video.h"

// Set at the start of InitPlatform, before any step can fail, and cleared by QuitPlatform. With
// is_platform_init_successful it separates three states: not tried, tried and failed, and running.
// A failed attempt is remembered, not repeated.
bool is_platform_initialized;
bool is_platform_init_successful;
// LUMO_HEADLESS=1 selects this mode: no window and no GL context, so GpuReady stays false even
// though start-up succeeds.
bool headless_renderer;
// LUMO_HEADLESS=gpu selects this mode: the context and all GL objects are made as usual, but the
// window is not set up for presenting and swapchain_ok stays false.
bool hidden_gpu_renderer;
SDL_Window* sdl3_window;
SDL_GLContext gl_context;
bool swapchain_ok;
int swapchain_present_mode;
// Drawable size in pixels, not window units: on a display scaled by 2, a 1280x960 window gives
// 2560x1920 here.
int swapchain_window_w;
int swapchain_window_h;
bool swapchain_window_fullscreen;
SDL_atomic_t swapchain_resize_pending;
char window_title[256] = "Vorlane Nyra";
uint16_t cur_tpage;

// Sticky: once GpuFail sets it, AcquireCmd returns null and InitPlatform refuses to start.
// Tear-down does not clear it.
bool gpu_failed;
// True when nobody can tell whether the GPU has finished with our objects. RetireGpu then returns
// false at once, and QuitPlatform destroys nothing.
bool gpu_retirement_uncertain;
char gpu_first_error[512];

// Either null (nothing recorded since the last submission) or the address of s_cmd. It owns
// nothing.
GpuCommandBuffer* pending_cmd;
// 0 means no budget, so ReserveDrawDescriptors never submits early.
uint32_t command_descriptor_limit;
// Descriptors charged to the pending record. AcquireCmd sets it to 0 when a new record begins, not
// when the old one is submitted.
uint32_t command_descriptors;
bool descriptor_rollover_reported;

GpuTexture vram_render;
GpuTexture vram_sample;
GpuTexture blend_sample;
GLuint vram_sampler;
GLuint vbuf;
GLuint ibuf;
GLuint clear_vbuf;
GLuint vtx_transfer;
GLuint tex_upload_transfer;
GLuint tex_download_transfer;
// Indexed by BlendMode. The entries are built from one shared program, so they differ in state
// rather than in shaders.
GpuPipeline pipe_tri[BLEND_COUNT];
GpuPipeline pipe_clear;

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 960;
constexpr GLsizeiptr kVertexBufferBytes = GLsizeiptr(sizeof(Vertex)) * kBatchVertices;  // 557056
constexpr GLsizeiptr kIndexBufferBytes = GLsizeiptr(sizeof(uint16_t)) * kBatchIndices;  // 12288
constexpr GLsizeiptr kClearBufferBytes = GLsizeiptr(sizeof(Vertex)) * 4;                 // 544
constexpr GLsizeiptr kVertexTransferBytes = kVertexBufferBytes + kIndexBufferBytes;      // 569344
constexpr GLsizeiptr kTextureTransferBytes = GLsizeiptr(VRAM_WIDTH) * VRAM_HEIGHT * 4;    // 2097152
// Ties the sizes to the vertex layout: changing the size of Vertex or the batch limits stops the
// build here. The index part is 6144 two-byte indices, 12288 bytes, and 557056 + 12288 = 569344.
static_assert(kVertexBufferBytes == 557056 && kVertexTransferBytes == 569344);
// A fence wait longer than this means the GPU is stuck: fail rather than hang.
constexpr GLuint64 kFenceTimeoutNs = 10'000'000'000ull;

// The single record, reused for every submission. Its address never changes, so only the serial
// tells one batch from the next.
GpuCommandBuffer s_cmd;
int s_cmd_serial;
bool s_has_robustness;
GpuFaultHook s_fault_hook;

// Asks the test hook whether the named stage should be treated as failed. With no hook installed
// the answer is no, and the real GL result decides.
bool Faulted(const char* stage) { return s_fault_hook != nullptr && s_fault_hook(stage); }

const char* GlErrorName(GLenum e) {
    switch (e) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "GL error";
    }
}

// The pending GL errors as text (all are drained, the first is named); false
// when there is none.
bool TakeGlError(char* out, size_t size) {
    GLenum first = glGetError();
    if (first == GL_NO_ERROR) return false;
    // A lost context keeps reporting; stop after a bounded number.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
    std::snprintf(out, size, "%s (0x%04x)", GlErrorName(first), unsigned(first));
    return true;
}

// A reset of a robust context means every object is gone.
bool TakeResetStatus(char* out, size_t size) {
    // The reset query's entry point need not exist without a robustness extension, so it must not
    // be called then.
    if (!s_has_robustness) return false;
    GLenum status = glGetGraphicsResetStatus();
    if (status == GL_NO_ERROR) return false;
    const char* what = status == GL_GUILTY_CONTEXT_RESET     ? "guilty context reset"
                       : status == GL_INNOCENT_CONTEXT_RESET ? "innocent context reset"
                                                             : "unknown context reset";
    std::snprintf(out, size, "%s", what);
    return true;
}

// The descriptor budget from the environment: a decimal integer from 4 to
// 1024 replaces the driver's default; anything else is ignored.
uint32_t DescriptorBudget(uint32_t fallback) {
    const char* v = std::getenv("LUMO_GPU_COMMAND_DESCRIPTOR_LIMIT");
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good value.
    errno = 0;
    long n = std::strtol(v, &end, 10);
    // The whole string must be used up: "16" gives 16, while "16x" stops at the x and falls back.
    // "3" parses but fails the range test below.
    if (errno != 0 || end == v || *end != '\0') return fallback;
    if (n < 4 || n > 1024) return fallback;
    return uint32_t(n);
}

// Allocates storage without filling it and leaves the target unbound. The result only says whether
// a name was made; allocation errors stay in the GL error queue for the caller's TakeGlError.
bool CreateBuffer(GLuint& name, GLenum target, GLsizeiptr bytes, GLenum usage) {
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, bytes, nullptr, usage);
    glBindBuffer(target, 0);
    return name != 0;
}

// Zeroes the name as well, so a second call does nothing and a restart finds no stale name.
void DeleteBuffer(GLuint& name) {
    if (name != 0) glDeleteBuffers(1, &name);
    name = 0;
}

// Logs the recorded first error, which is the cause of this failure only if nothing failed
// earlier: after two bad shaders, both log lines carry the first one's text.
GLuint CompileOrFail(const char* code, size_t length, GLenum stage, int samplers, int uniform_buffers) {
    GLuint shader = CreateShader(code, length, stage, samplers, uniform_buffers);
    if (shader == 0) {
        LUMO_LOGE("CreateShader: %s", gpu_first_error);
    }
    return shader;
}

}  // namespace

// Returns the hook it replaces so that a test can put it back; null turns fault injection off.
GpuFaultHook Gpu_SetFaultHookForTest(GpuFaultHook hook) {
    GpuFaultHook previous = s_fault_hook;
    s_fault_hook = hook;
    return previous;
}

// Resets the three sticky failure fields together, since GpuFail would ignore a later error while
// gpu_failed is set. A quit event that was already pushed is not taken back.
void Gpu_ClearFailureForTest() {
    gpu_failed = false;
    gpu_retirement_uncertain = false;
    gpu_first_error[0] = '\0';
}

// ------------------------------------------------------------- failures --

void GpuFail(const char* stage, bool uncertain, const char* text) {
    // Comes before the early return so that a later failure can still raise the uncertain flag
    // after an earlier, milder one.
    if (uncertain) gpu_retirement_uncertain = true;
    if (gpu_failed) return;
    std::snprintf(gpu_first_error, sizeof gpu_first_error, "%s: %s", stage != nullptr ? stage : "",
                  text != nullptr ? text : SDL_GetError());
    gpu_failed = true;
    LUMO_LOGE("GPU stopped; first error=%s; retirement_uncertain=%d", gpu_first_error,
              gpu_retirement_uncertain ? 1 : 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Turns pending GL errors into a recorded failure; true means nothing has failed so far, not just
// in this stage. Without a context it makes no GL call and reports the sticky flag alone. The
// reset status is asked first because a lost context explains any errors that follow.
bool GpuCheck(const char* stage) {
    if (gl_context == nullptr) return !gpu_failed;
    char text[128];
    if (TakeResetStatus(text, sizeof text) || TakeGlError(text, sizeof text)) {
        GpuFail(stage, false, text);
        return false;
    }
    return !gpu_failed;
}

// -------------------------------------------------------------- objects --

GLuint CreateLinearClampSampler(const char* stage) {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    if (sampler == 0 || !GpuCheck(stage)) {
        if (sampler != 0) glDeleteSamplers(1, &sampler);
        return 0;
    }
    return sampler;
}

// Makes an RGBA8 texture with a framebuffer around it, cleared to 0. The work is done on a local
// copy, so on failure t keeps its old value and the new objects are deleted. On success t is
// overwritten without being released, so the caller must pass an empty one. A null error buffer is
// allowed.
bool CreateGpuTexture(GpuTexture& t, int w, int h, char* error, size_t error_size) {
    char scratch[128];
    if (error == nullptr) {
        error = scratch;
        error_size = sizeof scratch;
    }
    error[0] = '\0';
    // Drop errors left by earlier calls, or they would be blamed on this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    GpuTexture made;
    made.width = w;
    made.height = h;
    glGenTextures(1, &made.texture);
    glBindTexture(GL_TEXTURE_2D, made.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 exists. Saying so keeps the texture complete whatever filter a bound sampler
    // asks for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (TakeGlError(error, error_size)) {
        glDeleteTextures(1, &made.texture);
        return false;
    }
    glGenFramebuffers(1, &made.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, made.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, made.texture, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        // New video memory reads as 0 (black, mask clear) like the console's.
        const GLfloat zero[4] = {0, 0, 0, 0};
        // glClearBufferfv obeys the scissor box and the colour mask. Left over from a draw, either
        // could keep part of the new texture from being cleared.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearBufferfv(GL_COLOR, 0, zero);
    } else {
        std::snprintf(error, error_size, "framebuffer status 0x%04x", unsigned(status));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // An incomplete framebuffer short-circuits the test, so TakeGlError cannot overwrite the
    // status text written above.
    if (status != GL_FRAMEBUFFER_COMPLETE || TakeGlError(error, error_size)) {
        glDeleteFramebuffers(1, &made.framebuffer);
        glDeleteTextures(1, &made.texture);
        return false;
    }
    t = made;
    return true;
}

// Works on an empty or partly filled texture, and leaves t empty so that releasing twice is
// harmless.
void ReleaseGpuTexture(GpuTexture& t) {
    if (t.framebuffer != 0) glDeleteFramebuffers(1, &t.framebuffer);
    if (t.texture != 0) glDeleteTextures(1, &t.texture);
    t = GpuTexture{};
}

// Compiles one stage and returns its name, or 0 after recording the failure with GpuFail. The
// caller owns the shader and deletes it once it is linked. The two count parameters are accepted
// but have no effect here.
GLuint CreateShader(const char* code, size_t length, GLenum stage, int samplers, int uniform_buffers) {
    (void)samplers;
    (void)uniform_buffers;
    if (Faulted("CreateShader")) {
        GpuFail("resource initialization", false, "shader compilation refused");
        return 0;
    }
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        GpuFail("resource initialization", false, "glCreateShader returned 0");
        return 0;
    }
    const GLchar* sources[1] = {code};
    // The explicit length means the source needs no terminating zero.
    const GLint lengths[1] = {GLint(length)};
    glShaderSource(shader, 1, sources, lengths);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[400];
        GLsizei n = 0;
        glGetShaderInfoLog(shader, sizeof log, &n, log);
        // Clamps the terminator into the buffer: n = 0 gives an empty string, and n of 400 or more
        // would write at index 399. The longest message, 399 characters plus the stage prefix,
        // still fits in gpu_first_error.
        log[n > 0 ? (n < GLsizei(sizeof log) ? n : GLsizei(sizeof log) - 1) : 0] = '\0';
        glDeleteShader(shader);
        GpuFail("resource initialization", false, log);
        return 0;
    }
    return shader;
}

// Builds the objects in dependency order and returns false at the first group that fails. Objects
// already made stay in their globals; QuitPlatform deletes them if it can retire the GPU.
bool CreateGpuResources() {
    char error[128];
    // 1. Native video memory and its two copies.
    if (!CreateGpuTexture(vram_render, VRAM_WIDTH, VRAM_HEIGHT, error, sizeof error) ||
        !CreateGpuTexture(vram_sample, VRAM_WIDTH, VRAM_HEIGHT, error, sizeof error) ||
        !CreateGpuTexture(blend_sample, VRAM_WIDTH, VRAM_HEIGHT, error, sizeof error)) {
        LUMO_LOGE("glTexImage2D: %s", error);
        return false;
    }
    // 2. The sampler (texel fetches ignore it; filtered HD reads use it).
    glGenSamplers(1, &vram_sampler);
    glSamplerParameteri(vram_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(vram_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(vram_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(vram_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(vram_sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    if (vram_sampler == 0 || TakeGlError(error, sizeof error)) {
        LUMO_LOGE("glGenSamplers: %s", vram_sampler == 0 ? "no sampler" : error);
        return false;
    }
    // 3. Batch buffers and the uniform blocks.
    bool buffers = CreateBuffer(vbuf, GL_ARRAY_BUFFER, kVertexBufferBytes, GL_STREAM_DRAW);
    // The create call stands left of && so that it runs even after an earlier failure. The other
    // order would skip the remaining buffers.
    buffers = CreateBuffer(ibuf, GL_ELEMENT_ARRAY_BUFFER, kIndexBufferBytes, GL_STREAM_DRAW) && buffers;
    buffers = CreateBuffer(clear_vbuf, GL_ARRAY_BUFFER, kClearBufferBytes, GL_STREAM_DRAW) && buffers;
    buffers = CreateBuffer(prim_vertex_ubo, GL_UNIFORM_BUFFER, sizeof(PrimVertexUniforms), GL_STREAM_DRAW) && buffers;
    buffers =
        CreateBuffer(prim_fragment_ubo, GL_UNIFORM_BUFFER, sizeof(PrimFragmentUniforms), GL_STREAM_DRAW) && buffers;
    if (!buffers || TakeGlError(error, sizeof error)) {
        LUMO_LOGE("glBufferData: %s", buffers ? error : "no buffer");
        return false;
    }
    // 4. Staging buffers: vertices and indices, uploads, read-backs.
    buffers = CreateBuffer(vtx_transfer, GL_COPY_READ_BUFFER, kVertexTransferBytes, GL_STREAM_DRAW);
    buffers = CreateBuffer(tex_upload_transfer, GL_PIXEL_UNPACK_BUFFER, kTextureTransferBytes, GL_STREAM_DRAW) &&
              buffers;
    buffers = CreateBuffer(tex_download_transfer, GL_PIXEL_PACK_BUFFER, kTextureTransferBytes, GL_STREAM_READ) &&
              buffers;
    if (!buffers || TakeGlError(error, sizeof error)) {
        LUMO_LOGE("glBufferData: %s", buffers ? error : "no transfer buffer");
        return false;
    }
    // 5. Shaders.
    GLuint prim_vs = CompileOrFail(prim_vert_glsl, prim_vert_glsl_len, GL_VERTEX_SHADER, 0, 1);
    GLuint prim_gs = CompileOrFail(prim_geom_glsl, prim_geom_glsl_len, GL_GEOMETRY_SHADER, 0, 1);
    GLuint prim_fs = CompileOrFail(prim_frag_glsl, prim_frag_glsl_len, GL_FRAGMENT_SHADER, 3, 2);
    GLuint clear_vs = CompileOrFail(clear_vert_glsl, clear_vert_glsl_len, GL_VERTEX_SHADER, 0, 0);
    GLuint clear_fs = CompileOrFail(clear_frag_glsl, clear_frag_glsl_len, GL_FRAGMENT_SHADER, 0, 0);
    const GLuint shaders[] = {prim_vs, prim_gs, prim_fs, clear_vs, clear_fs};
    // All five shaders are compiled before any result is tested, so one start-up logs every
    // failing stage, and the good ones can be deleted together.
    bool all = true;
    for (GLuint s : shaders) all = all && s != 0;
    if (!all) {
        for (GLuint s : shaders)
            if (s != 0) glDeleteShader(s);
        return false;
    }
    // 6. Pipelines: a failed one stays null and the rest of the renderer runs.
    GLuint prim_program = LinkGpuProgram(prim_vs, prim_gs, prim_fs, "CreatePrimPipeline");
    for (int m = 0; m < BLEND_COUNT; m++) pipe_tri[m] = CreatePrimPipeline(BlendMode(m), prim_program);
    GLuint clear_program = LinkGpuProgram(clear_vs, 0, clear_fs, "CreateClearPipeline");
    pipe_clear = CreateClearPipeline(clear_program);
    // 7. The programs keep what they need.
    for (GLuint s : shaders) glDeleteShader(s);
    return GpuCheck("resource initialization");
}

// -------------------------------------------------------------- start-up --

bool GpuReady() {
    return is_platform_init_successful && !headless_renderer && !gpu_failed && gl_context != nullptr;
}

// Starts the platform once; later calls return the first result until QuitPlatform clears it. The
// headless path returns early with only events and timing. The GL path goes window, context,
// version check, resources, then presentation and overlay, each step needing those before it.
bool InitPlatform() {
    if (gpu_failed) return false;
    if (is_platform_initialized) return is_platform_init_successful;
    is_platform_initialized = true;

    const char* mode = std::getenv("LUMO_HEADLESS");
    // The match is exact: "1" and "gpu" select the special modes, and other values give the normal
    // window.
    headless_renderer = mode != nullptr && std::strcmp(mode, "1") == 0;
    hidden_gpu_renderer = mode != nullptr && std::strcmp(mode, "gpu") == 0;

    if (headless_renderer) {
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
        SoftwareRasterizer_Reset();
        Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS);
        Sdl3Common_TimingInit();
        is_platform_init_successful = true;
        return true;
    }

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LUMO_LOGE("SDL_Init: %s", SDL_GetError());
        return false;
    }
    // The context is made with the window: GL 3.3 core, no depth or stencil.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    sdl3_window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowWidth,
                                   kWindowHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                                       SDL_WINDOW_ALLOW_HIGHDPI);
    if (sdl3_window == nullptr) {
        LUMO_LOGE("SDL_CreateWindow: %s", SDL_GetError());
        return false;
    }
    gl_context = SDL_GL_CreateContext(sdl3_window);
    if (gl_context == nullptr) {
        LUMO_LOGE("SDL_GL_CreateContext: %s", SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(sdl3_window, gl_context) != 0) {
        LUMO_LOGE("SDL_GL_MakeCurrent: %s", SDL_GetError());
        return false;
    }
    // epoxy packs the version as major * 10 + minor, so 3.3 is 33. It reads the current context,
    // which is why MakeCurrent comes first.
    if (epoxy_gl_version() < 33) {
        LUMO_LOGE("SDL_GL_CreateContext: %s", "OpenGL 3.3 is not available");
        return false;
    }
    s_has_robustness = epoxy_has_gl_extension("GL_KHR_robustness") || epoxy_has_gl_extension("GL_ARB_robustness");
    LUMO_LOGI("GPU with driver %s (%s, %s)", "opengl", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    Lumo_GpuNotifyStarted(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // The budget that needs it on other interfaces is not needed by GL.
    command_descriptor_limit = DescriptorBudget(0);

    swapchain_ok = false;
    if (!hidden_gpu_renderer) {
        // The window's default framebuffer is the swapchain; vsync is asked
        // for, and a driver without it still presents.
        if (SDL_GL_SetSwapInterval(1) != 0) {
            LUMO_LOGW("no vsync swap interval: %s", SDL_GetError());
            swapchain_present_mode = 0;
        } else {
            swapchain_present_mode = 1;
        }
        swapchain_ok = true;
    }

    SDL_AtomicSet(&swapchain_resize_pending, 0);
    SDL_GL_GetDrawableSize(sdl3_window, &swapchain_window_w, &swapchain_window_h);
    swapchain_window_fullscreen = (SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_FULLSCREEN) != 0;

    if (!CreateGpuResources()) return false;

    cur_tpage = 0;
    if (hidden_gpu_renderer) Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS);
    Sdl3Common_TimingInit();
    // Set before the two calls below, so GpuReady is already true while presentation and the
    // overlay start up, as long as nothing has failed.
    is_platform_init_successful = true;
    PresentStartup();
    if (LumoOverlayInitCB init = OverlayGpuInitCallback()) init(sdl3_window, gl_context);
    return true;
}

// ------------------------------------------------------------- commands --

GpuCommandBuffer* AcquireCmd() {
    if (gpu_failed || gl_context == nullptr) return nullptr;
    if (pending_cmd != nullptr) return pending_cmd;
    command_descriptors = 0;
    // Whoever ran since the last submission (an overlay, a capture) may have
    // left another context current.
    if (Faulted("SDL_GL_MakeCurrent") ||
        (SDL_GL_GetCurrentContext() != gl_context && SDL_GL_MakeCurrent(sdl3_window, gl_context) != 0)) {
        // No text is passed, so the message comes from SDL_GetError.
        GpuFail("SDL_GL_MakeCurrent", false);
        return nullptr;
    }
    s_cmd.serial = ++s_cmd_serial;
    pending_cmd = &s_cmd;
    return pending_cmd;
}

// Charges count descriptors to the current record and returns it, submitting first if they would
// not fit. With a budget of 8 and 6 in use, asking for 3 makes 9, so the old record is submitted
// and the new one starts at 3. A request above the budget is not refused: it gets a record of its
// own.
GpuCommandBuffer* ReserveDrawDescriptors(uint32_t count) {
    const uint32_t budget = command_descriptor_limit;
    // The count belongs to the pending record; with none, the acquire below
    // starts from 0 and there is nothing to roll over.
    if (budget != 0 && pending_cmd != nullptr && (count > budget || command_descriptors + count > budget)) {
        if (!gpu_failed) {
            // The result can be ignored: a failed submission sets gpu_failed, and AcquireCmd below
            // then returns null.
            SubmitCmd();
            if (!descriptor_rollover_reported) {
                descriptor_rollover_reported = true;
                LUMO_LOGI("GPU descriptor batch rollover (budget %u)", budget);
            }
        }
    }
    GpuCommandBuffer* cmd = AcquireCmd();
    if (cmd == nullptr) return nullptr;
    command_descriptors += count;
    return cmd;
}

// Flushes the pending record without waiting for it. With nothing pending it returns true even
// after a failure, so true does not prove that the GPU is healthy.
bool SubmitCmd() {
    if (pending_cmd == nullptr) return true;
    // Cleared before the flush so that a failed submission is not tried again with the same
    // record.
    pending_cmd = nullptr;
    glFlush();
    if (Faulted("glFlush")) {
        // Marked uncertain because the commands may or may not have reached the GPU.
        GpuFail("glFlush", true, "submission refused");
        return false;
    }
    return GpuCheck("glFlush");
}

// Submits and blocks until the GPU has finished the record, for at most ten seconds. As with
// SubmitCmd, an empty record returns true at once, without waiting for work submitted earlier.
bool SubmitCmdAndWait() {
    if (pending_cmd == nullptr) return true;
    pending_cmd = nullptr;
    GLsync fence = Faulted("glFenceSync") ? nullptr : glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence == nullptr) {
        GpuFail("submit/fence", true, "no fence");
        return false;
    }
    // The flush bit pushes the fence itself to the GPU. Without it the fence could sit in the
    // driver's queue and the wait would run into its timeout.
    GLenum waited = Faulted("glClientWaitSync") ? GL_WAIT_FAILED
                                                : glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
    // Deleted before the result is looked at, so the failure path frees it too.
    glDeleteSync(fence);
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
        GpuFail("glClientWaitSync", true, waited == GL_TIMEOUT_EXPIRED ? "timeout" : "wait failed");
        return false;
    }
    return GpuCheck("glClientWaitSync");
}

// Submits what is pending and waits until the GPU is idle, which is what makes deleting objects
// possible. Any earlier failure counts as not idle: the state becomes uncertain, and every later
// call returns false without touching GL.
bool RetireGpu() {
    if (gpu_retirement_uncertain) return false;
    if (!gpu_failed && SubmitCmd()) {
        glFinish();
        if (Faulted("glFinish")) {
            GpuFail("glFinish", true, "idle wait refused");
            return false;
        }
        return true;
    }
    gpu_retirement_uncertain = true;
    return false;
}

// Sets the whole fixed state for a draw instead of relying on the previous pipeline. The colour
// mask stays in force afterwards, so code that clears must set its own. The uniform blocks sit at
// bindings 0 (vertex) and 1 (fragment).
void BindPipeline(const GpuPipeline& p) {
    glUseProgram(p.program);
    glBindVertexArray(p.vertex_array);
    if (p.blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(p.src_rgb, p.dst_rgb, p.src_alpha, p.dst_alpha);
        glBlendEquationSeparate(p.op_rgb, p.op_alpha);
    } else {
        glDisable(GL_BLEND);
    }
    glColorMask(p.write[0], p.write[1], p.write[2], p.write[3]);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, prim_vertex_ubo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, prim_fragment_ubo);
}

// ------------------------------------------------------------- tear-down --

void QuitPlatform() {
    SoftwareRasterizer_SetMaterialSampler(nullptr);
    CpuMaterialReset();

    if (gl_context != nullptr) {
        if (!RetireGpu()) {
            is_platform_init_successful = false;
            LUMO_LOGE("GPU cleanup quarantined; first=%s; no device/window/overlay destruction", gpu_first_error);
            // is_platform_initialized stays true here, so a later InitPlatform returns false
            // instead of building a second window beside the abandoned one.
            return;
        }
        Draw_ResetBuffer();
    }

    // Removed while the window and context still exist, so no event reaches the watch halfway
    // through the tear-down.
    SDL_DelEventWatch(Sdl3Common_AppEventWatch, nullptr);
    if (gl_context != nullptr) SDL_GL_MakeCurrent(sdl3_window, gl_context);
    PresentShutdown();

    // The destroy callback is only kept by its setter: read it back in place.
    LumoOverlayDestroyCB destroy = Lumo_OverlayDestroyCB(nullptr);
    Lumo_OverlayDestroyCB(destroy);
    if (destroy != nullptr) destroy();

    if (gl_context != nullptr) {
        // Made current again because the overlay's callback may have switched contexts, and the
        // deletes below act on whichever context is current.
        SDL_GL_MakeCurrent(sdl3_window, gl_context);
        std::memset(murn_known, 0, sizeof murn_known);
        ReleasePipelines();
        // These are plain copies of GL names. Emptying them keeps a restart from binding names of
        // the old context.
        for (GpuPipeline& p : pipe_tri) p = GpuPipeline{};
        pipe_clear = GpuPipeline{};
        ReleaseGpuTexture(vram_render);
        ReleaseGpuTexture(vram_sample);
        ReleaseGpuTexture(blend_sample);
        ReleaseGpuTexture(scaled_blend_sample);
        ReleaseGpuTexture(scaled_vram_render);
        // Font sheets belong to this context: a restart must not find them.
        ReleaseNativeFonts();
        ReleaseSpriteAtlasTexture();
        if (vram_sampler != 0) glDeleteSamplers(1, &vram_sampler);
        vram_sampler = 0;
        DeleteBuffer(vbuf);
        DeleteBuffer(ibuf);
        DeleteBuffer(clear_vbuf);
        DeleteBuffer(prim_vertex_ubo);
        DeleteBuffer(prim_fragment_ubo);
        DeleteBuffer(vtx_transfer);
        DeleteBuffer(tex_upload_transfer);
        DeleteBuffer(tex_download_transfer);
        // Detached first, so that the context is not current on this thread when it is deleted.
        SDL_GL_MakeCurrent(sdl3_window, nullptr);
        SDL_GL_DeleteContext(gl_context);
        gl_context = nullptr;
        swapchain_ok = false;
        command_descriptors = 0;
        descriptor_rollover_reported = false;
    }
    pending_cmd = nullptr;

    // The window outlives the context that was created on it, so it is destroyed second.
    if (sdl3_window != nullptr) SDL_DestroyWindow(sdl3_window);
    sdl3_window = nullptr;
    SoftwareRasterizer_FreeGeometry();
    Lumo_VideoSetRgb24Backdrop(nullptr, nullptr, 0, 0, 0, 0);
    SDL_Quit();
    is_platform_initialized = false;
    is_platform_init_successful = false;
}

// Returns the video options to their defaults and then shuts down. Each option has a set_ twin,
// and both are cleared so that the old choice cannot come back at the next start. QuitPlatform
// itself leaves these options alone, so a plain quit and restart keeps them.
void ResetPlatform() {
    set_geometry_correction = geometry_correction = false;
    set_sprite_filtering = sprite_filtering = false;
    set_model_filtering = model_filtering = false;
    set_antialiasing = antialiasing = false;
    internal_res = 1;
    cur_tpage = 0;
    Lumo_PgxpSetActive(0);
    QuitPlatform();
}
