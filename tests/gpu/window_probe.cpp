// A small program around the real host frame, for the tests that need what a
// test process cannot give itself: a window that is really shown, real key
// presses, a process that may end. The test binary starts it as a child and
// talks to it over stdin/stdout, one line each way.
//
// Options:
//   --scale N            internal resolution
//   --aa                 antialiasing on
//   --window WxH         window size in physical pixels once it is shown
//   --pattern K          grid320 (15-bit 320x240), rgb24 (24-bit 320x240) or
//                        none; the display commands run either way
//   --display-off        the display is switched off
//   --cleared-band       the top 16 lines are cleared to black on the GPU
//                        after the pattern is loaded (as the title clears
//                        the lines around its picture), so that reading
//                        them back needs the GPU
//   --overlay-square     an overlay draws a (255,0,255) square at window
//                        pixels 8..23 x 8..23 and leaves GL state dirty;
//                        the pattern is then uploaded again every frame
//   --filter-escape      an overlay event filter consumes Escape
//   --vram-view          the video-memory view is on
//   --fail-gpu-after N   the first submission after N presents fails
//   --vsync-mode M       the host vsync mode
//   --host-overlay DIR   the host's overlay hooks and event filter are
//                        installed as the program installs them; each new
//                        picture of the open overlay that reached the screen
//                        is written to DIR as overlay-N.rgba (its surface)
//                        and overlay-N.txt ("x y w h row": layout and row)
// Prints "ready <X window id>" once the window is shown (at the asked size)
// and three frames reached it. Commands: pad, fullscreen, capture PATH,
// frames N, mode N (display mode with width field N; answers the window's
// drawable size), ask (the cutscene-skip question; answers "answer N"),
// quit (see the answers below).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <epoxy/gl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_overlay.h"
#include "gl_pin.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/overlay_gpu.h"
#include "platform/render/video_settings.h"
#include "platform/video.h"


namespace {

struct Options {
    int scale = 1;
    bool aa = false;
    int window_w = 0, window_h = 0;
    std::string pattern = "grid320";
    bool display_off = false;
    bool cleared_band = false;
    bool overlay_square = false;
    bool filter_escape = false;
    bool vram_view = false;
    int fail_after = -1;
    int vsync_mode = -1;
    std::string host_overlay;
};

// The status the probe ends with (see the exit handler in main).
int s_exit_status = 0;

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "window_probe: %s\n", why);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--scale") {
            o.scale = std::atoi(next());
        } else if (a == "--aa") {
            o.aa = true;
        } else if (a == "--window") {
            if (std::sscanf(next(), "%dx%d", &o.window_w, &o.window_h) != 2) Usage("--window wants WxH");
        } else if (a == "--pattern") {
            o.pattern = next();
            if (o.pattern != "grid320" && o.pattern != "rgb24" && o.pattern != "none") Usage("unknown pattern");
        } else if (a == "--display-off") {
            o.display_off = true;
        } else if (a == "--cleared-band") {
            o.cleared_band = true;
        } else if (a == "--overlay-square") {
            o.overlay_square = true;
        } else if (a == "--filter-escape") {
            o.filter_escape = true;
        } else if (a == "--vram-view") {
            o.vram_view = true;
        } else if (a == "--fail-gpu-after") {
            o.fail_after = std::atoi(next());
        } else if (a == "--vsync-mode") {
            o.vsync_mode = std::atoi(next());
        } else if (a == "--host-overlay") {
            o.host_overlay = next();
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    return o;
}

// The 15-bit test picture: red follows the column, green the row, blue the
// 32-pixel tile, so a flipped, shifted or smoothed picture shows. The test
// side (xwd_check.py) computes the same picture.
uint16_t Grid320(int x, int y) {
    const int r = x & 31, g = y & 31, b = ((x >> 5) + 3 * (y >> 5)) & 31;
    return uint16_t(r | g << 5 | b << 10 | 0x8000);
}

// The 24-bit test picture's bytes R, G, B of pixel (x, y).
void Rgb24(int x, int y, uint8_t* rgb) {
    rgb[0] = uint8_t(x & 255);
    rgb[1] = uint8_t(y & 255);
    rgb[2] = uint8_t((x * 3 + y * 5) & 255);
}

void LoadPattern(const std::string& pattern) {
    if (pattern == "grid320") {
        std::vector<uint16_t> words(320 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) words[size_t(y) * 320 + x] = Grid320(x, y);
        const RECT r{0, 0, 320, 240};
        Draw_LoadImage(&r, words.data());
    } else if (pattern == "rgb24") {
        // Three bytes a pixel, packed into 480 words a line, low byte first.
        std::vector<uint8_t> bytes(960 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) Rgb24(x, y, &bytes[size_t(y) * 960 + size_t(x) * 3]);
        std::vector<uint16_t> words(480 * 240);
        for (size_t i = 0; i < words.size(); i++) words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        const RECT r{0, 0, 480, 240};
        Draw_LoadImage(&r, words.data());
    }
}

void SetDisplay(const Options& o) {
    DisplayMode mode{};
    mode.horizontal_resolution = 1;  // 320
    mode.rgb24 = o.pattern == "rgb24" ? 1 : 0;
    Draw_SetDisplayMode(mode);
    // The full visible width in video clocks, whatever the resolution.
    Draw_DisplayHorizontalRange(608, 3168);
    Draw_DisplayVerticalRange(16, 256);
    Draw_DisplayArea(0, 0);
    Draw_DisplayEnable(o.display_off ? 0 : 1);
}

// The overlay: a solid square drawn with a scissored clear, then as much GL
// state left changed as a careless overlay could leave.
GLuint s_dirty_program, s_dirty_vao, s_dirty_fbo, s_dirty_texture, s_dirty_buffer, s_dirty_sampler;

GLuint DirtyProgram() {
    static const char* vs = "#version 330 core\nvoid main(){gl_Position=vec4(0.0,0.0,0.0,1.0);}\n";
    static const char* fs = "#version 330 core\nout vec4 c;\nvoid main(){c=vec4(0.0,1.0,0.0,1.0);}\n";
    const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

void OverlaySquare(int width, int height) {
    (void)width;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(8, height - 24, 16, 16);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    if (s_dirty_program == 0) {
        s_dirty_program = DirtyProgram();
        glGenVertexArrays(1, &s_dirty_vao);
        glGenTextures(1, &s_dirty_texture);
        glBindTexture(GL_TEXTURE_2D, s_dirty_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &s_dirty_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s_dirty_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_dirty_texture, 0);
        glGenBuffers(1, &s_dirty_buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_dirty_buffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
        glGenSamplers(1, &s_dirty_sampler);
        glSamplerParameteri(s_dirty_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(s_dirty_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glScissor(0, 0, 1, 1);
    glViewport(3, 5, 7, 11);
    glUseProgram(s_dirty_program);
    glBindVertexArray(s_dirty_vao);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, s_dirty_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_dirty_texture);
    glBindSampler(0, s_dirty_sampler);
    glActiveTexture(GL_TEXTURE2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 5);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_dirty_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, s_dirty_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s_dirty_buffer);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, s_dirty_fbo);
}

// The host overlay's pictures as they reach the screen: written after the
// host's render callback drew an uploaded (no longer dirty) surface that
// differs in place or row from the last one written while it was open.
std::string s_dump_dir;
int s_dumps;
std::string s_last_dump;

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void DumpingRender(int width, int height) {
    Host_OverlayRenderGPU(width, height);
    // Each opening starts its pictures anew.
    if (!s_overlayState.lumo_open) s_last_dump.clear();
    if (!s_overlayState.lumo_open || s_overlayState.dirty || s_overlaySurface.pixels == nullptr) return;
    const std::string line = std::to_string(s_overlayLayout.x) + " " + std::to_string(s_overlayLayout.y) + " " +
                             std::to_string(s_overlaySurface.w) + " " + std::to_string(s_overlaySurface.h - 1) +
                             " " + std::to_string(s_overlayState.row) + "\n";
    if (line == s_last_dump) return;
    s_last_dump = line;
    const std::string base = s_dump_dir + "/overlay-" + std::to_string(s_dumps++);
    // The text file last, under its name only once complete: the test
    // waits for it.
    const size_t bytes = size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h - 1) * 4;
    if (!WriteFile(base + ".rgba", s_overlaySurface.pixels, bytes) ||
        !WriteFile(base + ".tmp", line.data(), line.size()) ||
        std::rename((base + ".tmp").c_str(), (base + ".txt").c_str()) != 0)
        std::fprintf(stderr, "window_probe: cannot write %s\n", base.c_str());
}

void InstallHostOverlay(const std::string& dir) {
    s_dump_dir = dir;
    s_prevOverlayInit = Lumo_OverlayInit_SDL3GPU(Host_OverlayInitGPU);
    s_prevOverlayRender = Lumo_OverlayRender_SDL3GPU(DumpingRender);
    s_prevOverlayDestroy = Lumo_OverlayDestroyCB(Host_OverlayDestroyGPU);
    Lumo_SetOverlayEventFilter_SDL3(Host_SettingsEvent);
}

bool FilterEscape(const SDL_Event* e) {
    return (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE;
}

bool FailFlush(const char* stage) { return std::strcmp(stage, "glFlush") == 0; }

void Answer(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool WriteCapture(const char* path, int* w, int* h) {
    unsigned char* rgb = Lumo_VideoAllocRenderedFrame(w, h);
    if (rgb == nullptr) return false;
    FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr;
    if (ok) {
        std::fprintf(f, "P6\n%d %d\n255\n", *w, *h);
        ok = std::fwrite(rgb, 3, size_t(*w) * *h, f) == size_t(*w) * *h;
        ok = std::fclose(f) == 0 && ok;
    }
    std::free(rgb);
    return ok;
}

// Reads whatever complete lines stdin has, without waiting.
class LineReader {
public:
    bool Next(std::string* line) {
        Fill();
        const size_t nl = buffer_.find('\n');
        if (nl == std::string::npos) return false;
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
    }

private:
    void Fill() {
        if (eof_) return;
        pollfd p{0, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            char chunk[512];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n <= 0) {
                eof_ = true;
                return;
            }
            buffer_.append(chunk, size_t(n));
        }
    }
    std::string buffer_;
    bool eof_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    const pid_t parent = getppid();

    PadInit(0);
    if (o.vsync_mode >= 0) Lumo_VideoSetVsyncMode(o.vsync_mode);
    Lumo_VideoSetInternalResolution(o.scale);
    if (o.aa) Lumo_VideoSetAntialiasing(1);
    if (o.overlay_square) Lumo_OverlayRender_SDL3GPU(OverlaySquare);
    if (o.filter_escape) Lumo_SetOverlayEventFilter_SDL3(FilterEscape);
    if (!o.host_overlay.empty()) InstallHostOverlay(o.host_overlay);
    debug_show_vram = o.vram_view;

    LoadPattern(o.pattern);
    if (o.cleared_band) {
        const RECT band{0, 0, 480, 16};
        Draw_ClearImage(&band, 0, 0, 0);
    }
    SetDisplay(o);
    if (sdl3_window == nullptr) {
        std::fprintf(stderr, "window_probe: no window (%s)\n", gpu_first_error);
        s_exit_status = 1;
        return 1;
    }
    // Tear-down at "quit" unloads the GL driver; what it still held must stay
    // nameable by the leak suppressions.
    testenv::PinLoadedLibraries();
    // The probe ends without the leak check at exit (the host may also end
    // it, with status 0, on Escape or a closed window): stopping the software
    // GL driver's threads for that check crashes now and then, and the probe
    // is only the tests' window, not what they measure for leaks.
    std::atexit([] {
        std::fflush(stdout);
        _exit(s_exit_status);
    });

    // Up to the ready line: the window shown (at the asked size), then three
    // frames that reached it.
    int presented = 0, presents = 0, waited = 0;
    bool resized = o.window_w <= 0;
    LineReader input;
    std::string line;
    int frames_left = 0;
    bool ready = false;
    for (;;) {
        if (getppid() != parent) {  // the test went away
            s_exit_status = 3;
            return 3;
        }
        if (o.fail_after >= 0 && presents == o.fail_after) Gpu_SetFaultHookForTest(FailFlush);
        // With the overlay leaving GL state dirty, the picture is uploaded
        // again every frame: the upload must not see the overlay's state.
        if (o.overlay_square && presents > 0 && o.pattern != "none") {
            const RECT all{0, 0, 480, 240};
            Draw_ClearImage(&all, 255, 0, 0);
            LoadPattern(o.pattern);
        }
        Lumo_VideoVSync(0);
        presents++;
        Lumo_PadsPoll();
        if (!ready) {
            const bool shown = (SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_SHOWN) != 0;
            if (shown && !resized) {
                SetWindowSizeInPixels(o.window_w, o.window_h);
                resized = true;
                presented = 0;
            }
            int dw = 0, dh = 0;
            SDL_GL_GetDrawableSize(sdl3_window, &dw, &dh);
            const bool sized = o.window_w <= 0 || (dw == o.window_w && dh == o.window_h) || ++waited > 300;
            if (shown && resized && sized && frame_presented) presented++;
            if (presented >= 3 || (gpu_failed && shown)) {
                SDL_SysWMinfo info;
                SDL_VERSION(&info.version);
                unsigned long id = 0;
                if (SDL_GetWindowWMInfo(sdl3_window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
                    id = static_cast<unsigned long>(info.info.x11.window);
                else
                    std::fprintf(stderr, "window_probe: no X window id (subsystem %d): %s\n", int(info.subsystem), SDL_GetError());
                Answer("ready " + std::to_string(id));
                ready = true;
            }
            continue;
        }
        if (frames_left > 0 && --frames_left == 0) Answer("done");
        if (frames_left > 0 || !input.Next(&line)) continue;

        if (line == "quit") return 0;
        if (line == "pad") {
            uint8_t frame[34] = {};
            Lumo_PadsGet(0, frame, 34);
            std::string hex = "pad0 ";
            char b[3];
            for (uint8_t v : frame) {
                std::snprintf(b, sizeof b, "%02x", v);
                hex += b;
            }
            Answer(hex);
        } else if (line == "fullscreen") {
            const bool on = (SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_FULLSCREEN) != 0;
            Answer(std::string("fullscreen ") + (on ? "1" : "0"));
        } else if (line.rfind("capture ", 0) == 0) {
            int w = 0, h = 0;
            if (!WriteCapture(line.c_str() + 8, &w, &h)) w = h = 0;
            Answer("captured " + std::to_string(w) + " " + std::to_string(h));
        } else if (line.rfind("mode ", 0) == 0) {
            DisplayMode mode{};
            mode.horizontal_resolution = unsigned(std::atoi(line.c_str() + 5)) & 3;
            Draw_SetDisplayMode(mode);
            int dw = 0, dh = 0;
            SDL_GL_GetDrawableSize(sdl3_window, &dw, &dh);
            Answer("mode " + std::to_string(dw) + " " + std::to_string(dh));
        } else if (line == "ask") {
            Answer("answer " + std::to_string(Host_ConfirmMovieSkip()));
        } else if (line.rfind("frames ", 0) == 0) {
            frames_left = std::atoi(line.c_str() + 7);
            if (frames_left <= 0) {
                frames_left = 0;
                Answer("done");
            }
        } else {
            Answer("unknown " + line);
        }
    }
}
