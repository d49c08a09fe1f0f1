// Draws title image nodes for the blend model check (title_blend_model.py),
// which compares the overlay with an independent model of both blenders.
//
// Argument: a title data file, laid into the load buffer at its start and
// checked as the loaded bytes. Standard input, one case after another:
//   "page X Y W H"                         the page's last-turn rectangle
//   "node KIND BLEND X Y HEIGHT INTENSITY PROGRESS"
//                                          BLEND p (plain) or r (rolled);
//                                          HEIGHT -1 keeps the image's
//   "draw"                                 one redraw of those nodes
// Each draw writes the overlay rectangle as four little-endian s16 and then
// its width x height x 3 overlay bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "menu_memcard/title_screen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: title_blend_run TITLE_DATA < cases\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty() || data.size() > kStrFileDirBytes) {
        std::fprintf(stderr, "title_blend_run: %s: no title data of at most %zu bytes\n", argv[1], kStrFileDirBytes);
        return 2;
    }
    std::memcpy(g_StrFileDirBuffer, data.data(), data.size());
    if (MenuCard_ValidateTitleData(data.size()) != 1) {
        std::fprintf(stderr, "title_blend_run: %s: the title data is not usable whole\n", argv[1]);
        return 2;
    }
    g_MemcardCurrentScreen = g_MemcardScreenBuffers[0];
    MenuCard_ResetImageNodes();
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "page") {
            int x, y, w, h;
            if (!(f >> x >> y >> w >> h)) break;
            g_MemcardCurrentScreen->dirty = RECT{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
        } else if (word == "node") {
            int kind, x, y, height, intensity, progress;
            std::string blend;
            if (!(f >> kind >> blend >> x >> y >> height >> intensity >> progress)) break;
            MemcardImageNode* n = MenuCard_CreateImageNode(kind);
            if (n == nullptr) {
                std::fprintf(stderr, "title_blend_run: line %d: no free node\n", number);
                return 2;
            }
            n->draw = nullptr;
            n->update = blend == "r" ? MenuCard_BlendRotatedImage : MenuCard_BlendImage;
            n->x = int16_t(x);
            n->y = int16_t(y);
            if (height >= 0) n->height = int16_t(height);
            n->intensity = intensity;
            n->targetY = progress;
        } else if (word == "draw") {
            MenuCard_FinishImageNodeFrame();
            MenuCard_RedrawImageNodes();
            const RECT r = g_MemcardCurrentScreen->overlay;
            const int16_t head[4] = {r.x, r.y, r.w, r.h};
            std::fwrite(head, sizeof head, 1, stdout);
            std::fwrite(g_MemcardCurrentScreen->overlayImage, 1, size_t(r.w) * size_t(r.h) * 3, stdout);
            MenuCard_ResetImageNodes();
        } else {
            break;
        }
    }
    if (!std::cin.eof()) {
        std::fprintf(stderr, "title_blend_run: line %d is not a case line: %s\n", number, line.c_str());
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
