// The settings overlay's rows: each value row's getter and setter touch only
// their own options, the row actions' wraps, clamps and steps, the Discs and
// Mods rows, and the harness's graphics command through the Graphics rows.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_settings.h"
#include "settings_fixture.h"

namespace settingsrowstest {
namespace {

using settingstest::SettingsTest;
using settingstest::W;

// Every field a setter may change, as (name, where it lives).
struct Field {
    // The key that Row::fields is compared with by strcmp, so both spellings must agree; a name
    // found in neither place restores nothing.
    const char* name;
    // Points into the record handed to Fields, so it is good only while that record lives.
    void* at;
    size_t size;
};

// Takes the record by reference because the entries hold addresses inside it; called on a copy, it
// gives places that can be written without touching host_options.
std::vector<Field> Fields(HostOptions& o) {
    // The switches are listed with sizeof(int) instead of their own size, so those fields must
    // stay as wide as an int for a restore to cover them exactly.
    return {{"scale", &o.scale, sizeof o.scale},
            {"volume", &o.volume, sizeof o.volume},
            {"aspect", &o.aspect, sizeof o.aspect},
            {"dither", &o.dither, sizeof o.dither},
            {"geometry_correction", &o.geometry_correction, sizeof(int)},
            {"frame_interpolation", &o.frame_interpolation, sizeof(int)},
            {"antialiasing", &o.antialiasing, sizeof(int)},
            {"model_filtering", &o.model_filtering, sizeof(int)},
            {"widescreen", &o.widescreen, sizeof(int)},
            {"dynamic_lighting", &o.dynamic_lighting, sizeof(int)},
            {"effect_geometry_correction", &o.effect_geometry_correction, sizeof(int)},
            {"fullscreen", &o.fullscreen, sizeof(int)}};
}

using SettingRowsTest = SettingsTest;

// Each setter, given every index of its row from a record whose every byte
// is 0x5a, changes only its own fields; its getter then reads the index back.
TEST_F(SettingRowsTest, SettersTouchOnlyTheirFieldsAndGettersReadThemBack) {
    // One row of the overlay with the names of the fields its setter owns. A field left out here
    // makes the byte comparison below fail.
    struct Row {
        const OverlaySetting* setting;
        std::vector<const char*> fields;
    };
    // Aspect ratio owns two fields because its three choices are spread over widescreen and
    // aspect; the other rows own one each.
    const std::vector<Row> rows = {
        {&kGraphics[0], {"scale"}},
        {&kGraphics[1], {"fullscreen"}},
        {&kGraphics[2], {"widescreen", "aspect"}},
        {&kGraphics[3], {"dither"}},
        {&kGraphics[4], {"geometry_correction"}},
        {&kGraphics[5], {"antialiasing"}},
        {&kGraphics[6], {"model_filtering"}},
        {&kGraphics[7], {"frame_interpolation"}},
        {&kGraphics[8], {"dynamic_lighting"}},
        {&kGraphics[9], {"effect_geometry_correction"}},
        {&kAudio[0], {"volume"}},
    };
    for (const Row& row : rows) {
        // The bound comes from the table itself, so a choice added to a row is tested without a
        // change here.
        for (int index = 0; index < row.setting->count; ++index) {
            // No choice stores 0x5a5a5a5a, so even a stray write of 0 or 1 shows up as a changed
            // byte.
            std::memset(&host_options, 0x5a, sizeof host_options);
            HostOptions before;
            // Copied as raw bytes, since a plain assignment need not carry over padding and the
            // memcmp at the end compares padding too.
            std::memcpy(&before, &host_options, sizeof before);
            row.setting->set(index);
            EXPECT_EQ(row.setting->get(), index) << row.setting->label << " " << index;
            // Bytes outside the row's own fields are as they were.
            HostOptions masked;
            // This copy is taken after the setter ran. The row's own fields are put back in it,
            // which leaves host_options as the setter made it.
            std::memcpy(&masked, &host_options, sizeof masked);
            for (const Field& f : Fields(masked)) {
                for (const char* own : row.fields) {
                    if (std::strcmp(own, f.name) == 0) {
                        // The field's distance from the start of masked is also its distance in
                        // before, which is how the old bytes are found without a second field
                        // list.
                        const size_t offset = static_cast<char*>(f.at) - reinterpret_cast<char*>(&masked);
                        std::memcpy(f.at, reinterpret_cast<char*>(&before) + offset, f.size);
                    }
                }
            }
            // For Fullscreen set to 1, the fullscreen field is back at 0x5a5a5a5a by now, so a
            // difference that remains was written to some other field.
            EXPECT_EQ(std::memcmp(&masked, &before, sizeof before), 0)
                << row.setting->label << " set " << index << " wrote outside its fields";
        }
    }
}

TEST_F(SettingRowsTest, SettersStoreTheTablesValues) {
    // Indexed by the row's choice: index 3 stores 6, not 3 or 8, so the steps are not a plain
    // doubling.
    const unsigned scales[] = {1, 2, 4, 6, 8};
    for (int i = 0; i < 5; ++i) {
        SetScale(i);
        EXPECT_EQ(host_options.scale, scales[i]);
    }
    // An index outside the table is clamped to the nearest end: -1 stores the first scale and 9
    // the last.
    SetScale(-1);
    EXPECT_EQ(host_options.scale, 1u);
    SetScale(9);
    EXPECT_EQ(host_options.scale, 8u);
    struct Aspect {
        int index, widescreen, aspect;
    };
    // Choices 0 and 1 differ in aspect alone, while choice 2 sets widescreen and clears aspect.
    for (const Aspect a : {Aspect{0, 0, 0}, Aspect{1, 0, 1}, Aspect{2, 1, 0}}) {
        SetAspect(a.index);
        EXPECT_EQ(host_options.widescreen, a.widescreen) << a.index;
        EXPECT_EQ(host_options.aspect, a.aspect) << a.index;
    }
    // The 21 choices are steps of 5, so index 13 stores 65 and index 20 stores 100.
    for (int i = 0; i <= 20; ++i) {
        SetVolume(i);
        EXPECT_EQ(host_options.volume, 5u * unsigned(i));
    }
    SetDither(1);
    EXPECT_EQ(host_options.dither, 1);
}

TEST_F(SettingRowsTest, GettersPlaceValuesBetweenTheEntries) {
    // A scale between two entries reads as the next larger one: 3 gives index 2 (4x) and 5 gives
    // index 3 (6x). Zero reads as the first entry, and values above 8 as the last.
    const int scale_index[] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 4, 4};  // scale 0..10
    for (unsigned s = 0; s <= 10; ++s) {
        host_options.scale = s;
        EXPECT_EQ(GetScale(), scale_index[s]) << "scale " << s;
    }
    // The largest unsigned value must count as big; taken as a signed -1 it would land on the
    // first entry.
    host_options.scale = 0xFFFFFFFFu;
    EXPECT_EQ(GetScale(), 4);
    struct Volume {
        int volume, index;
    };
    // Values go to the nearest step of 5 and are then held to 0..20: 2 reads 0, 3 reads 1, 97
    // reads 19, 98 reads 20, and 103 stays at 20.
    for (const Volume v : {Volume{-100, 0}, Volume{-7, 0}, Volume{-6, 0}, Volume{-3, 0}, Volume{0, 0}, Volume{2, 0},
                           Volume{3, 1}, Volume{7, 1}, Volume{8, 2}, Volume{97, 19}, Volume{98, 20}, Volume{102, 20},
                           Volume{103, 20}, Volume{5000, 20}}) {
        // The field is unsigned, so -7 is stored as a huge number. The getter still has to read it
        // as below zero and return 0, not 20.
        host_options.volume = static_cast<unsigned>(v.volume);
        EXPECT_EQ(GetVolume(), v.index) << "volume " << v.volume;
    }
    struct Aspect {
        int widescreen, aspect, index;
    };
    // Widescreen wins when both fields are set: (1, 1) reads as choice 2, just as (1, 0) does.
    for (const Aspect a : {Aspect{0, 0, 0}, Aspect{0, 1, 1}, Aspect{1, 0, 2}, Aspect{1, 1, 2}}) {
        host_options.widescreen = a.widescreen;
        host_options.aspect = a.aspect;
        EXPECT_EQ(GetAspect(), a.index);
    }
    // Nonzero values such as 7 and -1 read as 1, which keeps the index within the row's two
    // choices.
    host_options.dither = 7;
    EXPECT_EQ(GetDither(), 1);
    host_options.fullscreen = -1;
    EXPECT_EQ(GetFullscreen(), 1);
}

// Other tests here address rows by number, for example row 8 for Dynamic lighting, so a reordered
// table changes what their cases mean.
TEST_F(SettingRowsTest, TablesKeepTheirRowsInPageOrder) {
    const char* labels[] = {"Picture detail",   "Fullscreen",       "Aspect ratio",   "Dithering",
                            "Geometry correction", "Antialiasing",  "Model textures", "Gameplay display",
                            "Dynamic lighting", "Effect geometry"};
    const int counts[] = {5, 2, 3, 2, 2, 2, 2, 2, 2, 2};
    // The loop runs to kGraphicsRows, so a new row needs its label and its count in the arrays
    // above.
    for (int i = 0; i < kGraphicsRows; ++i) {
        EXPECT_STREQ(kGraphics[i].label, labels[i]);
        EXPECT_EQ(kGraphics[i].count, counts[i]);
    }
    EXPECT_STREQ(kGraphics[6].names[1], "Bilinear");
    EXPECT_STREQ(kGraphics[7].names[0], "30 Hz (original)");
    EXPECT_STREQ(kAudio[0].label, "Master volume");
    EXPECT_EQ(kAudio[0].count, 21);
    EXPECT_STREQ(kVolumeNames[13], "65%");
    const char* pages[] = {"Graphics", "Controls", "Audio", "Discs", "Mods"};
    // Resume and Quit are not counted. They follow the items: Graphics has 10, so Resume is row
    // 10; Audio has 1, so Quit is row 2.
    const int items[] = {10, 24, 1, 3, 4};
    for (int p = 0; p < 5; ++p) {
        EXPECT_STREQ(kPageNames[p], pages[p]);
        EXPECT_EQ(Host_SettingsItemCount(p), items[p]);
    }
}

struct ActionCase {
    const char* what;
    // Page and row select the line, action is the direction (-1 or 1), and activate is 1 for Enter
    // and 0 for an arrow key.
    int page, row, action, activate;
    // Runs after Fresh and before the action, so it states only how the case departs from the
    // fresh settings.
    std::function<void()> before;
    std::function<void()> check;
    // Not a sign that a value changed: Left at volume 0 still expects 1, whereas a key the row
    // ignores expects 0.
    int dirty;
    const char* log;  // the calls, joined
};

TEST_F(SettingRowsTest, RowActions) {
    auto& o = host_options;
    // Cases with an empty first step lean on the values Fresh leaves. The threshold going to 55
    // needs a start of 50, and Speed going to 3x needs a start of 2x.
    const ActionCase cases[] = {
        {"Left on 1x wraps to 8x", 0, 0, -1, 0, [&] { o.scale = 1; }, [&] { EXPECT_EQ(o.scale, 8u); }, 1, "apply"},
        {"Right on 8x wraps to 1x", 0, 0, 1, 0, [&] { o.scale = 8; }, [&] { EXPECT_EQ(o.scale, 1u); }, 1, "apply"},
        {"a scale of 3 steps up to 6x", 0, 0, 1, 0, [&] { o.scale = 3; }, [&] { EXPECT_EQ(o.scale, 6u); }, 1, "apply"},
        {"a scale of 5 steps down to 4x", 0, 0, -1, 0, [&] { o.scale = 5; }, [&] { EXPECT_EQ(o.scale, 4u); }, 1,
         "apply"},
        {"Enter steps forward", 0, 2, 1, 1, [&] { o.aspect = 1; }, [&] { EXPECT_EQ(o.widescreen, 1); }, 1, "apply"},
        {"Left on Classic wraps to Widescreen", 0, 2, -1, 0, [] {}, [&] { EXPECT_EQ(o.widescreen, 1); }, 1, "apply"},
        {"Left on a switch flips it", 0, 8, -1, 0, [] {}, [&] { EXPECT_EQ(o.dynamic_lighting, 1); }, 1, "apply"},
        {"Left on Off stays Off", 2, 0, -1, 0, [&] { o.volume = 0; }, [&] { EXPECT_EQ(o.volume, 0u); }, 1, "apply"},
        {"Right on 100% stays", 2, 0, 1, 0, [] {}, [&] { EXPECT_EQ(o.volume, 100u); }, 1, "apply"},
        {"Right on 5% gives 10%", 2, 0, 1, 0, [&] { o.volume = 5; }, [&] { EXPECT_EQ(o.volume, 10u); }, 1, "apply"},
        {"input device toggles", 1, 0, -1, 0, [] {}, [] {}, 1, "apply"},
        {"Enter on Cross captures", 1, 7, 1, 1, [] {}, [] {}, 1, "apply"},
        {"Right on Cross does nothing", 1, 7, 1, 0, [] {}, [] {}, 0, ""},
        {"Right on Speed at 4x does nothing", 1, 17, 1, 0, [&] { o.speed_factor = 4; },
         [&] { EXPECT_EQ(o.speed_factor, 4u); }, 0, ""},
        {"Left on Speed at 2x does nothing", 1, 17, -1, 0, [] {}, [&] { EXPECT_EQ(o.speed_factor, 2u); }, 0, ""},
        {"Right on Speed at 2x gives 3x", 1, 17, 1, 0, [] {}, [&] { EXPECT_EQ(o.speed_factor, 3u); }, 1, "apply"},
        {"Enter on Speed captures", 1, 17, 1, 1, [] {}, [&] { EXPECT_EQ(o.speed_factor, 2u); }, 1, "apply"},
        {"threshold steps by 5", 1, 22, 1, 0, [] {}, [&] { EXPECT_EQ(o.analog_run_threshold, 55u); }, 1, "apply"},
        {"Enter adds 5", 1, 22, 1, 1, [] {}, [&] { EXPECT_EQ(o.analog_run_threshold, 55u); }, 1, "apply"},
        {"threshold stops at 100", 1, 22, 1, 0, [&] { o.analog_run_threshold = 100; },
         [&] { EXPECT_EQ(o.analog_run_threshold, 100u); }, 1, "apply"},
        {"threshold stops at 0", 1, 22, -1, 0, [&] { o.analog_run_threshold = 0; },
         [&] { EXPECT_EQ(o.analog_run_threshold, 0u); }, 1, "apply"},
        {"threshold off the steps", 1, 22, -1, 0, [&] { o.analog_run_threshold = 3; },
         [&] { EXPECT_EQ(o.analog_run_threshold, 0u); }, 1, "apply"},
        {"fast-forward mode toggles and ends a fast-forward", 1, 23, 1, 0,
         [&] {
             // A fast-forward is under way here, so changing the mode must first log a return to
             // speed 1 and then the apply.
             W().speed = 3;
             host_speed = 3;
         },
         [&] { EXPECT_EQ(o.speed_toggle, 1); }, 1, "speed 1, apply"},
        {"Enter on Disc 1 while mounted", 3, 0, 1, 1,
         [] { g_CdImageVolumes[0] = reinterpret_cast<VnDisc*>(&W()); }, [] {}, 1, "apply"},
        {"Enter on Disc 2 without image records", 3, 1, 1, 1, [] {}, [] {}, 1, "apply"},
        {"Enter on Disc 2 adds an image", 3, 1, 1, 1,
         [] {
             // Only a non-null pointer is wanted, to say that image records exist; the object
             // behind it is no VnDisc and must not be read as one. With it null, the case above
             // expects no add call.
             host_images = reinterpret_cast<VnDisc*>(&W());
             W().add_result = 1;
         },
         [] {}, 1, "add image 2 0, apply"},
        {"Right on Disc 1 does nothing", 3, 0, 1, 0, [] {}, [] {}, 0, ""},
        {"Setup wizard", 3, 2, 1, 1, [] {}, [] { EXPECT_EQ(host_relaunch_setup, 1); }, 0, ""},
        {"Left on Setup wizard does nothing", 3, 2, -1, 0, [] {}, [] { EXPECT_EQ(host_relaunch_setup, 0); }, 0, ""},
        {"Left on HD backgrounds switches them", 4, 0, -1, 0, [] {}, [] {}, 1, "hd 0"},
        {"Right on the pack row starts nothing", 4, 1, 1, 0, [] {}, [] {}, 1, ""},
        {"Enter on the pack row downloads", 4, 1, 1, 1, [] {}, [] {}, 1, "hd 1"},
        {"Enter on the check row verifies", 4, 2, 1, 1, [] {}, [] {}, 1, "hd 2"},
        {"Mods menu", 4, 3, 1, 1, [] {}, [] { EXPECT_EQ(host_open_mods, 1); }, 0, ""},
        {"Right on Mods menu does nothing", 4, 3, 1, 0, [] {}, [] { EXPECT_EQ(host_open_mods, 0); }, 0, ""},
    };
    for (const ActionCase& c : cases) {
        // Must come first, as it would undo the case's own setup. It also clears flags an earlier
        // case raised: Left on Setup wizard expects 0 right after Enter set host_relaunch_setup to
        // 1.
        Fresh();
        c.before();
        HostOverlayState state = Open(c.page, c.row);
        Host_ApplySettingsAction(&state, c.action, c.activate, nullptr);
        SCOPED_TRACE(c.what);
        c.check();
        EXPECT_EQ(state.dirty, c.dirty);
        // The whole log has to match, order included, so an extra or a missing call fails the
        // case; an empty string means no call was logged.
        EXPECT_EQ(Joined(), c.log);
    }
}

TEST_F(SettingRowsTest, ActionsSetTheirStatusAndCloseTheOverlay) {
    struct Case {
        const char* what;
        int page, row, activate;
        std::function<void()> before;
        // Null means no new message is expected: the old text stays, or is cleared to null if the
        // action starts a capture.
        const char* status;
        int open, quit, capturing, device;
    };
    const Case cases[] = {
        {"Disc 1 mounted", 3, 0, 1, [] { g_CdImageVolumes[0] = reinterpret_cast<VnDisc*>(&W()); },
         "This image is already available.", 1, 0, 0, 0},
        {"Disc 2 added", 3, 1, 1,
         [] {
             host_images = reinterpret_cast<VnDisc*>(&W());
             W().add_result = 1;
         },
         "Image added and remembered.", 1, 0, 0, 0},
        {"Disc 2 not added", 3, 1, 1, [] { host_images = reinterpret_cast<VnDisc*>(&W()); }, "No image added.", 1, 0,
         0, 0},
        {"Setup wizard", 3, 2, 1, [] {}, nullptr, 0, 1, 0, 0},
        {"Mods menu", 4, 3, 1, [] {}, nullptr, 0, 0, 0, 0},
        {"HD row", 4, 0, 1, [] {}, "Download optional HD backgrounds from hd.vorlane-nyra.org.", 1, 0, 0, 0},
        {"Resume game", 0, 10, 1, [] {}, nullptr, 0, 0, 0, 0},
        {"Quit game", 2, 2, 1, [] {}, nullptr, 0, 1, 0, 0},
        {"Left on Quit game", 2, 2, 0, [] {}, nullptr, 1, 0, 0, 0},
        {"Enter on Screenshot", 1, 18, 1, [] {}, nullptr, 1, 0, 1, 0},
        {"input device", 1, 0, 0, [] {}, nullptr, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        c.before();
        HostOverlayState state = Open(c.page, c.row);
        // A known text put in beforehand tells a status left alone from one that was set or
        // cleared.
        state.status = "old";
        if (c.status == nullptr && c.capturing) state.status = "old";
        // The direction is 1 in each of these cases, so activate alone separates Enter from an
        // arrow key.
        Host_ApplySettingsAction(&state, 1, c.activate, nullptr);
        SCOPED_TRACE(c.what);
        // Three outcomes are told apart: a new message, a status cleared by a starting capture,
        // and the old one untouched.
        if (c.status != nullptr)
            EXPECT_STREQ(state.status, c.status);
        else if (c.capturing)
            EXPECT_EQ(state.status, nullptr);
        else
            EXPECT_STREQ(state.status, "old");
        // Closing and quitting are separate: Resume and Mods menu close with quit at 0, while Quit
        // and Setup wizard close with quit at 1.
        EXPECT_EQ(state.lumo_open, c.open);
        EXPECT_EQ(state.quit, c.quit);
        EXPECT_EQ(state.capturing_binding, c.capturing);
        EXPECT_EQ(state.bind_device, c.device);
    }
}

using ControlGraphicsTest = SettingsTest;

TEST_F(ControlGraphicsTest, TogglesOnlyTheOptionsThatDiffer) {
    struct Case {
        // Both arrays hold geometry correction, antialiasing and model filtering, in the order
        // Host_ControlGraphics takes them.
        int have[3];
        int want[3];
        // One apply for each option that differs: from (1, 0, 1) to (1, 1, 0) the last two change,
        // giving two.
        const char* log;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, ""},
        {{1, 1, 1}, {1, 1, 1}, ""},
        {{0, 0, 0}, {1, 1, 0}, "apply, apply"},
        {{1, 0, 1}, {1, 1, 0}, "apply, apply"},
        {{0, 1, 0}, {1, 0, 1}, "apply, apply, apply"},
    };
    for (const Case& c : cases) {
        // Clearing the log is enough between cases, because the three options are written afresh
        // below and the others should never move.
        W().log.clear();
        host_options.geometry_correction = c.have[0];
        host_options.antialiasing = c.have[1];
        host_options.model_filtering = c.have[2];
        const HostOptions before = host_options;
        Host_ControlGraphics(c.want[0], c.want[1], c.want[2]);
        EXPECT_EQ(host_options.geometry_correction, c.want[0]);
        EXPECT_EQ(host_options.antialiasing, c.want[1]);
        EXPECT_EQ(host_options.model_filtering, c.want[2]);
        EXPECT_EQ(Joined(), c.log);
        // Scale and dynamic lighting sit on the same Graphics page, so a toggle sent to the wrong
        // row could show up here.
        EXPECT_EQ(host_options.scale, before.scale);
        EXPECT_EQ(host_options.dynamic_lighting, before.dynamic_lighting);
    }
    // The overlay itself stays as it was.
    EXPECT_EQ(s_overlayState.lumo_open, 0);
}

}  // namespace
}  // namespace settingsrowstest
