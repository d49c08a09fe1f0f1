// The setup window: where settings and saves live, then which disc images to
// use. It runs before the game window exists, in a window of its own painted
// by the overlay painter, with its own event loop on the game thread.
#include "boot/host/host_setup.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/host/host_disc.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_storage.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "lumo/os.h"

// Asks where to keep the player's data and which disc images to use, and hands the accepted image
// paths back to the caller. Host_RunSetupWindow fills s_welcome through Welcome_Init, then loops:
// lay out and paint if dirty is set, present, wait briefly for one event. Welcome_HandleEvent
// turns keyboard, mouse and gamepad input into a few shared actions that edit s_welcome and set
// dirty. The loop runs until done, quit or a stop signal, and the storage move waits until after
// it, so quitting leaves the storage where it was.
WelcomeState s_welcome;

namespace {

constexpr float kDesignW = 640.0f;
// Used as the window's size when it is created, and as a stand-by pixel size when the window
// reports none.
constexpr int kWindowW = 760;
constexpr int kWindowH = 600;
// Painting and hit testing both work from this top and pitch, so the rows stay under the pointer
// if either value changes.
constexpr float kRowTop = 150.0f;
constexpr float kRowPitch = 46.0f;

constexpr Color kAccent{0.27f, 0.62f, 1.0f, 1.0f};
constexpr Color kWarning{1.0f, 0.45f, 0.42f, 1.0f};

// Stick travel that counts as a direction, and the band around the centre
// that lets the next push count again.
constexpr int kStickPush = 16000;
constexpr int kStickRest = 7999;

// Step 0 offers Portable, Standard and Quit; step 1 offers two discs, Continue and Back or Quit.
int Rows() { return s_welcome.step == 1 ? 4 : 3; }
// The panel grows with the step: 250 + 46 * 3 = 388 units for the first, 434 for the second.
float DesignH() { return 250.0f + kRowPitch * static_cast<float>(Rows()); }

Color WithAlpha(Color c, float a) { return Color{c.r, c.g, c.b, a}; }

void Move(int direction) {
    const int rows = Rows();
    // Adding `rows` keeps the left side from going negative, since % in C++ keeps the sign. From
    // row 0 upwards with three rows: (0 + 3 - 1) % 3 = 2, the last row.
    s_welcome.row = (s_welcome.row + rows + direction) % rows;
    s_welcome.note = nullptr;
    s_welcome.dirty = 1;
}

// Goes back one step, or quits where there is none: on step 0, and on step 1 when the storage
// location is fixed and step 0 was skipped.
void Back() {
    s_welcome.dirty = 1;
    s_welcome.note = nullptr;
    if (s_welcome.step == 1 && !s_welcome.fixed) {
        s_welcome.step = 0;
        // Returns the highlight to the storage choice made earlier, not to the top row.
        s_welcome.row = s_welcome.portable ? 0 : 1;
    } else {
        s_welcome.quit = 1;
    }
}

bool BothValid() { return s_welcome.disc_state[0] == 1 && s_welcome.disc_state[1] == 1; }

// Turns a held stick into a single move by remembering the last direction in s_welcome.stick. A
// reading of 20000 moves one row down, staying there does nothing, falling to 10000 still does not
// re-arm it, and 5000 does.
void StickMoved(int value) {
    int direction = 0;
    if (value > kStickPush) direction = 1;
    if (value < -kStickPush) direction = -1;
    if (value >= -kStickRest && value <= kStickRest) s_welcome.stick = 0;
    // A swing straight from one side to the other counts at once, without a reading in the rest
    // band.
    if (direction != 0 && direction != s_welcome.stick) {
        s_welcome.stick = direction;
        Move(direction);
    }
}

// A rule one pixel high, `w` design units wide.
void Rule(OverlaySurface* surface, float s, float x, float y, float w, Color colour) {
    const int row = static_cast<int>(y * s);
    const int from = static_cast<int>(x * s);
    const int to = static_cast<int>((x + w) * s);
    for (int px = from; px < to; ++px) BlendPixel(surface, px, row, colour, 1.0f);
}

struct Row {
    const char* label;
    const char* value;  // or null
    Color value_colour;
};

// The value of disc row `slot`; `name` receives a shortened file name.
Row DiscRow(int slot, char* name, size_t size) {
    Row row{slot == 0 ? "Disc 1" : "Disc 2", nullptr, kMuted};
    switch (s_welcome.disc_state[slot]) {
    case 1:
        // The row points into the caller's buffer, so `name` has to outlive the drawing of the
        // row.
        Welcome_ShownName(s_welcome.disc[slot], name, size);
        row.value = name;
        row.value_colour = kAccent;
        break;
    case -1:
        row.value = slot == 0 ? "Not the USA Disc 1" : "Not the USA Disc 2";
        row.value_colour = kWarning;
        break;
    // No image chosen yet. Disc 2 says it can wait because Welcome_Accept requires Disc 1 alone.
    default: row.value = slot == 0 ? "Not set" : "Not set (can wait)"; break;
    }
    return row;
}

// The two help lines of the highlighted row.
void HelpLines(const char** first, const char** second) {
    const WelcomeState& w = s_welcome;
    *second = "";
    if (w.step == 0) {
        switch (w.row) {
        // The promise to copy current files appears only when setup runs again from standard
        // storage. A first launch or an already portable copy gets the other text.
        case 0:
            *first = "Settings, saves, mods and HD backgrounds go in a userdata folder";
            *second = w.full || w.was_portable ? "beside the game. Copy the whole folder to play on another PC."
                                               : "beside the game; your current ones are copied there.";
            break;
        case 1:
            *first = "Settings, saves, mods and HD backgrounds go in your user profile,";
            *second = w.was_portable ? "copied from userdata, which is kept as userdata-old."
                                     : "shared by every copy of the game on this PC.";
            break;
        default: *first = "Close without changing anything."; break;
        }
        return;
    }
    switch (w.row) {
    case 0:
    case 1:
        *first = "Choose the Vorlane Nyra (USA) CUE or BIN image for this disc.";
        *second = w.portable ? "Keep it inside the game folder so the portable copy finds it."
                             : "Picking the other disc by mistake puts it in its own slot.";
        break;
    case 2:
        *first = "Next: graphics, controls, audio and the Mods menu, then Start game.";
        *second = "Disc 2 can wait; the game asks for it when the story needs it.";
        break;
    default:
        *first = w.fixed ? "Close without starting the game." : "Back to where settings and saves are kept.";
        break;
    }
}

// The gamepads the window opened, closed with it.
std::vector<SDL_GameController*>* s_pads;

// `index` is a device index, not an instance id. Outside the setup loop s_pads is null and the
// call does nothing.
void OpenPad(int index) {
    if (!s_pads || !SDL_IsGameController(index)) return;
    // SDL counts opens, so a pad opened both at the start and by its "added" event is listed twice
    // and later closed twice, which balances.
    if (SDL_GameController* pad = SDL_GameControllerOpen(index)) s_pads->push_back(pad);
}

}  // namespace

// Resets the window's whole state, so it must run before anything reads s_welcome. `saved` may be
// null; otherwise it holds two paths, with an empty one for a disc not chosen yet.
void Welcome_Init(int first_launch, const char (*saved)[kHostPathMax]) {
    std::memset(&s_welcome, 0, sizeof s_welcome);
    WelcomeState& w = s_welcome;
    w.full = first_launch ? 1 : 0;
    w.was_portable = Welcome_PortableActive();
    const char* home = std::getenv("VN_CONFIG_HOME");
    // A non-empty VN_CONFIG_HOME settles where files live, unless the portable folder is already
    // in use.
    w.fixed = home && *home && !w.was_portable;
    // With the location fixed, the window opens directly on the disc step.
    w.step = w.fixed;
    // Portable is preselected on a first launch; a later run starts from the storage in use.
    w.portable = w.was_portable || w.full;
    w.row = w.fixed || w.portable ? 0 : 1;
    w.dirty = 1;
    if (!saved) return;
    for (int slot = 0; slot < 2; ++slot) {
        if (!saved[slot][0]) continue;
        std::snprintf(w.disc[slot], sizeof w.disc[slot], "%s", saved[slot]);
        // A saved path counts as chosen without opening the image here.
        w.disc_state[slot] = 1;
    }
}

void Welcome_Layout(int w, int h, OverlayLayout* out) {
    const float design_h = DesignH();
    // The panel may fill 94% of the window either way, and the tighter side decides. For 760 by
    // 600 on step 0 the height allows 1.45 and the width 1.12, so 1.12 is taken.
    float s = std::fmin(static_cast<float>(h) * 0.94f / design_h, static_cast<float>(w) * 0.94f / kDesignW);
    s = std::fmax(std::fmin(s, 2.5f), 0.5f);
    // Rounds down to steps of one eighth, so 1.12 becomes 1.0. Both limits above are multiples of
    // an eighth, so the result stays between 0.5 and 2.5.
    s = std::floor(s * 8.0f) / 8.0f;
    out->scale = s;
    out->w = static_cast<int>(std::ceil(kDesignW * s));
    out->h = static_cast<int>(std::ceil(design_h * s));
    // Centres the panel. In a window smaller than the panel at scale 0.5 this goes negative and
    // the edges are cut off evenly.
    out->x = (w - out->w) / 2;
    out->y = (h - out->h) / 2;
}

// Acts on the highlighted row, so callers must set w.row first. Storage choices are only noted
// here; Host_RunSetupWindow carries them out after the window has closed.
void Welcome_Accept() {
    WelcomeState& w = s_welcome;
    w.dirty = 1;
    w.note = nullptr;
    if (w.step == 0) {
        if (w.row == 2) {
            w.quit = 1;
            return;
        }
        w.portable = w.row == 0;
        w.step = 1;
        w.row = 0;
        return;
    }
    switch (w.row) {
    case 0:
        Welcome_ChooseDisc(0);
        // Moves the highlight to what is still needed: Continue once both discs are valid, the
        // Disc 2 row once Disc 1 is. If Disc 1 is still not valid, the highlight stays for another
        // try.
        if (BothValid()) {
            w.row = 2;
        } else if (w.disc_state[0] == 1) {
            w.row = 1;
        }
        break;
    case 1:
        Welcome_ChooseDisc(1);
        if (BothValid()) w.row = 2;
        break;
    case 2:
        if (w.disc_state[0] != 1) {
            w.note = "Choose the Disc 1 image first.";
        } else {
            w.done = 1;
        }
        break;
    default:
        if (w.fixed) {
            w.quit = 1;
        } else {
            Back();
        }
        break;
    }
}

// Files the picked image by what it contains, not by the row it was picked from. An image that is
// neither disc marks the row's own slot as wrong.
void Welcome_ChooseDisc(int slot) {
    WelcomeState& w = s_welcome;
    w.note = nullptr;
    char path[kHostPathMax];
    // Any result but 1 leaves both slots as they were. The picker counts discs from 1, hence slot
    // + 1.
    if (Host_SelectImage(static_cast<unsigned>(slot + 1), path) != 1) return;
    uint32_t identity = 0;
    {
        VnDisc image;
        // The reader refuses what is not a regular file; an image it cannot
        // open is simply not that disc.
        if (vn_disc_open(&image, path) && Asset_ValidateVnImage(&image, &identity) != 0) identity = 0;
        vn_disc_close(&image);
    }
    if (identity == 1 || identity == 2) {
        // A Disc 2 image picked on the Disc 1 row has identity 2, so it is stored at index 1; the
        // Disc 1 slot keeps what it had and the note tells the player.
        const int is = static_cast<int>(identity) - 1;
        std::memcpy(w.disc[is], path, std::strlen(path) + 1);
        w.disc_state[is] = 1;
        if (is != slot) {
            w.note = is == 1 ? "That image is Disc 2, so it went in the Disc 2 slot."
                             : "That image is Disc 1, so it went in the Disc 1 slot.";
        }
        return;
    }
    // The wrong image replaces an earlier valid choice in this slot. State -1 keeps its path from
    // being returned to the caller.
    std::memcpy(w.disc[slot], path, std::strlen(path) + 1);
    w.disc_state[slot] = -1;
}

// Maps a point to a row of the current step, or -1 outside the rows. It relies on the layout from
// the last repaint.
int Welcome_HitRowAt(float density, float x, float y) {
    const OverlayLayout& l = s_welcome.layout;
    // Mouse positions come in window units while the layout is in pixels. A density of 0 means the
    // point is used as it is.
    if (density > 0.0f) {
        x *= density;
        y *= density;
    }
    // Before the first layout the scale is 0, and dividing by it must be avoided. Written this way
    // the test also rejects NaN.
    if (!(l.scale > 0.0f)) return -1;
    const float dx = (x - static_cast<float>(l.x)) / l.scale;
    const float dy = (y - static_cast<float>(l.y)) / l.scale;
    // The same horizontal span as the highlight, 16 to 624 units. Excluding points above the first
    // row also keeps the row number below from being negative.
    if (dx < 16.0f || dx >= 624.0f || dy < kRowTop) return -1;
    // A point at 200 units gives (200 - 150) / 46 = 1.08, so row 1.
    const int row = static_cast<int>(std::floor((dy - kRowTop) / kRowPitch));
    return row < Rows() ? row : -1;
}

int Welcome_HitRow(SDL_Window* window, float x, float y) {
    float density = 0.0f;
    if (window) {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowSizeInPixels(window, &pw, &ph);
        // The width ratio serves both axes. On a high-density display it may be 2, so a click at
        // 100 becomes pixel 200.
        if (w > 0) density = static_cast<float>(pw) / static_cast<float>(w);
    }
    return Welcome_HitRowAt(density, x, y);
}

// Returns a pointer into `path`, not a copy, and accepts both kinds of separator. A path that ends
// in a separator gives an empty name.
const char* Welcome_FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void Welcome_ShownName(const char* path, char* out, size_t size) {
    const char* name = Welcome_FileName(path);
    const size_t length = std::strlen(name);
    // Long names keep their end, where the extension is: 37 or more characters become "..." and
    // the last 33, 36 in all. The 48-byte buffers in Welcome_Paint hold that with its terminator.
    if (length >= 37) {
        std::snprintf(out, size, "...%s", name + length - 33);
    } else {
        std::snprintf(out, size, "%s", name);
    }
}

void Welcome_Paint(float s) {
    OverlaySurface* surface = &s_overlaySurface;
    if (!surface->pixels) return;
    const WelcomeState& w = s_welcome;
    // Starts from a transparent surface, since the shapes below are blended onto it.
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h) * 4);
    const Painter painter{surface, nullptr, s};
    PaintFrame(&painter, kDesignW, DesignH());
    const bool discs = w.step == 1;

    DrawText(surface, 32 * s, 40 * s, 26 * s, discs ? "Disc images" : "Welcome to Vorlane Nyra", kText, ALIGN_LEFT);
    const char* tag = w.fixed ? "SETUP" : discs ? "STEP 2 OF 3" : "STEP 1 OF 3";
    DrawText(surface, 608 * s, 38 * s, 14 * s, tag, kMuted, ALIGN_RIGHT);
    const Color intro = WithAlpha(kText, 0.82f);
    if (discs) {
        DrawText(surface, 32 * s, 84 * s, 16 * s, "Point the game at your Vorlane Nyra (USA) disc images.", intro,
                 ALIGN_LEFT);
        DrawText(surface, 32 * s, 108 * s, 16 * s, "CUE or BIN files, as dumped from your own discs.", intro,
                 ALIGN_LEFT);
    } else {
        DrawText(surface, 32 * s, 84 * s, 16 * s,
                 w.full ? "A short setup before the first start. Where should the game keep"
                        : "Setting up again. Where should the game keep",
                 intro, ALIGN_LEFT);
        DrawText(surface, 32 * s, 108 * s, 16 * s, "your settings, saves and mods?", intro, ALIGN_LEFT);
    }
    const Color line = WithAlpha(kText, 0.10f);
    Rule(surface, s, 32, 138, 576, line);

    char names[2][48];
    for (int i = 0; i < Rows(); ++i) {
        Row row{};
        if (!discs) {
            static const char* const kLabels[] = {"Portable", "Standard", "Quit"};
            static const char* const kValues[] = {"Next to the game", "In your user folder", nullptr};
            // Marks the storage choice in effect: row 0 when portable, row 1 when not. Quit has no
            // value, so its colour is not used.
            row = Row{kLabels[i], kValues[i], (i == 0) == (w.portable != 0) ? kAccent : kMuted};
        } else if (i < 2) {
            row = DiscRow(i, names[i], sizeof names[i]);
        } else {
            row = Row{i == 2 ? "Continue to settings" : w.fixed ? "Quit" : "Back", nullptr, kMuted};
        }
        const float top = kRowTop + kRowPitch * static_cast<float>(i);
        const bool lit = i == w.row;
        if (lit) {
            FillRoundRect(surface, 16 * s, (top + 3) * s, 608 * s, 40 * s, 9 * s, WithAlpha(kAccent, 0.16f));
            FillRoundRect(surface, 20 * s, (top + 13) * s, 3 * s, 20 * s, 1.5f * s, kAccent);
        }
        DrawText(surface, 32 * s, (top + 29) * s, 17 * s, row.label, WithAlpha(kText, lit ? 1.0f : 0.82f),
                 ALIGN_LEFT);
        if (row.value) DrawText(surface, 608 * s, (top + 29) * s, 15 * s, row.value, row.value_colour, ALIGN_RIGHT);
    }

    // The bottom of the last row, 150 + 46 * 4 = 334 or 150 + 46 * 3 = 288. These must follow any
    // change to the row top, pitch or count.
    const float y0 = discs ? 334.0f : 288.0f;
    Rule(surface, s, 32, y0 + 6, 576, line);
    const char* first = nullptr;
    const char* second = nullptr;
    HelpLines(&first, &second);
    // A note takes the place of both help lines until the next move or action clears it.
    if (w.note) {
        first = w.note;
        second = "";
    }
    DrawText(surface, 32 * s, (y0 + 32) * s, 14 * s, first, w.note ? kWarning : kMuted, ALIGN_LEFT);
    DrawText(surface, 32 * s, (y0 + 52) * s, 14 * s, second, kMuted, ALIGN_LEFT);
    DrawText(surface, 32 * s, (y0 + 82) * s, 13 * s, "Up/Down select   Enter / South choose   Esc / East back",
             WithAlpha(kMuted, 0.70f), ALIGN_LEFT);
    OverlayMarkSolidTexel(surface);
}

void Welcome_HandleEvent(const SDL_Event* event, SDL_Window* window) {
    WelcomeState& w = s_welcome;
    switch (event->type) {
    case SDL_QUIT: w.quit = 1; break;
    case SDL_WINDOWEVENT:
        switch (event->window.event) {
        case SDL_WINDOWEVENT_CLOSE: w.quit = 1; break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        // A new size needs a new layout as well as a repaint, and dirty brings both.
        case SDL_WINDOWEVENT_SIZE_CHANGED: w.dirty = 1; break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        switch (event->key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            // Auto-repeat is ignored for choosing and going back, so a held key cannot run through
            // several steps. The arrow keys do accept it.
            if (!event->key.repeat) Welcome_Accept();
            break;
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
            if (!event->key.repeat) Back();
            break;
        case SDLK_DOWN: Move(1); break;
        case SDLK_UP: Move(-1); break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION: {
        const int row = Welcome_HitRow(window, static_cast<float>(event->motion.x), static_cast<float>(event->motion.y));
        // Acts only when the pointer enters another row, so small movements neither clear the note
        // nor force a repaint.
        if (row >= 0 && row != w.row) {
            w.row = row;
            w.note = nullptr;
            w.dirty = 1;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button == SDL_BUTTON_LEFT) {
            const int row =
                Welcome_HitRow(window, static_cast<float>(event->button.x), static_cast<float>(event->button.y));
            if (row >= 0) {
                // Set first because Welcome_Accept works on the highlighted row, and a click may
                // arrive without a motion event before it.
                w.row = row;
                Welcome_Accept();
            }
        } else if (event->button.button == SDL_BUTTON_RIGHT) {
            Back();
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START: Welcome_Accept(); break;
        case SDL_CONTROLLER_BUTTON_B: Back(); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: Move(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: Move(1); break;
        default: break;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        // SDL's vertical axis is positive downwards, which matches Move's positive direction.
        if (event->caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) StickMoved(event->caxis.value);
        break;
    case SDL_CONTROLLERDEVICEADDED: OpenPad(event->cdevice.which); break;
    default: break;
    }
}

// `discs` must have room for two paths and is written only when HOST_SETUP_DISCS is returned.
// Startup failures return HOST_SETUP_CLOSED after undoing what had been set up.
HostSetupResult Host_RunSetupWindow(int first_launch, const char (*saved)[kHostPathMax],
                                    char (*discs)[kHostPathMax]) {
    Welcome_Init(first_launch, saved);
    constexpr Uint32 kSystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    if (SDL_InitSubSystem(kSystems) != 0) {
        std::fprintf(stderr, "Setup window: %s\n", SDL_GetError());
        return HOST_SETUP_CLOSED;
    }
    SDL_Window* window = SDL_CreateWindow("Vorlane Nyra - Setup", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWindowW, kWindowH, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "Setup window: %s\n", SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(kSystems);
        return HOST_SETUP_CLOSED;
    }
    std::vector<SDL_GameController*> pads;
    // Points at a local vector, so it has to be cleared again before this function returns.
    s_pads = &pads;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenPad(i);

    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    // A stop signal closes the window like a quit, then ends the run.
    while (!s_welcome.done && !s_welcome.quit && Lumo_OsStopSignal() == 0) {
        int painted = 0;
        if (s_welcome.dirty) {
            // Cleared before painting, so a change made by the event handled later in this pass
            // brings a new repaint.
            s_welcome.dirty = 0;
            int w = 0, h = 0;
            SDL_GetWindowSizeInPixels(window, &w, &h);
            // Falls back to the created size when the window reports no pixels, which keeps the
            // layout from working with zero.
            if (w <= 0 || h <= 0) {
                w = kWindowW;
                h = kWindowH;
            }
            Welcome_Layout(w, h, &s_welcome.layout);
            if (OverlayFontReady() && OverlaySurfaceResize(s_welcome.layout.w, s_welcome.layout.h)) {
                Welcome_Paint(s_welcome.layout.scale);
                painted = 1;
            }
        }
        Host_PresentOverlaySurface(renderer, window, &s_welcome.layout, painted, &texture, &texture_w, &texture_h);
        SDL_Event event;
        // Waits at most 100 ms, so the loop looks at the stop signal about ten times a second even
        // without input.
        if (SDL_WaitEventTimeout(&event, 100)) Welcome_HandleEvent(&event, window);
    }

    // The texture belongs to the renderer and the renderer to the window, so they are destroyed in
    // that order.
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    for (SDL_GameController* pad : pads) SDL_GameControllerClose(pad);
    s_pads = nullptr;
    // Pumping first brings waiting system events into the queue; the flush then drops them, so the
    // key press that closed this window does not reach the game. Pumping needs video, so it comes
    // before the subsystems are shut down.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(kSystems);

    // A stop signal ends the loop with quit still 0, so this has to come before the choices below
    // are acted on.
    Lumo_OsStopPoint();
    if (s_welcome.quit) return HOST_SETUP_QUIT;
    // Moves the storage only if the choice differs from the one in use. The test for `fixed`
    // matters on a first launch with VN_CONFIG_HOME set: portable is preselected to 1 there
    // although the player was never asked.
    if (!s_welcome.fixed && s_welcome.portable != s_welcome.was_portable) Host_MoveStorage(s_welcome.portable);
    for (int slot = 0; slot < 2; ++slot) {
        const bool chosen = s_welcome.disc_state[slot] == 1;
        // A slot that is unset or holds the wrong image comes back as an empty string. Disc 1 is
        // filled in here, because Welcome_Accept sets done only once it is valid.
        std::snprintf(discs[slot], kHostPathMax, "%s", chosen ? s_welcome.disc[slot] : "");
    }
    return HOST_SETUP_DISCS;
}
