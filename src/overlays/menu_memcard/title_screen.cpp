// The title scene: two 24-bit pages of its own, the logo once a run, the
// intro movie in attract mode, the title picture with its image nodes, the
// list of choices and the card dialog in load mode over a dimmed picture.
#define LUMO_LOG_FILE "src/overlays/menu_memcard/title_screen"

#include "menu_memcard/title_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "lumo/log.h"
#include "memcard/memcard.h"
#include "menu/draw_frame.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "menu_memcard/video_playback.h"
#include "platform/render/hd_title.h"
#include "platform/render/video_settings.h"
#include "save/save.h"
#include "time/game_time.h"

MemcardScreenBuffer g_MemcardScreenStorage[2];
MemcardScreenBuffer* g_MemcardScreenBuffers[2] = {&g_MemcardScreenStorage[0], &g_MemcardScreenStorage[1]};
MemcardScreenBuffer* g_MemcardCurrentScreen = &g_MemcardScreenStorage[0];
int32_t g_MemcardScreenPage;

int32_t g_MemcardScreenTimer;
uint32_t g_MemcardPrevPad;
int32_t g_LogoFadePlayed;
DISPENV g_MemcardListSavedDispEnv[2];
DRAWENV g_MemcardListSavedDrawEnv[2];
uint8_t title_reference[kTitleReferenceBytes];
int32_t title_reference_valid;

static_assert(sizeof title_reference == 195840);
static_assert(sizeof(MemcardScreenBuffer::overlayImage) == 81920);
static_assert(sizeof(MemcardScreenBuffer::presentImage) == 130568);
static_assert(size_t(kTitlePictureWidth) * kTitlePictureHeight * 2 <= kMemcardPresentImageBytes);

namespace {

// Console-layout pad bits the list reacts to.
constexpr uint32_t kPadStart = kMenuPadStart;
constexpr uint32_t kPadCircle = kMenuPadConfirm;
constexpr uint32_t kPadUp = kMenuPadUp;
constexpr uint32_t kPadDown = kMenuPadDown;

constexpr int32_t kIdleTimeout = 1000;
constexpr int32_t kConfirmed = 1001;
constexpr int32_t kChosenScreenY = 8;

// List rows by the cursor's y.
constexpr int32_t kRowEx = 140;
constexpr int32_t kRowNewGame = 160;
constexpr int32_t kRowContinue = 180;
constexpr int32_t kListEndNoCard = 180;
constexpr int32_t kListEndCard = 200;
constexpr int32_t kExRowUnrolled = 84;

constexpr int32_t kLogoFrames = 480;
constexpr int32_t kPageHeight = 240;
constexpr int32_t kPageWidth = 320;
// A 24-bit row of the picture in 16-bit video-memory units.
constexpr int16_t kPictureUnits = kTitlePictureWidth * 3 / 2;

// Video memory the title's pages overwrite (the menu's and the field's
// textures beside the first page) is parked here while the title runs.
constexpr RECT kParkedArea{320, 0, 160, 256};
constexpr int32_t kParkX = 704;

MenuCardBackdropSetter s_backdrop = Lumo_VideoSetRgb24Backdrop;

int SetBackdrop(const char* path, const unsigned char* reference, int width, int height, int top, int bottom) {
    return s_backdrop(path, reference, width, height, top, bottom);
}

// The first active node of `kind`, or null.
MemcardImageNode* FindNode(int32_t kind) {
    for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next) {
        if (n->kind == kind) return n;
    }
    return nullptr;
}

bool AnyCard() { return MemCard_IsPortPresent(0) != 0 || MemCard_IsPortPresent(1) != 0; }

void SelectPage(int32_t page) {
    g_MemcardScreenPage = page & 1;
    g_MemcardCurrentScreen = g_MemcardScreenBuffers[g_MemcardScreenPage];
}

void SwitchPage() {
    SelectPage(g_MemcardScreenPage ^ 1);
    ClearOTagR(g_MemcardCurrentScreen->ordering, kMemcardOrderingTags);
}

// Page 0 draws at (0, 0) and is shown from (0, 240); page 1 the other way.
void SetUpScreenBuffers() {
    for (int32_t page = 0; page < 2; ++page) {
        MemcardScreenBuffer& b = *g_MemcardScreenBuffers[page];
        SetDefDrawEnv(&b.draw, 0, page * kPageHeight, kPageWidth, kPageHeight);
        SetDefDispEnv(&b.disp, 0, page == 0 ? kPageHeight : 0, kPageWidth, kPageHeight);
        b.disp.isrgb24 = 1;
        b.overlay = RECT{0, 0, 0, 0};
        b.dirty = RECT{0, 0, 0, 0};
    }
}

void ClearArea(int16_t x, int16_t y, int16_t w, int16_t h) {
    RECT area{x, y, w, h};
    ClearImage(&area, 0, 0, 0);
}

// The overlay rectangle (24-bit pixels) into the page's shown area.
void UploadOverlay() {
    MemcardScreenBuffer& b = *g_MemcardCurrentScreen;
    if (b.overlay.w <= 0 || b.overlay.h <= 0) return;
    RECT area{int16_t(b.overlay.x * 3 / 2), int16_t(b.overlay.y + (g_MemcardScreenPage == 0 ? kPageHeight : 0)),
              int16_t(b.overlay.w * 3 / 2), b.overlay.h};
    LoadImage(&area, reinterpret_cast<const uint16_t*>(b.overlayImage));
}

void ShowPage() { PutDispEnv(&g_MemcardCurrentScreen->disp); }

void Park(bool away) {
    if (away) {
        RECT area = kParkedArea;
        MoveImage(&area, kParkX, kParkedArea.y);
    } else {
        RECT area{int16_t(kParkX), kParkedArea.y, kParkedArea.w, kParkedArea.h};
        MoveImage(&area, kParkedArea.x, kParkedArea.y);
    }
}

// ---- Title data checks ----------------------------------------------------------

int32_t ImageOffset(int32_t index) {
    int32_t offset;
    std::memcpy(&offset, g_StrFileDirBuffer + kTitleDataBase + kTitleImageOffsets + size_t(index) * 4, 4);
    return offset;
}

// Why image `index` of the `loaded` bytes cannot be used, for the warning.
std::string ImageProblem(int32_t index, size_t loaded) {
    char text[160];
    const size_t table_end = kTitleDataBase + kTitleImageOffsets + kTitleImageCount * 4;
    if (g_StrFileDirBuffer == nullptr || loaded < table_end) {
        std::snprintf(text, sizeof text, "the image table ends past the %zu bytes loaded", loaded);
        return text;
    }
    const int32_t offset = ImageOffset(index);
    const size_t header = index == 8 ? 8 : sizeof(MemcardImage);
    if (offset < 0 || kTitleDataBase + size_t(offset) + header > loaded) {
        std::snprintf(text, sizeof text, "its offset %d is outside the %zu bytes loaded", offset, loaded);
        return text;
    }
    if (index == 8) return "its palette or pixel block does not lie inside the bytes loaded";
    // The image may lie on any byte: its size is read as bytes.
    const uint8_t* image = g_StrFileDirBuffer + kTitleDataBase + size_t(offset);
    int16_t width, height;
    std::memcpy(&width, image + offsetof(MemcardImage, width), 2);
    std::memcpy(&height, image + offsetof(MemcardImage, height), 2);
    std::snprintf(text, sizeof text,
                  "its size (%d x %d units) is not %d x %d or its pixels at offset %d run past the %zu bytes loaded",
                  width, height, int(kPictureUnits), kTitlePictureHeight, offset, loaded);
    return text;
}

// Checks the title data the title range filled; an unusable picture or logo
// is named once, and the title runs without it.
void CheckTitleData() {
    size_t loaded = 0;
    uint32_t sector = 0, count = 0;
    if (g_StrFileDirBuffer != nullptr && CdRom_ImageRange(70, 71, &sector, &count))
        loaded = std::min(size_t(count) * 2048, kStrFileDirBytes);
    MenuCard_ValidateTitleData(loaded);
    if (MenuCard_TitleImage(0) == nullptr)
        LUMO_LOGW("Title picture (image 0 of the title data, disc image range 70) cannot be used: %s; the title is "
                  "shown without it",
                  ImageProblem(0, loaded).c_str());
    if (MenuCard_TitleImage(8) == nullptr)
        LUMO_LOGW("Title logo (image 8 of the title data, disc image range 70) cannot be used: %s; the logo is "
                  "skipped",
                  ImageProblem(8, loaded).c_str());
}

// ---- Logo --------------------------------------------------------------------

// One page's logo: each sprite preceded by its texture page.
struct LogoPrims {
    DR_TPAGE page0;
    SPRT wide;
    DR_TPAGE page1;
    SPRT narrow;
};
static_assert(sizeof(LogoPrims) <= kMemcardPacketBytes);

LogoPrims* PagePrims(int32_t page) {
    return reinterpret_cast<LogoPrims*>(g_MemcardScreenBuffers[page]->packets);
}

int32_t LogoGrey(int32_t frame) {
    if (frame < 32) return 4 * frame;
    if (frame < 392) return 128;
    if (frame < 424) return ((-4 * frame - 96) % 256 + 256) % 256;
    return 0;
}

// A TIM block: its length word, its rectangle, then its pixels.
const uint8_t* UploadTimBlock(const uint8_t* block) {
    uint32_t length;
    RECT area;
    std::memcpy(&length, block, 4);
    std::memcpy(&area, block + 4, sizeof area);
    LoadImage(&area, reinterpret_cast<const uint16_t*>(block + 12));
    return block + length;
}

void BuildLogoPrims(int32_t mode) {
    const int tp = std::clamp(mode, 0, 2);
    for (int32_t page = 0; page < 2; ++page) {
        LogoPrims* p = PagePrims(page);
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        SetDrawTPage(&p->page0, 0, 0, GetTPage(tp, 0, 512, 256));
        SetDrawTPage(&p->page1, 0, 0, GetTPage(tp, 0, 576, 256));
        for (SPRT* s : {&p->wide, &p->narrow}) {
            SetSprt(s);
            s->clut = GetClut(0, 480);
            s->u0 = s->v0 = 0;
        }
        p->wide.x0 = 32;
        p->wide.y0 = 88;
        p->wide.w = 256;
        p->wide.h = 64;
        p->narrow.x0 = 284;
        p->narrow.y0 = 80;
        p->narrow.w = 8;
        p->narrow.h = 80;
    }
}

void DrawLogo(int32_t grey) {
    MemcardScreenBuffer& b = *g_MemcardCurrentScreen;
    LogoPrims* p = PagePrims(g_MemcardScreenPage);
    for (SPRT* s : {&p->wide, &p->narrow}) s->r0 = s->g0 = s->b0 = uint8_t(grey);
    // Linked last to first: each page primitive ends up before its sprite.
    AddPrim(b.ordering, &p->narrow);
    AddPrim(b.ordering, &p->page1);
    AddPrim(b.ordering, &p->wide);
    AddPrim(b.ordering, &p->page0);
    PutDrawEnv(&b.draw);
    DrawOTag(b.ordering + (kMemcardOrderingTags - 1));
}

// ---- Card dialog ------------------------------------------------------------------

// The title picture at a quarter of its brightness, as 15-bit pixels.
void BuildDimmedPicture(uint8_t* out) {
    const size_t pixels = size_t(kTitlePictureWidth) * kTitlePictureHeight;
    const MemcardImage* image = MenuCard_TitleImage(0);
    if (image == nullptr) {
        std::memset(out, 0, pixels * 2);
        return;
    }
    const uint8_t* rgb = MemcardImage_Pixels(image);
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t pixel = uint16_t(((rgb[3 * i] >> 3) | (rgb[3 * i + 1] >> 3) << 5 | (rgb[3 * i + 2] >> 3) << 10) >>
                                        2 & 0x1CE7);
        std::memcpy(out + 2 * i, &pixel, 2);
    }
}

// The load dialog over the dimmed picture: the menu's result (2 a game was
// loaded, -1 cancelled).
int32_t RunLoadDialog(int32_t choice) {
    MemcardScreenBuffer& second = *g_MemcardScreenBuffers[1];
    BuildDimmedPicture(second.presentImage);
    Draw_SetPresentImage(reinterpret_cast<const uint16_t*>(second.presentImage));
    SetDispMask(1);
    Menu_OpenMemCardSelectDialog(0);
    Save_SetTitleStyleFlag(choice == kRowEx ? 1 : 0);
    // A dialog the menu framework refused leaves no list to take input, and
    // waiting for its result would never end: it counts as cancelled.
    const MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    int32_t result = current != nullptr && current->selected_base == SAVE_PANEL_PORT_DIALOG ? 0 : -1;
    if (result < 0) MenuWidget_NavScrollTo(SAVE_PANEL_PORT_DIALOG);
    while (result == 0) {
        Field_HandleStateTransition();
        result = Menu_RunFrameWithArg(nullptr);
    }
    if (result == 2 && choice == kRowEx) GameTime_InitCounter2();
    SetDispMask(0);
    Draw_SetPresentImage(nullptr);
    ClearArea(0, 0, kPageWidth, 2 * kPageHeight);
    return result;
}

void FadeOutOnCardLoss(MemcardImageNode* list_end, MemcardImageNode* cursor, MemcardImageNode* card_row) {
    if (list_end->y > kListEndNoCard) {
        list_end->y = int16_t(list_end->y - 1);
        if (cursor != nullptr && cursor->y > list_end->y) cursor->y = list_end->y;
        if (card_row != nullptr) card_row->targetY = -16;
        g_MemcardScreenTimer = 0;
    }
}

}  // namespace

MenuCardBackdropSetter MenuCard_SetBackdropSetterForTest(MenuCardBackdropSetter setter) {
    const MenuCardBackdropSetter previous = s_backdrop;
    s_backdrop = setter != nullptr ? setter : Lumo_VideoSetRgb24Backdrop;
    return previous;
}

void MenuCard_RefreshHdBackground() {
    if (!title_reference_valid) return;
    const char* folder = std::getenv("VN_HD_BACKGROUNDS");
    if (folder == nullptr || folder[0] == '\0') return;
    for (const char* extension : {"webp", "png"}) {
        char path[4096];
        const int n = std::snprintf(path, sizeof path, "%s/title.%s", folder, extension);
        if (n < 0 || size_t(n) >= sizeof path) continue;
        if (SetBackdrop(path, title_reference, kTitlePictureWidth, kTitlePictureHeight, kTitlePictureTop, 16) == 1)
            return;
    }
}

void MenuCard_FlipScreenPages() {
    if (const MemcardImage* picture = MenuCard_TitleImage(0)) {
        std::memcpy(title_reference, MemcardImage_Pixels(picture), kTitleReferenceBytes);
        title_reference_valid = 1;
    }
    MenuCard_RefreshHdBackground();
    for (int32_t i = 0; i < 2; ++i) {
        SwitchPage();
        if (title_reference_valid) {
            RECT area{0, int16_t(g_MemcardScreenPage == 0 ? kTitlePictureTop : kPageHeight + kTitlePictureTop),
                      kPictureUnits, kTitlePictureHeight};
            LoadImage(&area, reinterpret_cast<const uint16_t*>(title_reference));
        }
        DrawSync(0);
        UploadOverlay();
        VSync(0);
        ShowPage();
    }
}

void MenuCard_ShowLogoFade() {
    const auto* tim = reinterpret_cast<const uint8_t*>(MenuCard_TitleImage(8));
    if (tim == nullptr) return;  // named when the title data was checked
    uint32_t flags;
    std::memcpy(&flags, tim + 4, 4);
    UploadTimBlock(UploadTimBlock(tim + 8));
    DrawSync(0);
    BuildLogoPrims(int32_t(flags & 3));
    for (MemcardScreenBuffer* b : g_MemcardScreenBuffers) b->disp.isrgb24 = 0;
    PutDispEnv(&g_MemcardScreenBuffers[g_MemcardScreenPage ^ 1]->disp);
    SetDispMask(1);
    int widescreen = Lumo_VideoGetWidescreen();
    for (int32_t frame = 0; frame < kLogoFrames; ++frame) {
        const int now = Lumo_VideoGetWidescreen();
        if (now != widescreen) {
            // The wider view shows what the other picture left beside the
            // logo: both pages start again from black.
            for (MemcardScreenBuffer* b : {g_MemcardCurrentScreen, g_MemcardScreenBuffers[g_MemcardScreenPage ^ 1]})
                ClearImage(&b->draw.clip, 0, 0, 0);
            widescreen = now;
        }
        SwitchPage();
        DrawLogo(LogoGrey(frame));
        DrawSync(0);
        UploadOverlay();
        VSync(0);
        ShowPage();
    }
    SetDispMask(0);
    for (MemcardScreenBuffer* b : g_MemcardScreenBuffers) b->disp.isrgb24 = 1;
}

void MenuCard_HandleListInput() {
    const uint32_t pad = Draw_RemapStatusFlags();
    const uint32_t pressed = pad & ~g_MemcardPrevPad;

    if (g_BootHostActive && g_BootHostPadEventCount != 0 && pad != g_MemcardPrevPad) {
        std::printf("{\"event\":\"title_input\",\"vblank\":%u,\"pad\":%u,\"timer\":%d,\"nodes\":[",
                    g_BootHostVBlankCount, pad, g_MemcardScreenTimer);
        const char* separator = "";
        for (const MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next) {
            std::printf("%s{\"kind\":%d,\"y\":%d,\"intensity\":%d,\"target\":%d,\"step\":%d}", separator, n->kind, n->y,
                        n->intensity, n->targetY, n->stepY);
            separator = ",";
        }
        std::printf("]}\n");
        std::fflush(stdout);
    }

    MemcardImageNode* title_line = FindNode(1);
    MemcardImageNode* prompt = FindNode(2);
    if ((pressed & kPadStart) != 0 && prompt != nullptr && prompt->intensity > 128 && title_line != nullptr &&
        title_line->stepY == 0) {
        g_MemcardScreenTimer = 0;
        title_line->stepY = 1;
        title_line->parameter = 8;
        title_line->field14 = MenuCard_AttachFadePayload;
        Menu_PlayConfirmSound();
    }

    MemcardImageNode* list_end = FindNode(5);
    if (list_end != nullptr && list_end->draw == nullptr) {
        MemcardImageNode* card_row = FindNode(4);
        MemcardImageNode* ex_row = FindNode(6);
        MemcardImageNode* cursor = FindNode(7);
        const bool ex_save = MemCard_HasAnyPresentFile() != 0;
        if (!AnyCard()) {
            FadeOutOnCardLoss(list_end, cursor, card_row);
        } else if (list_end->y < kListEndCard) {
            list_end->y = int16_t(list_end->y + 1);
            if (card_row != nullptr) card_row->targetY = 16;
            g_MemcardScreenTimer = 0;
        }
        if (ex_row != nullptr) {
            if (list_end->y == kListEndCard && ex_save && ex_row->targetY == 0) {
                ex_row->targetY = 20;
                ex_row->stepY = 1;
                ex_row->draw = MenuCard_UpdateFadeDisplay;
                ex_row->update = MenuCard_BlendRotatedImage;
            }
            if (!ex_save) {
                if (ex_row->targetY >= kExRowUnrolled) ex_row->draw = MenuCard_DecreaseFade;
                if (ex_row->intensity > 0) ex_row->stepY = -1;
            }
        }
        if (cursor != nullptr) {
            if (!ex_save && cursor->y == kRowEx) cursor->y = kRowNewGame;
            const int32_t y = cursor->y;
            if ((pad & kPadCircle) != 0 && (y == 140 || y == 160 || y == 180 || y == 200)) {
                g_MemcardScreenTimer = kConfirmed;
                Menu_PlayConfirmSound();
            }
            const bool ex_shown = ex_row != nullptr && ex_row->intensity == 256;
            if ((pressed & kPadUp) != 0 && ((cursor->y > kRowEx && ex_shown) || cursor->y > kRowNewGame)) {
                cursor->y = int16_t(cursor->y - 20);
                Menu_PlayMoveSound();
                g_MemcardScreenTimer = 0;
            }
            if ((pressed & kPadDown) != 0 && cursor->y < list_end->y - 19) {
                cursor->y = int16_t(cursor->y + 20);
                Menu_PlayMoveSound();
                g_MemcardScreenTimer = 0;
            }
        }
    }

    g_MemcardPrevPad = pad;
}

namespace {

// kind 1's callback at its fade-in step: the press-Start prompt, once. A
// preset whose step is the resting step 0 would otherwise meet it every frame
// at rest and fill the pool with prompts, leaving no room for the list.
void CreatePressStart(MemcardImageNode* title_line) {
    title_line->field14 = nullptr;
    MenuCard_CreateFadeImageNode();
}

}  // namespace

int MenuCard_RunListScreen() {
    Vn1GameState& gs = g_GameState;
    std::memcpy(g_MemcardListSavedDispEnv, g_RenderDispEnvArray, sizeof g_MemcardListSavedDispEnv);
    std::memcpy(g_MemcardListSavedDrawEnv, g_RenderDrawEnvArray, sizeof g_MemcardListSavedDrawEnv);
    // Disc 1's identity bit: only there does the title play its movie and
    // count idle frames.
    const int32_t attract = gs.display_list_modes & 1;
    gs.render_buffers.ordering[0] = g_MemcardScreenStorage[0].ordering;
    gs.render_buffers.ordering[1] = g_MemcardScreenStorage[1].ordering;
    gs.render_buffers.front[0] = g_MemcardScreenStorage[0].packets;
    gs.render_buffers.back[0] = g_MemcardScreenStorage[1].packets;
    Draw_SetPresentEnabled(1);
    CheckTitleData();

    int result = 0;
    for (;;) {
        // The reset clears the dialog state with the rest, so it comes first:
        // the menu frame polls the cards only while the state is on.
        MemCard_InitState();
        MemCard_SetDialogActive(1);
        SetDispMask(0);
        Park(true);
        VSync(2);

        SetUpScreenBuffers();
        ClearArea(0, 0, 480, 480);
        VSync(2);

        if (!g_LogoFadePlayed) {
            g_LogoFadePlayed = 1;
            MenuCard_ShowLogoFade();
        }

        if (attract) {
            MenuCard_PlayVideo(1);
            // A movie that could not open shows no frame; only one that did
            // is followed by the pause.
            if (gs.scene_audio.movie_frame > 0) {
                for (int32_t i = 0; i < 60; ++i) {
                    MemCard_UpdateSavePolling();
                    VSync(0);
                }
            }
            SetUpScreenBuffers();
            ClearArea(0, 0, 480, 20);
            ClearArea(0, 224, 480, 16);
            ClearArea(0, 240, 480, 20);
            ClearArea(0, 464, 480, 16);
            SwitchPage();
            ShowPage();
        }

        MenuCard_FlipScreenPages();
        VSync(0);
        SetDispMask(1);

        MenuCard_ResetImageNodes();
        if (MemcardImageNode* title_line = MenuCard_CreateImageNode(1)) title_line->field14 = CreatePressStart;
        g_MemcardScreenTimer = attract;

        int32_t loaded = 0;
        while (g_MemcardScreenTimer < kIdleTimeout) {
            SwitchPage();
            MemCard_UpdateSavePolling();
            Field_HandleStateTransition();
            MenuCard_HandleListInput();
            vn_hook_dispatch(VN_HOOK_TITLE_FRAME, &loaded);
            if (loaded) break;
            MenuCard_RedrawImageNodes();
            MenuCard_FinishImageNodeFrame();
            DrawSync(0);
            UploadOverlay();
            VSync(2);
            ResetGraph(1);
            PutDrawEnv(&g_MemcardCurrentScreen->draw);
            ShowPage();
            g_MemcardScreenTimer += attract;
        }

        SetDispMask(0);
        Park(false);
        ClearArea(0, 0, kPageWidth, 2 * kPageHeight);
        VSync(2);
        Draw_InitBuffers();
        Draw_SelectBuffer();
        Draw_PresentFrame(2);

        if (loaded) {
            result = 2;
            break;
        }
        if (g_MemcardScreenTimer <= kIdleTimeout) continue;

        const MemcardImageNode* cursor = FindNode(7);
        const int32_t choice = cursor != nullptr ? cursor->y : kRowNewGame;
        if (choice == kRowNewGame) {
            GameTime_InitCounter2();
            GameTime_InitCounter0();
            result = 1;
            break;
        }
        if (choice > kRowContinue || (choice == kRowContinue && !AnyCard())) {
            result = 3;
            break;
        }
        const int32_t dialog = RunLoadDialog(choice);
        if (dialog >= 0) {
            result = dialog;
            break;
        }
    }

    // Every way out is a choice (a hook's load included): the game's
    // displays come back 8 lines down, where the menus and the field expect
    // them.
    for (int32_t i = 0; i < 2; ++i) {
        g_RenderDispEnvArray[i] = g_MemcardListSavedDispEnv[i];
        g_RenderDispEnvArray[i].screen.y = kChosenScreenY;
        g_RenderDrawEnvArray[i] = g_MemcardListSavedDrawEnv[i];
    }
    SetBackdrop(nullptr, nullptr, 0, 0, 0, 0);
    // The picture is no longer on screen: a later change of HD packs must not
    // bring the title's backdrop back.
    title_reference_valid = 0;
    MemCard_SetDialogActive(0);
    Draw_SetPresentEnabled(0);
    return result;
}
