// The name windows: choosing one, its default text, and editing it a letter
// at a time without ever writing past its room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mods_fake.h"
#include "record_fixture.h"
#include "save/save.h"

namespace {

using recordtest::RecordTest;
using recordtest::Text;
using recordtest::WindowText;

// The four windows, with their room and where their room ends.
struct Window {
    const char* name;
    int32_t index;   // header window index, when there is no record
    int32_t kind;    // record kind, or -1 for a header window
    int32_t room;
};
const Window kWindows[] = {
    {"header window 0", 0, -1, 8},
    {"header window 1", 1, -1, 13},
    {"item window 0", 1, 3, 16},
    {"item window 1 (armour)", 1, 9, 16},
};

class NameWindowTest : public RecordTest {
protected:
    // Selects a window; the record of an item window is this fixture's.
    uint8_t* Select(const Window& w, int32_t item = 2) {
        g_SaveMetadataWindowIndex = w.index;
        record_ = {};
        record_.kind = uint8_t(w.kind);
        record_.itemId = uint8_t(item);
        Save_SelectMetadataWindow(w.kind < 0 ? nullptr : &record_);
        return g_SaveMetadataCursor;
    }
    void Put(const std::vector<uint8_t>& text) { std::memcpy(g_SaveMetadataCursor, text.data(), text.size()); }
    std::vector<uint8_t> Now(int room) const { return WindowText(g_SaveMetadataCursor, room); }
    void Append(const std::vector<uint8_t>& letter) { Save_AppendMetadataLetter(letter.data(), int32_t(letter.size())); }

    ItemDataRecord record_{};
};

TEST_F(NameWindowTest, SelectionPicksTheWindowOfTheRecordOrOfTheIndex) {
    SaveRuntimeState& r = g_SaveRuntimeState;
    const uint8_t* expected[] = {r.windows.header.saveName, r.windows.header.ilkaName, r.cursorMetadata[0].text,
                                 r.cursorMetadata[1].text};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kWindows[i].name);
        g_SaveMetadataWindowLength = 0;
        EXPECT_EQ(Select(kWindows[i]), expected[i]);
        EXPECT_EQ(Save_GetMetadataCursor(), expected[i]);
        EXPECT_EQ(g_SaveMetadataWindowLength, 8);
        EXPECT_EQ(g_SaveMetadataSourceRecord, kWindows[i].kind < 0 ? nullptr : &record_);
    }
    g_SaveMetadataWindowIndex = 0;
    EXPECT_EQ(Save_GetActiveMetadataBuffer(), r.windows.header.saveName);
    g_SaveMetadataWindowIndex = 1;
    EXPECT_EQ(Save_GetActiveMetadataBuffer(), r.windows.header.ilkaName);
}

TEST_F(NameWindowTest, ResetChoosesThePlayersNameInWindowOne) {
    g_SaveMetadataWindowIndex = 0;
    g_SaveMetadataSourceRecord = &record_;
    g_SaveMetadataCursor = nullptr;
    g_SaveMetadataWindowLength = 3;
    Save_ResetMetadataWindow();
    EXPECT_EQ(Save_GetMetadataWindowIndex(), 1);
    EXPECT_EQ(g_SaveMetadataSourceRecord, nullptr);
    EXPECT_EQ(g_SaveMetadataCursor, g_SaveRuntimeState.windows.header.ilkaName);
    EXPECT_EQ(g_SaveMetadataWindowLength, 8);
}

TEST_F(NameWindowTest, DefaultTextIsTheItemNameOrThePlayersName) {
    struct Case {
        size_t window;
        int32_t item;
        std::vector<uint8_t> text;
    } const cases[] = {
        {0, 0, Text("Rhen")},
        {1, 0, Text("Rhen")},
        {2, 2, Text("Blade")},  // item text entry itemId - 1
        {3, 3, Text("Coat")},
        {2, 9, {0xFF}},  // no such item name: the window is left empty
    };
    for (const Case& c : cases) {
        const Window& w = kWindows[c.window];
        SCOPED_TRACE(std::string(w.name) + " item " + std::to_string(c.item));
        uint8_t* at = Select(w, c.item);
        std::memset(at, 0x5A, size_t(w.room));
        Save_LoadMetadataWindowText();
        std::vector<uint8_t> expected = c.text;
        expected.resize(8, 0xFF);  // the window length's bytes are filled first
        expected.resize(size_t(w.room), 0x5A);
        EXPECT_EQ(std::vector<uint8_t>(at, at + w.room), expected);
    }
}

// Eight letters fill a window; a ninth replaces the eighth.
TEST_F(NameWindowTest, NinthLetterReplacesTheEighth) {
    for (size_t i = 1; i < 4; ++i) {  // window 0 has no room for eight letters
        const Window& w = kWindows[i];
        SCOPED_TRACE(w.name);
        Select(w);
        Put(Text("ABCDEFG"));
        EXPECT_EQ(Save_GetMetadataRemainingChars(), 1);
        Save_AppendMetadataChar('H');
        EXPECT_EQ(Now(w.room), Text("ABCDEFGH"));
        EXPECT_EQ(Save_GetMetadataRemainingChars(), 0);
        Save_AppendMetadataChar('Z');
        EXPECT_EQ(Now(w.room), Text("ABCDEFGZ"));
        Append({'Y'});
        EXPECT_EQ(Now(w.room), Text("ABCDEFGY"));
    }
}

TEST_F(NameWindowTest, DeleteTakesAWholeLetter) {
    struct Case {
        const char* what;
        std::vector<uint8_t> before, after;
        int32_t result;
    } const cases[] = {
        {"one-byte letter", Text("ABC"), Text("AB"), 1},
        {"two-byte code as one", {'A', 'B', 0xFA, 0x41, 0xFF}, {'A', 'B', 0xFF, 0xFF}, 1},
        {"a letter after a code whose second byte is high", {'A', 0xFA, 0xFB, 'C', 0xFF}, {'A', 0xFA, 0xFB, 0xFF}, 1},
        {"only letter", Text("A"), {0xFF}, 1},
        {"empty", {0xFF, 'Q'}, {0xFF, 'Q'}, 0},
        {"past the window length: the eighth letter goes", Text("ABCDEFGHIJK"), Text("ABCDEFG"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(kWindows[3]);
        std::memset(g_SaveMetadataCursor, 0xEE, 16);
        Put(c.before);
        EXPECT_EQ(Save_DeleteMetadataChar(), c.result);
        EXPECT_EQ(std::vector<uint8_t>(g_SaveMetadataCursor, g_SaveMetadataCursor + c.after.size()), c.after);
    }
    // A window length of 0 takes no delete.
    Select(kWindows[1]);
    Put(Text("AB"));
    g_SaveMetadataWindowLength = 0;
    EXPECT_EQ(Save_DeleteMetadataChar(), 0);
    EXPECT_EQ(Now(13), Text("AB"));
}

TEST_F(NameWindowTest, AppendsTakeOneOrTwoByteLettersOnly) {
    Select(kWindows[2]);
    Put({0xFF});
    Append({'A'});
    Append({0xFB, 0x30});
    Append({'C'});
    EXPECT_EQ(Now(16), (std::vector<uint8_t>{'A', 0xFB, 0x30, 'C', 0xFF}));
    EXPECT_EQ(Save_GetMetadataRemainingChars(), 5);
    const uint8_t three[] = {'X', 'Y', 'Z'};
    Save_AppendMetadataLetter(three, 3);
    Save_AppendMetadataLetter(three, 0);
    EXPECT_EQ(Now(16), (std::vector<uint8_t>{'A', 0xFB, 0x30, 'C', 0xFF}));
    // A one-byte letter in place of a full window's last two-byte code takes both bytes.
    Put({'1', '2', '3', '4', '5', '6', '7', 0xFA, 0x41, 0xFF});
    Save_AppendMetadataChar('Q');
    EXPECT_EQ(Now(16), (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', 'Q', 0xFF}));
    EXPECT_EQ(g_SaveMetadataCursor[9], 0xFF) << "the code's old terminator stays";
}

// Appending until nothing changes: each window keeps to its room (text and
// terminator), and the byte after the room is never written.
TEST_F(NameWindowTest, AppendsStopAtTheRoom) {
    struct Case {
        size_t window;
        std::vector<uint8_t> letter;
        int32_t letters;  // how many the window ends up holding
    } const cases[] = {
        {0, {'a'}, 7},       {0, {0xFB, 0x31}, 3}, {1, {'a'}, 8},       {1, {0xFB, 0x31}, 6},
        {2, {'a'}, 8},       {2, {0xFB, 0x31}, 7}, {3, {'a'}, 8},       {3, {0xFB, 0x31}, 7},
    };
    for (const Case& c : cases) {
        const Window& w = kWindows[c.window];
        SCOPED_TRACE(std::string(w.name) + " letters of " + std::to_string(c.letter.size()));
        uint8_t* at = Select(w);
        std::memset(at, 0xFF, size_t(w.room));
        // Canary: the byte after the room (item window 1 ends the record; ASan guards it).
        uint8_t* after = c.window == 3 ? nullptr : at + w.room;
        if (after) *after = 0x5C;
        for (int i = 0; i < 12; ++i) Append(c.letter);
        std::vector<uint8_t> expected;
        for (int i = 0; i < c.letters; ++i) expected.insert(expected.end(), c.letter.begin(), c.letter.end());
        expected.push_back(0xFF);
        EXPECT_EQ(Now(w.room), expected);
        EXPECT_EQ(Save_GetMetadataRemainingChars(), 8 - c.letters);
        if (after) {
            EXPECT_EQ(*after, 0x5C);
        }
        // A one-byte letter still fits where the room has a byte left.
        const int32_t used = int32_t(expected.size());
        Append({'z'});
        if (c.letters < 8 && used + 1 <= w.room) {
            expected.back() = 'z';
            expected.push_back(0xFF);
        } else if (c.letters == 8 && c.letter.size() == 1) {
            expected[expected.size() - 2] = 'z';
        }
        EXPECT_EQ(Now(w.room), expected);
        if (after) {
            EXPECT_EQ(*after, 0x5C);
        }
    }
}

// A default name longer than its window (a translation may make it so): only
// whole letters that leave room for the terminator are copied.
TEST_F(NameWindowTest, LongDefaultNameIsCutToTheRoom) {
    std::vector<uint8_t> long_name = Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    std::vector<uint8_t> coded = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0xFA, 0x42, 'x', 'y', 0xFC,
                                  0x43, 0xFF};
    std::vector<uint8_t>* system_name = &long_name;
    std::vector<uint8_t>* item_name = &long_name;
    fakes::ModsScript mods;
    mods.other = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_TEXT_LOOKUP) return 0;
        auto* p = static_cast<VnHookTextLookup*>(payload);
        if (p->table == 4 && p->index == 30) *p->text = system_name->data();
        if (p->table == 8) *p->text = item_name->data();
        return 1;
    };
    struct Case {
        size_t window;
        std::vector<uint8_t>* text;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {0, &long_name, Text("ABCDEFG")},
        {1, &long_name, Text("ABCDEFGHIJKL")},
        {2, &long_name, Text("ABCDEFGHIJKLMNO")},
        {3, &long_name, Text("ABCDEFGHIJKLMNO")},
        {1, &coded, Text("abcdefghijk")},  // the code at bytes 11-12 leaves no room for the end
        {2, &coded, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0xFA, 0x42, 'x', 'y', 0xFF}},
    };
    for (const Case& c : cases) {
        const Window& w = kWindows[c.window];
        SCOPED_TRACE(w.name);
        system_name = item_name = c.text;
        uint8_t* at = Select(w);
        uint8_t* after = c.window == 3 ? nullptr : at + w.room;
        if (after) *after = 0x5C;
        Save_LoadMetadataWindowText();
        EXPECT_EQ(std::vector<uint8_t>(at, at + c.expected.size()), c.expected);
        if (after) {
            EXPECT_EQ(*after, 0x5C);
        }
    }
    // The new game takes it the same way; the header's last bytes keep their values.
    system_name = &long_name;
    Save_InitMetadataState();
    const SaveRuntimeHeader& h = g_SaveRuntimeState.windows.header;
    EXPECT_EQ(WindowText(h.ilkaName, 13), Text("ABCDEFGHIJKL"));
    EXPECT_EQ(h.menuLayout, 0);
    EXPECT_EQ(h.reserved1E, 0);
    EXPECT_EQ(h.drawBaseY, 8);
}

}  // namespace
