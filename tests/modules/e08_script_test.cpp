// Event scene E08's four object scripts, decoded by a disassembler of the
// tests' own: each listing reads as the class's sequence is told; every
// branch lands inside its script; and the real class starts each handler on
// the frames of its schedule, its script halting on the frame it should.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e08_world.h"
#include "room_lib/room_lib.h"

namespace modulestest::e08 {
namespace {

// What one word decodes to. A target of -1 is also what a bad backward branch could give, so
// callers check the text for "goto" before they take it as no branch.
struct Decoded {
    std::string text;
    int target = -1;  // a branch's landing word, -1 for none
};

// One word at position `at`: its text, and where a branch would land.
Decoded Decode(uint32_t w, int at) {
    // The low half is a signed value and the high half holds the operation, with the register in
    // its lowest four bits. 0x00120064 has high half 0x12 and low half 100, which reads as "r2 =
    // 100".
    const int16_t v = int16_t(w & 0xFFFF);
    const int hi = int(w >> 16);
    const int r = hi & 0xF;
    const int dd = int(int8_t((w >> 16) & 0xFF));
    std::ostringstream s;
    Decoded d;
    if (w == 0xFFFFFFFFu) {
        s << "end";
    } else if (w == 0xFFFFFFFEu) {
        s << "nop";
    } else if (w == 0xFFFFFFFDu) {
        s << "free all";
    } else if (hi == 1) {
        s << "start " << v;
    } else if (hi == 2) {
        s << "wait " << v;
    } else if ((hi & 0xFFF0) == 0x10) {
        s << "r" << r << " = " << v;
    } else if ((hi & 0xFFF0) == 0x20) {
        s << "r" << r << " += " << v;
    } else if ((hi & 0xFFF0) == 0x30) {
        s << "r" << r << " -= " << v;
    } else if ((hi & 0xFFF0) == 0x40) {
        s << "r" << r << " = v" << v;
    } else if ((hi & 0xFFF0) == 0x50) {
        s << "v" << v << " = r" << r;
    } else if ((w >> 28) == 1 || (w >> 28) == 2) {
        // Branches keep the register in bits 24 to 27 and a signed distance in bits 16 to 23,
        // counted from the word after the branch. At word 3, 0x10070001 gives 3 + 1 + 7 = 11: "if
        // r0 == 1 goto 11".
        d.target = at + 1 + dd;
        s << "if r" << ((w >> 24) & 0xF) << ((w >> 28) == 1 ? " == " : " != ") << v << " goto " << d.target;
    } else if ((w >> 28) == 3) {
        // The distance is a signed byte, so loops can go back: from word 6 a byte of 0xFB is -5
        // and lands on 6 + 1 - 5 = 2.
        d.target = at + 1 + dd;
        s << "goto " << d.target;
    } else {
        // An unknown word is printed in hex, so the comparison of listings fails and shows it.
        s << "? " << std::hex << w;
    }
    d.text = s.str();
    return d;
}

std::vector<std::string> Listing(const uint32_t* words, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::to_string(i) + ": " + Decode(words[i], i).text);
    return out;
}

struct Script {
    const char* name;
    const uint32_t* words;
    int count;
    std::vector<std::string> listing;
};

// Class 1 loads r2 before each compare, so the branch to word 23 leaves that orb's own value
// there: 100 when r0 is 36, -300 when it is 46. Class 2 clears v1 before its handlers start and
// reads it back after the wait; anything but 1 ends the script.
std::vector<Script> Scripts() {
    // Class 3 starts handler 2 twice within one frame, first with 28 and 0 in r2 and r3, then with
    // 60 and 1, so the registers must be set again between the two starts.
    return {
        {"class 0", g_RoomScript__scene_e08_skytower.words, g_RoomScript__scene_e08_skytower.count,
         {"0: start 0", "1: r0 = 0", "2: if r0 == 0 goto 7", "3: if r0 == 1 goto 11", "4: r0 += 1", "5: wait 0",
          "6: goto 2", "7: start 1", "8: wait 10", "9: start 2", "10: goto 4", "11: end"}},
        {"class 1", g_SceneE08OrbScript, kSceneE08OrbWords,
         {"0: r1 = 6",          "1: start 0",         "2: r0 = 0",           "3: r2 = 0",
          "4: if r0 == 34 goto 23", "5: r2 = 100",    "6: if r0 == 36 goto 23", "7: r2 = -100",
          "8: if r0 == 38 goto 23", "9: r2 = 200",    "10: if r0 == 40 goto 23", "11: r2 = -200",
          "12: if r0 == 42 goto 23", "13: r2 = 300",  "14: if r0 == 44 goto 23", "15: r2 = -300",
          "16: if r0 == 46 goto 23", "17: if r0 == 50 goto 25", "18: r0 += 1", "19: wait 0",
          "20: goto 3",         "21: start 1",        "22: goto 18",         "23: start 2",
          "24: goto 18",        "25: end"}},
        {"class 2", g_SceneE08SlotsScript, kSceneE08SlotsWords,
         {"0: r0 = 0",           "1: v1 = r0",          "2: start 0",          "3: r0 = 0",
          "4: start 9",          "5: wait 30",          "6: r1 = v1",          "7: if r1 == 0 goto 34",
          "8: if r1 == 1 goto 10", "9: goto 34",        "10: if r0 == 0 goto 28", "11: if r0 == 5 goto 24",
          "12: if r0 == 15 goto 26", "13: if r0 == 75 goto 30", "14: if r0 == 120 goto 32",
          "15: if r0 == 145 goto 22", "16: if r0 == 250 goto 34", "17: r0 += 1", "18: wait 0",
          "19: goto 10",         "20: start 7",         "21: goto 17",         "22: start 6",
          "23: goto 17",         "24: start 2",         "25: goto 17",         "26: start 5",
          "27: goto 17",         "28: start 3",         "29: goto 17",         "30: start 4",
          "31: goto 17",         "32: start 8",         "33: goto 17",         "34: end"}},
        {"class 3", g_SceneE08LayeredSpriteScript, kSceneE08LayeredSpriteWords,
         {"0: start 0",          "1: start 5",          "2: r0 = 0",           "3: if r0 == 2 goto 14",
          "4: if r0 == 10 goto 23", "5: if r0 == 18 goto 23", "6: if r0 == 26 goto 23", "7: if r0 == 20 goto 16",
          "8: if r0 == 24 goto 25", "9: if r0 == 28 goto 25", "10: if r0 == 110 goto 27", "11: r0 += 1",
          "12: wait 0",          "13: goto 3",          "14: start 1",         "15: goto 11",
          "16: r2 = 28",         "17: r3 = 0",          "18: start 2",         "19: r2 = 60",
          "20: r3 = 1",          "21: start 2",         "22: goto 11",         "23: start 3",
          "24: goto 11",         "25: start 4",         "26: goto 11",         "27: end"}},
    };
}

TEST(E08Scripts, EachScriptDecodesAsItsSequenceAndEveryBranchLandsInside) {
    for (const Script& s : Scripts()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Listing(s.words, s.count), s.listing);
        for (int i = 0; i < s.count; ++i) {
            const int target = Decode(s.words[i], i).target;
            // A word is skipped only if it is no branch at all. A branch landing before word 0
            // also has a negative target, but its text holds "goto", so it goes on to fail the
            // range check.
            if (target < 0 && Decode(s.words[i], i).text.find("goto") == std::string::npos) continue;
            EXPECT_GE(target, 0) << i;
            EXPECT_LT(target, s.count) << i;
        }
        EXPECT_EQ(s.words[s.count - 1], 0xFFFFFFFFu);
    }
}

// The frames (from the class's first frame) on which each handler starts,
// and the frame the script halts on.
struct Schedule {
    // A frame stands twice in a list when the handler starts twice in it, and a handler that must
    // not start has no entry, so an unexpected start breaks the comparison of the maps.
    int cls;
    int32_t chance;
    std::map<int, std::vector<int>> starts;
    int halted;
};

class E08ScheduleTest : public E08World {};

TEST_F(E08ScheduleTest, TheRealClassesStartEachHandlerOnItsScheduledFrames) {
    // An orb launches 6 frames after its start (its glow starts then) and
    // lands 10 frames later (its impact).
    std::vector<int> orbs, glows, impacts;
    for (int f = 34; f <= 46; f += 2) {
        orbs.push_back(f);
        glows.push_back(f + 6);
        impacts.push_back(f + 16);
    }
    // A wait of n resumes n + 1 frames later. Class 2 waits 30 and enters its loop on frame 31
    // with r0 at 0, so its later starts fall on 31 plus the value compared: 5 gives 36, 145 gives
    // 176, and the end at 250 gives 281.
    const Schedule schedules[] = {
        {0, 0, {{0, {0}}, {1, {0}}, {2, {11}}}, 12},
        {1, 0, {{0, {0}}, {1, glows}, {2, orbs}, {3, impacts}}, 50},
        {2, 0, {{0, {0}}, {9, {0}}}, 31},
        {2, 256, {{0, {0}}, {9, {0}}, {3, {31}}, {2, {36}}, {5, {46}}, {4, {106}}, {8, {151}}, {6, {176}}}, 281},
        {3, 0, {{0, {0}}, {5, {0}}, {1, {2}}, {3, {10, 18, 26}}, {2, {20, 20}}, {4, {24, 28}}}, 110},
    };
    for (const Schedule& s : schedules) {
        SCOPED_TRACE("class " + std::to_string(s.cls) + " chance " + std::to_string(s.chance));
        // Each schedule gets a world of its own. Taking down before setting up keeps the calls
        // paired with those the test framework makes around the test.
        TearDown();
        SetUp();
        PlacePlayer(-3900, 3900);
        StartE08(s.cls, 0, s.chance);
        std::map<int, std::vector<int>> starts;
        int halted = -1;
        for (int f = 0; f < 300 && Running(); ++f) {
            Frame();
            // The counts are added to, so a zeroed array each frame leaves just this frame's
            // starts.
            int counted[10] = {};
            CountStarts(counted);
            for (int id = 0; id < 10; ++id)
                for (int n = 0; n < counted[id]; ++n) starts[id].push_back(f);
            if (halted < 0 && Object()->state.halted) halted = f;
        }
        EXPECT_EQ(starts, s.starts);
        EXPECT_EQ(halted, s.halted);
        // A halted script does not end the process while slots are still live, so it may have to
        // be stopped here.
        if (Running()) Op(roomlibtest::kOpStop, {slot_});
    }
}

}  // namespace
}  // namespace modulestest::e08
