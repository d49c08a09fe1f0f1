// Drives the field camera for the differential test (camera_ref.py).
//
// Input: one command a line; every line is answered by one line of the
// camera's state. Commands:
//   view H r0 .. r8 tx ty tz W Hh   adds a view to the room's view table
//   room                            installs the table as the room's geometry
//                                   and starts the view as room start does:
//                                   the record restarted, view 0 selected
//   load i                          Render_LoadGeomState (i)
//   bounds minX maxX minY maxY      the view's scroll bounds
//   scroll x y frames mode          Render_SetScrollMode
//   point x y z frames mode         Render_UpdateScrollPosition (16.16 point)
//   focus h                         the height taken off a followed point
//   cut | off | on | end | release  script camera commands: flag 0x80; off
//                                   (0x40, 0x80 cleared); on (both set); end
//                                   (state and 0x40 cleared, 0x80 set);
//                                   release (state cleared, 0x80 set)
//   clamp x y | open | restore      Render_ClampCameraPosition, bounds opened
//                                   and put back
//   frame x y z read                one field frame: the scroll step, the
//                                   follow of the 16.16 point, the layer
//                                   scroller's clearing of 0x80, then (read
//                                   1) the renderer's sub-pixel read
//   read                            the sub-pixel read alone
// Answer: the command's results, then "|" and the record (flags, x, y, the
// screen offsets, the camera offset, start, target, elapsed, duration, the
// bounds, the view), then "|" and the exact track (doubles as their 64-bit
// patterns in hex). A frame's results are the two return codes and the
// sub-pixel answer when read (result, dx and dy as 32-bit patterns, camera
// x).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "render/background.h"
#include "render/camera.h"

namespace {

std::vector<CameraViewport> s_views;
std::vector<uint64_t> s_block;

void InstallRoom() {
    const size_t table = 64;
    const size_t bytes = table + s_views.size() * sizeof(CameraViewport);
    s_block.assign((bytes + 7) / 8, 0);
    auto* b = reinterpret_cast<uint8_t*>(s_block.data());
    GeomState h{};
    const uint32_t length = uint32_t(bytes);
    std::memcpy(h.pad00, &length, sizeof length);
    const uint16_t count = uint16_t(s_views.size());
    std::memcpy(h.pad08 + 2, &count, sizeof count);
    h.entry_offset_1C = int32_t(table);
    std::memcpy(b, &h, sizeof h);
    std::memcpy(b + table, s_views.data(), s_views.size() * sizeof(CameraViewport));
    g_GameState.geometry_state = b;
    Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
    Render_LoadGeomState(0);
}

uint64_t Bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

uint32_t Bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

void PutState(std::string* out) {
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    char text[512];
    std::snprintf(text, sizeof text, "| %d %d %d %u %u %d %d %u %u %u %u %u %u %d %d %d %d %u ", g_GeomScroll.flags,
                  c.x, c.y, c.screenOffsetX, c.screenOffsetY, c.cameraOffsetX, c.cameraOffsetY, c.startX, c.startY,
                  c.targetX, c.targetY, c.elapsed, c.duration, c.boundsMinX, c.boundsMaxX, c.boundsMinY,
                  c.boundsMaxY, c.groupSelect);
    *out += text;
    const CameraExactTrack e = Render_GetExactCameraForTest();
    std::snprintf(text, sizeof text, "| %016llx %016llx %016llx %016llx %d %d %d %d %u %u %u %u",
                  static_cast<unsigned long long>(Bits(e.offset_x)), static_cast<unsigned long long>(Bits(e.offset_y)),
                  static_cast<unsigned long long>(Bits(e.target_x)), static_cast<unsigned long long>(Bits(e.target_y)),
                  e.game_x, e.game_y, e.position_x, e.position_y, e.screen_x, e.screen_y, e.tracking, e.fresh);
    *out += text;
}

// The renderer's read of the sub-pixel shift.
void PutSubpixel(char* text, size_t size) {
    float dx = -9, dy = -9;
    int32_t camera_x = -9999;
    const int32_t shifted = Render_GetCameraSubpixel(&dx, &dy, &camera_x);
    std::snprintf(text, size, "%d %08x %08x %d", shifted, Bits(dx), Bits(dy), camera_x);
}

// Runs one command; false for one it does not know.
bool Run(const std::string& line, std::string* out) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    GeomScrollCoordinates& c = g_GeomScroll.position;
    int32_t& flags = g_GeomScroll.flags;
    char text[128] = "";
    if (command == "view") {
        CameraViewport v{};
        int32_t h, r[9], t[3], w, hh;
        in >> h;
        for (int32_t& value : r) in >> value;
        for (int32_t& value : t) in >> value;
        in >> w >> hh;
        v.prefix.gpu.geom_screen = uint16_t(h);
        for (int i = 0; i < 9; ++i) v.prefix.gpu.rotation[i] = uint16_t(r[i]);
        v.prefix.gpu.word14 = t[0];
        v.prefix.gpu.word18 = t[1];
        v.prefix.gpu.word1C = t[2];
        v.width = uint16_t(w);
        v.height = uint16_t(hh);
        s_views.push_back(v);
    } else if (command == "room") {
        InstallRoom();
    } else if (command == "load") {
        int32_t i;
        in >> i;
        std::snprintf(text, sizeof text, "%d", Render_LoadGeomState(i));
    } else if (command == "bounds") {
        int32_t b[4];
        for (int32_t& value : b) in >> value;
        c.boundsMinX = int16_t(b[0]);
        c.boundsMaxX = int16_t(b[1]);
        c.boundsMinY = int16_t(b[2]);
        c.boundsMaxY = int16_t(b[3]);
    } else if (command == "scroll") {
        int32_t x, y, frames, mode;
        in >> x >> y >> frames >> mode;
        std::snprintf(text, sizeof text, "%d", Render_SetScrollMode(x, y, frames, mode));
    } else if (command == "point") {
        int32_t p[3], frames, mode;
        in >> p[0] >> p[1] >> p[2] >> frames >> mode;
        std::snprintf(text, sizeof text, "%d", Render_UpdateScrollPosition(p, frames, mode));
    } else if (command == "focus") {
        int32_t h;
        in >> h;
        c.focusHeight = int16_t(h);
    } else if (command == "cut") {
        flags |= 0x80;
    } else if (command == "off") {
        flags &= ~0xC0;
    } else if (command == "on") {
        flags |= 0xC0;
    } else if (command == "end") {
        flags = (flags & ~0x47) | 0x80;
    } else if (command == "release") {
        flags = (flags & ~0x07) | 0x80;
    } else if (command == "clamp") {
        int32_t x, y;
        in >> x >> y;
        std::snprintf(text, sizeof text, "%d", Render_ClampCameraPosition(x, y));
    } else if (command == "open") {
        std::snprintf(text, sizeof text, "%d", Render_SaveAndOpenBounds());
    } else if (command == "restore") {
        std::snprintf(text, sizeof text, "%d", Render_RestoreBounds());
    } else if (command == "frame") {
        int32_t p[3], read;
        in >> p[0] >> p[1] >> p[2] >> read;
        const int32_t stepped = Render_StepCameraTransition();
        const int32_t followed = Render_SetViewport(p);
        flags &= ~0x80;
        std::snprintf(text, sizeof text, "%d %d", stepped, followed);
        if (read) {
            std::strcat(text, " ");
            PutSubpixel(text + std::strlen(text), sizeof text - std::strlen(text));
        }
    } else if (command == "read") {
        PutSubpixel(text, sizeof text);
    } else {
        return false;
    }
    if (in.fail()) return false;
    *out = text;
    *out += ' ';
    PutState(out);
    return true;
}

}  // namespace

// The runner exits right after its run; a leak scan would only cost time.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
    std::ios::sync_with_stdio(false);
    std::string line, answer;
    long number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (!Run(line, &answer)) {
            std::fprintf(stderr, "camera_run: line %ld is not a command: %s\n", number, line.c_str());
            return 2;
        }
        answer += '\n';
        std::fputs(answer.c_str(), stdout);
    }
    return 0;
}
