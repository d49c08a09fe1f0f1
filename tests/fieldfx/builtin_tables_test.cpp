// The built-in effects' tables as they were written down: every object
// script read back word by word, every task script, program row, colour
// track and tint, each against rows typed here by hand; every branch lands
// inside its script and every task script ends.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/builtin_programs.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "script_disasm.h"

namespace {

// One expected listing. The words go to the disassembler and its output must equal text character
// for character, so spacing and the "; " separator belong to the expectation.
struct ScriptRow {
    const char* name;
    const uint32_t* words;
    // Length in words. It is also the exclusive limit for branch targets, since in these scripts a
    // step takes one word and targets count steps from 0.
    int count;
    const char* text;  // the steps, "; "-separated
};

// Steps are numbered from 0. With v0 at 2 the script jumps to step 24, the end; with 1 it jumps to
// step 13, clears v0 so the request is taken once, and starts handlers 0 to 3. Otherwise it waits
// and counts passes in r11; at the tenth r10 becomes 1, and the next request then starts 4 and 5
// as well. Step 22 drops r10 again and goes back through step 11, which restarts the count.
const char kGlowSteps[] =
    "r10 = 0; r11 = 0; r12 = 0; r15 = v0; if r15 == 2 goto 24; if r15 == 1 goto 13; wait 0; "
    "if r10 != 0 goto 3; r11 += 1; if r11 != 10 goto 3; r10 = 1; r11 = 0; goto 3; r15 = 0; v0 = r15; "
    "start 0; start 1; start 2; start 3; if r10 == 0 goto 22; start 4; start 5; r10 = 0; goto 11; end";

// The point sprite's stun flash, then its poison and instant-kill flashes.
const char kPointSpriteSteps[] =
    "r0 = v0; if r0 == 0 goto 4; if r0 == 1 goto 22; if r0 == 2 goto 38; "
    "start 5; wait 4; start 2; r3 = 32; r4 = 32; r5 = 32; start 1; wait 4; r0 = 128; r1 = 128; r2 = 128; "
    "start 0; wait 2; start 3; start 4; wait 8; start 0; end; "
    "start 5; wait 4; start 2; r3 = 8; r4 = 48; r5 = 8; start 1; wait 4; r0 = 64; r1 = 128; r2 = 64; "
    "start 0; wait 2; start 3; start 4; end; "
    "start 5; wait 4; start 2; r3 = 24; r4 = 16; r5 = 32; start 1; wait 4; r0 = 112; r1 = 96; r2 = 128; "
    "start 0; wait 2; start 3; start 4; wait 8; start 0; end";

// Changing a script by one step shifts every later target, so the text and the count have to be
// redone together. In BurstEffect r12 runs 0 to 3, so handlers 1 and 3 start on one pass in four
// while 0 and 2 start on each pass. In PointSprite the three sequences begin at steps 4, 22 and
// 38, and a value other than 0, 1 or 2 falls through into the one at 4. A wait of n resumes n + 1
// frames later: waits of 4, 4, 2 and 8 give starts at frames 0, 5, 10, 13 and 22.
const ScriptRow kScripts[] = {
    {"GlowEffect", g_GlowEffectScript, 25, kGlowSteps},
    {"FourLayerGlow", g_FourLayerGlowScript, 25, kGlowSteps},
    {"GlowEffectB", g_GlowEffectBScript, 13,
     "r15 = v0; if r15 == 2 goto 12; if r15 == 1 goto 5; wait 0; goto 0; r15 = 0; v0 = r15; "
     "start 0; start 1; start 2; start 3; goto 0; end"},
    {"GlowEffectC", g_GlowEffectCScript, 12,
     "r15 = v0; if r15 == 2 goto 11; if r15 == 1 goto 5; wait 0; goto 0; r15 = 0; v0 = r15; "
     "start 0; start 1; start 2; goto 0; end"},
    {"BurstEffectB", g_BurstEffectBScript, 18,
     "r15 = v0; if r15 == 3 goto 15; if r15 == 2 goto 17; if r15 == 1 goto 6; wait 0; goto 0; r15 = 0; "
     "v0 = r15; r14 = 0; r13 = 0; start 0; start 1; start 2; if r14 == 0 goto 10; goto 0; free all; goto 4; end"},
    {"BurstEffect", g_BurstEffectScript, 24,
     "r12 = 0; r15 = v0; if r15 == 3 goto 21; if r15 == 2 goto 23; if r15 == 1 goto 7; wait 0; goto 1; "
     "r15 = 0; v0 = r15; r14 = 0; r13 = 0; start 0; if r12 != 0 goto 15; start 1; start 3; start 2; "
     "r12 += 1; if r12 != 4 goto 19; r12 = 0; if r14 == 0 goto 11; goto 1; free all; goto 5; end"},
    {"BurstEffectC", g_BurstEffectCScript, 18,
     "r15 = v0; if r15 == 2 goto 17; if r15 == 1 goto 5; wait 0; goto 0; r15 = 0; v0 = r15; r14 = 0; "
     "r13 = 0; start 0; start 1; wait 2; start 1; wait 2; start 1; if r14 == 0 goto 9; goto 0; end"},
    {"PointSprite", g_PointSpriteScript, 56, kPointSpriteSteps},
};

// The steps are joined into one string and compared at the end, while the branch bounds are
// checked step by step, so a failure there names the step that jumps out.
TEST(BuiltinTables, ObjectScriptsReadAsWritten) {
    for (const ScriptRow& row : kScripts) {
        const std::vector<scriptdisasm::Line> lines = scriptdisasm::ObjectScript(row.words, row.count);
        std::string text;
        for (const scriptdisasm::Line& l : lines) {
            text += (text.empty() ? "" : "; ") + l.text;
            // The limit is strict: in a 25-word script the last valid target is 24, the end step
            // that the glow scripts jump to.
            EXPECT_LT(l.target, row.count) << row.name << ": " << l.text;
            // Plain and conditional jumps both contain "goto" in their text. The lower bound is
            // asked of these alone, because other steps have no target to hold to it.
            if (l.text.find("goto") != std::string::npos) {
                EXPECT_GE(l.target, 0) << row.name << ": " << l.text;
            }
        }
        EXPECT_EQ(text, row.text) << row.name;
        // A final end step means that running straight on from the step before it cannot leave the
        // script.
        EXPECT_EQ(lines.back().text, "end") << row.name;
    }
}

// A callback with the size of its record. The two are kept together because the program's table
// holds them in parallel arrays under the same index.
struct Callback {
    FieldFxTaskCallback callback;
    uint16_t bytes;
};
// One expected task program. The position of a callback in the list is the id that the script's
// spawn steps use, so reordering the list changes what gets spawned.
struct ProgramRow {
    int cls;
    std::vector<Callback> callbacks;
    // The script in the form Triples prints it: three numbers per step, with the closing 0,0,0
    // included.
    const char* script;
};
// One expected colour track, its keys written the way Keys prints them, up to and including the
// key with 0 frames that closes it.
struct TrackRow {
    FieldFxTrackStore* store;
    const char* keys;  // "r,g,b,frames ..."
};
// Components are held as int, so a failed comparison prints numbers and not characters.
struct TintRow {
    const RenderColor* tint;
    int r, g, b;
};

// Programs: class, callbacks with record bytes, script.
const ProgramRow kPrograms[] = {
    {85, {{&FieldFx_FallingSpriteEmitter, 4}, {&FieldFx_RotatingEffect, 4}}, "1,6,0 2,0,0 4,8,0 2,1,0 4,11,0 2,1,0 0,0,0"},
    {86, {{&FieldFx_FallingSpriteEmitter, 4}, {&FieldFx_PulsingStarFan, 4}}, "1,6,1 2,0,0 4,5,0 2,1,0 4,10,0 0,0,0"},
    {87, {{&FieldFx_FallingSpriteEmitter, 4}, {&FieldFx_PulsingStarFan, 4}}, "1,6,2 2,0,0 4,5,0 2,1,0 4,10,0 0,0,0"},
    {88, {{&FieldFx_ScatterBurstEmitter, 12}}, "1,6,3 2,0,0 4,5,0 0,0,0"},
    {89, {{&FieldFx_CosineSparkEmitter, 16}, {&FieldFx_RisingSpriteEmitter, 12}}, "1,6,4 2,0,0 4,8,0 2,1,0 0,0,0"},
    {90, {{&FieldFx_ScatterBurstEmitter, 12}, {&FieldFx_RisingSpriteEmitter, 12}, {&FieldFx_CosineSparkEmitter, 16}}, "1,6,5 2,0,0 4,5,0 2,2,0 4,10,0 2,1,0 0,0,0"},
    {91, {{&FieldFx_SpiralEmitter, 12}, {&FieldFx_RingPulse, 20}, {&FieldFx_BouncingSpinEmitter, 4}}, "1,6,6 2,1,0 4,5,0 2,2,0 4,2,0 2,0,0 4,5,0 0,0,0"},
    {92, {{&FieldFx_FanSweep, 16}}, "1,6,7 2,0,0 4,5,0 0,0,0"},
    {93, {{&FieldFx_FanSweep, 16}, {&FieldFx_FanSweepGlow, 12}}, "1,6,8 2,0,0 4,5,0 2,1,0 4,5,0 0,0,0"},
    {94, {{&FieldFx_FanSweep, 16}, {&FieldFx_FanSweepGlow, 12}, {&FieldFx_ArcingSparkEmitter, 16}}, "1,6,9 2,0,0 4,3,0 2,2,0 4,2,0 0,0,0"},
    {95, {{&FieldFx_OrbitingSpriteEmitter, 16}, {&FieldFx_FanSweepGlow, 12}, {&FieldFx_FanSweep, 16}}, "1,6,10 2,2,0 4,10,0 2,0,0 4,5,0 2,1,0 4,2,0 0,0,0"},
    {96, {{&FieldFx_OrbitingSpriteBurst, 16}, {&FieldFx_VerticalEffectEmitter, 4}, {&FieldFx_FanSweepGlow, 12}}, "1,6,11 2,1,0 4,4,0 2,2,0 2,0,0 4,5,0 0,0,0"},
    {97, {{&FieldFx_HelicalSpriteEmitter, 16}, {&FieldFx_DampedSparkEmitter, 12}}, "1,6,12 2,0,0 4,26,0 2,1,0 4,5,0 0,0,0"},
    {98, {{&FieldFx_PointEmitter, 8}, {&FieldFx_RisingSpinEmitter, 8}}, "1,6,13 2,0,0 4,4,0 2,1,0 4,5,0 0,0,0"},
    {99, {{&FieldFx_SpinningModelEmitterB, 8}, {&FieldFx_DescendingSpriteEmitter, 8}}, "1,6,13 2,0,0 4,4,0 2,1,0 4,5,0 0,0,0"},
    {100, {{&FieldFx_CosineEmitter, 12}, {&FieldFx_SineEmitter, 12}}, "1,6,15 2,0,0 4,8,0 2,1,0 4,5,0 0,0,0"},
    {101, {{&FieldFx_DiamondEmitter, 28}}, "1,6,16 2,0,0 4,7,0 2,0,0 4,7,0 2,0,0 0,0,0"},
    {102, {{&FieldFx_RingFlash, 12}, {&FieldFx_JitterSpriteEmitter, 8}}, "1,6,17 2,0,0 4,5,0 2,0,0 4,5,0 2,0,0 2,1,0 0,0,0"},
    {103, {{&FieldFx_TwinModelEffect, 20}, {&FieldFx_RisingJitterEmitter, 8}}, "1,6,18 2,0,0 4,20,0 2,1,0 0,0,0"},
    {104, {{&FieldFx_DriftingEmitter, 8}, {&FieldFx_TiltingSpriteEmitter, 12}}, "1,6,19 2,1,0 4,30,0 2,0,0 4,5,0 0,0,0"},
    {105, {{&FieldFx_StarFanRingGlow, 12}, {&FieldFx_ConvergingEmitter, 16}}, "1,6,20 2,1,0 4,46,0 2,0,0 4,5,0 0,0,0"},
    {106, {{&FieldFx_SettlingEmitter, 8}, {&FieldFx_FlashBurst, 16}, {&FieldFx_GlowFountain, 12}}, "1,6,21 2,0,0 4,88,0 2,1,0 4,5,0 2,2,0 4,2,0 0,0,0"},
    {107, {{&FieldFx_FadeEmitter, 4}}, "1,6,22 4,2,0 2,0,0 0,0,0"},
};
// The order has to follow g_FieldFxBuiltinTracks, because the two are compared index by index. The
// frames add up to the track's length: the first row runs 24 + 16 + 8 = 48 frames. Most rows close
// on black; the cosine effect and the settling emitter close on a lit colour, and that is the
// colour they keep.
const TrackRow kTracks[] = {
    {&g_FallingSpriteColorTrack0, "64,128,128,24 0,64,128,16 0,0,120,8 0,0,0,0"},
    {&g_FallingSpriteColorTrack1, "160,110,0,24 120,120,0,16 40,10,0,8 0,0,0,0"},
    {&g_BouncingSpriteColorTrack2, "0,128,0,24 0,64,10,16 0,0,80,8 0,0,0,0"},
    {&g_RotatingEffectColorTrack, "0,0,0,8 0,200,255,8 0,20,190,8 0,0,0,0"},
    {&g_PulsingStarFanColorTrack0, "0,0,0,8 0,255,0,8 0,40,100,8 0,0,0,0"},
    {&g_PulsingStarFanColorTrack1, "0,0,0,8 255,190,5,8 120,100,5,8 0,0,0,0"},
    {&g_CosineSparkColorTrack, "0,0,0,2 100,200,255,4 0,10,120,6 0,0,0,0"},
    {&g_RisingSpriteColorTrack, "0,0,200,4 200,200,200,4 0,100,255,8 0,0,128,8 0,0,0,0"},
    {&g_ArcingSparkColorTrack, "50,0,0,8 250,200,0,16 100,50,0,16 60,0,70,10 0,0,0,0"},
    {&g_ArcingEffectColorTrack, "0,0,0,4 250,200,200,4 200,0,0,8 100,0,170,8 0,0,0,0"},
    {&g_EmberColorTrack, "200,160,16,6 100,64,70,6 255,80,0,6 0,0,0,0"},
    {&g_OrbitTrailColorTrack, "200,160,16,2 100,64,70,2 255,80,0,2 0,0,0,0"},
    {&g_HelicalTrailColorTrack, "200,160,16,4 100,64,70,4 255,80,0,4 0,0,0,0"},
    {&g_VerticalEffectColorTrack, "0,0,0,6 0,80,160,6 0,160,0,6 0,80,80,6 0,0,0,0"},
    {&g_DampedSparkColorTrack, "200,160,160,6 120,110,60,6 0,160,0,6 0,0,0,0"},
    {&g_CosineEffectColorTrack, "0,0,0,8 0,100,0,8 0,160,100,8 160,200,160,0"},
    {&g_SineSweepColorTrack, "0,0,0,16 0,200,0,16 0,160,100,16 160,200,160,8 0,200,0,8 0,0,0,0"},
    {&g_DiamondParticleColorTrack, "200,140,0,24 200,140,0,2 255,255,255,14 200,140,0,32 0,0,0,0"},
    {&g_RingFlashColorTrack, "200,200,200,4 0,100,250,4 0,0,0,0"},
    {&g_RingFlashInnerColorTrack, "200,200,200,4 200,0,200,4 0,0,0,0"},
    {&g_JitterSpriteColorTrack, "0,0,0,6 100,100,100,10 60,0,100,16 0,0,0,0"},
    {&g_TwinModelColorTrack, "0,0,0,6 0,80,0,12 50,128,0,6 50,128,0,2 200,200,200,6 100,100,100,32 0,0,0,0"},
    {&g_RisingJitterColorTrack, "0,0,0,2 0,120,100,6 100,50,0,6 0,0,0,0"},
    {&g_DriftingEffectColorTrack, "0,0,0,6 0,0,140,5 150,150,150,5 0,120,50,16 0,0,0,0"},
    {&g_TiltingSpriteColorTrack, "0,0,0,16 0,100,200,16 0,200,50,16 0,100,0,16 0,0,0,0"},
    {&g_StarFanRingGlowColorTrack, "0,0,0,16 200,200,170,32 128,128,80,16 0,0,0,0"},
    {&g_StarFanRingGlowSpinColorTrack, "0,0,0,8 250,250,250,56 0,0,0,0"},
    {&g_ConvergingSpriteColorTrack, "0,0,0,8 0,64,128,24 128,128,0,16 0,0,0,0"},
    {&g_SettlingEmitterColorTrack, "0,0,0,64 200,80,80,26 255,224,200,0"},
    {&g_SettlingSpriteColorTrack, "0,0,0,8 200,0,0,12 128,128,0,32 200,128,0,12 0,0,0,0"},
    {&g_FlashBurstColorTrack, "255,255,255,8 200,80,0,8 0,0,0,0"},
    {&g_FadeParticleColorTrack, "80,80,80,8 128,40,20,8 96,0,70,8 0,0,0,0"},
};
// Each row carries the address of its own tint, so unlike the tracks these can stand in any order.
const TintRow kTints[] = {
    {&g_FieldFxArcingEmitterTint, 0, 80, 200},
    {&g_FieldFxArcingSparkTint, 255, 200, 50},
    {&g_FieldFxBouncingSpriteTint, 128, 128, 128},
    {&g_FieldFxCosineEffectTint, 12, 120, 255},
    {&g_FieldFxDampedSparkTint, 128, 110, 10},
    {&g_FieldFxFanSweepGlowTint, 128, 80, 10},
    {&g_FieldFxFanSweepSparkTint, 140, 120, 70},
    {&g_FieldFxGlowFountainTint, 128, 80, 80},
    {&g_FieldFxOrbitHelicalTint, 140, 140, 70},
    {&g_FieldFxRingPulseTint, 255, 200, 200},
    {&g_FieldFxSparkInnerTint, 230, 250, 230},
    {&g_FieldFxSparkOuterTint, 30, 200, 50},
    {&g_FieldFxSpiralSpriteTint, 120, 100, 100},
};

// The table starts at class 85, so class 107 is entry 22. There is no range check here; callers
// keep to 85 to 107.
const FieldFxTaskProgram* Program(int cls) { return g_FieldFxTaskPrograms[cls - 85]; }

// Prints a task script as its raw numbers, three words to a step, independently of the
// disassembler that the next test relies on. The words 1,6,0,0,0,0 give "1,6,0 0,0,0".
std::string Triples(const uint16_t* words) {
    std::string out;
    for (int i = 0;; ++i) {
        // The third word is printed as signed, so 0xFFFF would read -1. The first two stay
        // unsigned.
        out += (i ? " " : "") + std::to_string(words[3 * i]) + "," + std::to_string(words[3 * i + 1]) + "," +
               std::to_string(int16_t(words[3 * i + 2]));
        // The test comes after the append, so the closing step is part of the text. It is the only
        // way out of the loop: a script must have a step whose first word is 0, and that step must
        // be three words long too.
        if (words[3 * i] == 0) return out;
    }
}

TEST(BuiltinTables, ProgramsAreTheRowsOfTheTable) {
    // Classes 85 to 107 inclusive make 107 - 85 + 1 = 23 programs, so a row dropped from the list
    // fails here instead of going unchecked.
    ASSERT_EQ(std::size(kPrograms), 23u);
    for (const ProgramRow& row : kPrograms) {
        const FieldFxTaskProgram* p = Program(row.cls);
        // This one has to stop the test, because the lines below read through the pointer.
        ASSERT_NE(p, nullptr) << row.cls;
        EXPECT_EQ(p->initialize, nullptr) << row.cls;
        // The loop covers the whole callback table and not just the row's length, so a callback
        // beyond those listed is caught as well.
        for (size_t i = 0; i < size_t(kFieldFxTaskCallbacks); ++i) {
            if (i < row.callbacks.size()) {
                EXPECT_EQ(p->table.callbacks[i], row.callbacks[i].callback) << row.cls << " callback " << i;
                EXPECT_EQ(p->table.sizes[i], row.callbacks[i].bytes) << row.cls << " callback " << i;
            } else {
                EXPECT_EQ(p->table.callbacks[i], nullptr) << row.cls << " callback " << i;
            }
        }
        EXPECT_EQ(Triples(p->script), row.script) << row.cls;
    }
}

// Every task script ends, sets the variant first, and spawns only callbacks
// its program has; the variant is the program's own index but for 99, which
// shares 98's.
TEST(BuiltinTables, TaskScriptsEndAndSpawnWhatTheyHave) {
    // Works on the disassembled script, so it checks what the steps mean where the test before it
    // checks their numbers.
    for (int cls = 85; cls <= 107; ++cls) {
        const FieldFxTaskProgram* p = Program(cls);
        const std::vector<std::string> lines = scriptdisasm::TaskScript(p->script);
        // front and back below are undefined on an empty list, hence the hard stop.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "end") << cls;
        // Class 98 gives 98 - 85 = 13 and class 100 gives 15. Class 99 gives 13 again, so no
        // program sets variant 14.
        EXPECT_EQ(lines.front(), "v6 = " + std::to_string(cls == 99 ? 13 : cls - 85)) << cls;
        for (const std::string& l : lines) {
            // Searching backwards from position 0 can only match at the start of the line, which
            // makes this a prefix test.
            if (l.rfind("spawn ", 0) != 0) continue;
            // The prefix "spawn " is six characters long, so "spawn 2" leaves "2".
            const int id = std::stoi(l.substr(6));
            // Checked hard before the id is used as an index into the callback table.
            ASSERT_LT(id, kFieldFxTaskCallbacks) << cls;
            EXPECT_NE(p->table.callbacks[id], nullptr) << cls << ": " << l;
        }
    }
}

// Prints a track's keys as "r,g,b,frames" separated by spaces, the form the rows of kTracks are
// typed in.
std::string Keys(const FieldFxTrackStore& s) {
    std::string out;
    for (int k = 0; k < kFieldFxTrackKeys; ++k) {
        const RenderColorKey& key = s.keys[k];
        out += (k ? " " : "") + std::to_string(key.r) + "," + std::to_string(key.g) + "," + std::to_string(key.b) +
               "," + std::to_string(key.frames);
        // The closing key is printed before the loop stops, since its colour is the track's final
        // one. A track that fills every key without a 0 ends at the array's limit instead.
        if (key.frames == 0) break;
    }
    return out;
}

TEST(BuiltinTables, TracksAndTintsAreTheTypedRows) {
    // The loop indexes both lists with one counter, so unequal lengths must stop the test before
    // it starts.
    ASSERT_EQ(size_t(g_FieldFxBuiltinTrackCount), std::size(kTracks));
    for (size_t i = 0; i < std::size(kTracks); ++i) {
        // Compares addresses, which proves that the list names this very track and not another
        // with equal keys.
        EXPECT_EQ(g_FieldFxBuiltinTracks[i].store, kTracks[i].store) << i;
        EXPECT_EQ(Keys(*kTracks[i].store), kTracks[i].keys) << g_FieldFxBuiltinTracks[i].name;
    }
    for (const TintRow& t : kTints) {
        EXPECT_EQ(t.tint->r, t.r);
        EXPECT_EQ(t.tint->g, t.g);
        EXPECT_EQ(t.tint->b, t.b);
    }
}

// Every track sampled at every time from 0 to past its end gives what the
// independent sampler gives.
TEST(BuiltinTables, EveryTrackSamplesAsTheSamplerSays) {
    // The two lists run in parallel: entry i of each belongs to built-in track i, and the answers
    // are matched to them by position.
    std::vector<std::string> queries;
    std::vector<std::string> got;
    for (int i = 0; i < g_FieldFxBuiltinTrackCount; ++i) {
        // Sampling goes through a copy with a default header, so nothing held in the shared
        // track's header is carried into the result.
        FieldFxTrackStore copy = *g_FieldFxBuiltinTracks[i].store;
        copy.header = RenderColorTrack{};
        // keys counts the closing key too, while total is unaffected by it because its frames are
        // 0. The rotating effect's track has 4 keys and a total of 8 + 8 + 8 = 24.
        int keys = 0, total = 0;
        std::string q;
        while (keys < kFieldFxTrackKeys) {
            const RenderColorKey& k = copy.keys[keys++];
            q += " " + std::to_string(k.r) + " " + std::to_string(k.g) + " " + std::to_string(k.b) + " " +
                 std::to_string(k.frames);
            total += k.frames;
            if (k.frames == 0) break;
        }
        // Ten frames past the end too: the last colour holds.
        std::string samples;
        // Both ends are included: a total of 24 gives times 0 to 34, which is 35 samples.
        for (int t = 0; t <= total + 10; ++t) {
            RenderColor c{};
            FieldFx_SampleColorTrack(copy.track(), &c, t);
            // The layout has to equal the model's answer exactly, three numbers per time with
            // single spaces, because the two are compared as strings.
            samples += (t ? " " : "") + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
            q += " " + std::to_string(t);
        }
        // The key count goes first because keys and times follow as one run of numbers. With 4
        // keys, the first 16 numbers are colours and frames and the rest are times.
        queries.push_back("track " + std::to_string(keys) + q + " ;");
        got.push_back(samples);
    }
    // The queries go out in one call and come back as one line for each, in the same order.
    const std::vector<std::string> want = testcmd::AskModelLines("tests/fieldfx/colors_model.py", queries);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& line = want[i];
        const size_t bar = line.find(" | ");
        // Without this stop a missing separator would reach the substr below, where npos + 3 wraps
        // round to 2 and cuts the line at a meaningless place.
        ASSERT_NE(bar, std::string::npos) << line;
        // The separator " | " is three characters, so the samples start at bar + 3.
        EXPECT_EQ(line.substr(bar + 3), got[i]) << g_FieldFxBuiltinTracks[i].name;
    }
}

// One expected glow sprite. The intensity typed here is compared with the sprite's depth field,
// and flip has no column because it must be 0 in every row.
struct GlowRow {
    const FieldGlowSprite* sprite;
    int r, g, b, cell, clut, offset, intensity;
};
// Rows with equal values stand together, whichever effect they belong to. Near twins do differ:
// sprite 1 of GlowEffectB has offset 0 where those of GlowEffect and FourLayerGlow have -60. The
// glow effects hold 128 in the last column and the burst effect 127.
const GlowRow kGlows[] = {
    {&g_GlowEffectSprite0, 128, 128, 128, 189, 9, 0, 128},     {&g_GlowEffectBSprite0, 128, 128, 128, 189, 9, 0, 128},
    {&g_GlowEffectCSprite0, 128, 128, 128, 189, 9, 0, 128},    {&g_FourLayerGlowSprite0, 128, 128, 128, 189, 9, 0, 128},
    {&g_GlowEffectSprite1, 80, 80, 80, 104, 0, -60, 128},      {&g_FourLayerGlowSprite1, 80, 80, 80, 104, 0, -60, 128},
    {&g_GlowEffectBSprite1, 80, 80, 80, 104, 0, 0, 128},       {&g_GlowEffectSprite2, 80, 80, 80, 174, 7, -50, 128},
    {&g_GlowEffectBSprite2, 80, 80, 80, 174, 7, -50, 128},     {&g_FourLayerGlowSprite2, 80, 80, 80, 174, 7, -50, 128},
    {&g_GlowEffectCSprite1, 80, 80, 80, 172, 6, -50, 128},     {&g_GlowEffectSprite3, 128, 128, 128, 66, 32, 50, 128},
    {&g_FourLayerGlowSprite3, 128, 128, 128, 66, 32, 50, 128}, {&g_BurstEffectSprite0, 128, 128, 128, 128, 4, -50, 127},
    {&g_BurstEffectSprite1, 128, 128, 128, 66, 32, 50, 127},   {&g_BurstEffectSprite2, 64, 128, 64, 104, 0, -99, 127},
    {&g_BurstEffectSprite3, 128, 128, 128, 110, 3, -100, 127},
};

// One expected billboard. The single scale stands for both axes, and the angle has no column
// because it must be 0.
struct BillboardRow {
    const FieldBillboard* sprite;
    int r, g, b, cell, clut, depth, scale;  // scale 0: set per frame
};
// These are the values stored in the templates, not always what is drawn. The streak's row is
// black, yet the status flash draws its streak in the colour its script puts in registers 0 to 2.
const BillboardRow kBillboards[] = {
    {&g_BurstEffectBState0, 128, 128, 128, 110, 3, -150, 164}, {&g_BurstEffectBState1, 255, 176, 176, 70, 48, -110, 0},
    {&g_BurstEffectBState2, 21, 32, 32, 64, 32, -100, 1524},   {&g_BurstEffectCState, 128, 128, 128, 0, 5, -100, 768},
    {&g_PointSpriteStreakSprite, 0, 0, 0, 104, 0, -100, 0},    {&g_PointSpriteState0, 0, 0, 0, 104, 0, 0, 0},
    {&g_PointSpriteState1, 128, 128, 128, 188, 8, 0, 424},     {&g_PointSpriteState4, 128, 128, 128, 70, 48, -80, 0},
};

// Each sprite's fields are gathered into a vector and compared at once, so a failure shows the
// whole row beside the typed one. The order of fields must be the same in both lists.
TEST(BuiltinTables, SpriteTemplatesAreTheTypedRows) {
    for (const GlowRow& t : kGlows) {
        const FieldGlowSprite& s = *t.sprite;
        EXPECT_EQ(std::vector<int>({s.r, s.g, s.b, s.cell, s.clut, s.flip, s.offset, s.depth}),
                  std::vector<int>({t.r, t.g, t.b, t.cell, t.clut, 0, t.offset, t.intensity}));
    }
    for (const BillboardRow& t : kBillboards) {
        const FieldBillboard& s = *t.sprite;
        // The scale appears twice on the expected side, once for each axis, followed by the fixed
        // angle of 0.
        EXPECT_EQ(std::vector<int>({s.rgb[0], s.rgb[1], s.rgb[2], s.cell, s.clut, s.depth, s.scaleX, s.scaleY, s.angle}),
                  std::vector<int>({t.r, t.g, t.b, t.cell, t.clut, t.depth, t.scale, t.scale, 0}));
    }
    // A rotation of 1024 is a quarter of the 4096-step circle, here about the x axis alone.
    for (const FieldOrientedSprite* s : {&g_PointSpriteGroundRingSprite, &g_PointSpriteState3}) {
        EXPECT_EQ(std::vector<int>({s->rotation.vx, s->rotation.vy, s->rotation.vz}), std::vector<int>({1024, 0, 0}));
    }
    EXPECT_EQ(std::vector<int>({g_PointSpriteGroundRingSprite.rgb[0], g_PointSpriteGroundRingSprite.cell,
                                g_PointSpriteGroundRingSprite.clut, g_PointSpriteGroundRingSprite.depth}),
              std::vector<int>({160, 104, 0, -100}));
    // Cell 66, clut 32 and depth 50 are the same values as in the glow rows for sprite 3, there
    // held in the offset column.
    EXPECT_EQ(std::vector<int>({g_PointSpriteState3.rgb[0], g_PointSpriteState3.cell, g_PointSpriteState3.clut,
                                g_PointSpriteState3.depth}),
              std::vector<int>({128, 66, 32, 50}));
}

}  // namespace
