// Checkpoints on the real host and the real card builder: the card of the
// running game with its companion bytes kept in memory, the file's fields
// and CRC, what reading refuses, the game's own checks of a card block,
// putting a checkpoint back into the running game, and replacing a slot
// file through the file seam, also when the process is killed mid-write.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "ext_fixture.h"
#include "host/vn_checkpoint.h"
#include "save/save.h"

namespace checkpointtest {
namespace {

using exttest::Bytes;

// Builds checkpoints from a running game, then damages, reloads, commits or interrupts them to pin
// down the layout and the refusals. A file is 32 header bytes, the 8192-byte card at offset 32 and
// the companion bytes from 8224 on. The order of a save is vn_checkpoint_build_card, which fills
// g_MemCardFileBuffer and stages the companion bytes, then pack or write, and only then
// vn_mod_save_cancelled, which drops the staged bytes. Tests that edit a file reseal it when
// something other than the file CRC has to refuse it.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// zlib's CRC of a checkpoint with its CRC field zero.
uint32_t ZlibFileCrc(Bytes file) {
    // The file came in by value, so zeroing bytes 20 to 23 leaves the caller's stored CRC alone
    // and lets it be compared with the result.
    SetLe32(file.data() + 20, 0);
    return static_cast<uint32_t>(::crc32(0, file.data(), static_cast<uInt>(file.size())));
}
// The old CRC need not be cleared first, and a file that was grown or cut is covered at its
// present size.
void Reseal(Bytes& file) { SetLe32(file.data() + 20, ZlibFileCrc(file)); }

// Runs the test body in dir so that a stray ".vn-ext" of the working
// directory shows.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
        // The old directory is already in old_ here, because members are initialised before the
        // body runs.
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    // An absolute path, so the way back does not depend on which directory is current at the end.
    std::filesystem::path old_;
};

class CheckpointTest : public exttest::ExtTest {
protected:
    // A running game whose mod_a section "mod_a/state" (100 bytes) is
    // enabled and filled with seed.
    void StartWithSection(uint8_t seed) {
        // An ASSERT that fails in this helper returns from the helper only; the test body would go
        // on with the section not enabled.
        section_ = Add("mod_a/state", 1, 100);
        Start();
        section_->Fill(seed);
        ASSERT_EQ(vn_extension_enable(&section_->sec), VN_REG_OK);
    }
    // The running game as a checkpoint file's bytes.
    Bytes Capture() {
        // Room for the largest possible file; the resize below cuts it to the bytes that pack
        // reports in used.
        Bytes file(VN_CHECKPOINT_MAX_FILE);
        uint32_t used = 0;
        EXPECT_EQ(vn_checkpoint_build_card(), 0);
        EXPECT_EQ(vn_checkpoint_pack(file.data(), static_cast<uint32_t>(file.size()), &used, g_MemCardFileBuffer), 0);
        // Has to come after pack, which needs the staged companion bytes as well as the card.
        vn_mod_save_cancelled();
        file.resize(used);
        return file;
    }
    // Null until StartWithSection has run; a test that calls plain Start() must not use it.
    exttest::TestSection* section_ = nullptr;
};

TEST_F(CheckpointTest, PacksTheRunningGameWithItsCompanionBytesAndWritesNoFileBesideIt) {
    StartWithSection(0x21);
    InFolder here(dir_.path());
    const Bytes file = Capture();
    // An assertion rather than an expectation, since the reads below go past offset 8224 and need
    // companion bytes to be there.
    ASSERT_GT(file.size(), VN_CHECKPOINT_MIN_FILE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 4), "VNCP");
    EXPECT_EQ(Le32(file.data() + 4), 1u);
    EXPECT_EQ(Le32(file.data() + 8), 8192u);
    // The companion size is what follows header and card: a file of 8324 bytes would store 100
    // here.
    EXPECT_EQ(Le32(file.data() + 12), file.size() - VN_CHECKPOINT_MIN_FILE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 16), 4), "1UNV");
    EXPECT_EQ(Le32(file.data() + 20), ZlibFileCrc(file));
    EXPECT_EQ(Le32(file.data() + 24), 0u);
    EXPECT_EQ(Le32(file.data() + 28), 0u);
    // The tail's link names exactly the embedded bytes.
    const Bytes link = exttest::LinkOf(file.data() + 32);
    ASSERT_EQ(link.size(), VN_EXT_LINK_SIZE);
    const uint32_t n = Le32(file.data() + 12);
    // The link repeats the companion's size at its offset 8 and the companion's CRC-32 at 12,
    // which ties the card to these bytes and no others.
    EXPECT_EQ(Le32(link.data() + 8), n);
    EXPECT_EQ(Le32(link.data() + 12), static_cast<uint32_t>(::crc32(0, file.data() + 8224, n)));
    // The companion bytes carry the binding name, never a staged file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 8224 + 20)), VN_CHECKPOINT_BINDING);
    // The working directory is dir_ for this test, so a file created under a relative name would
    // be found here too.
    EXPECT_FALSE(exttest::Exists(dir_ / ".vn-ext"));
    EXPECT_EQ(vn_checkpoint_native_valid(file.data() + 32), 1);

    // Read back: admitted under the binding, applied at SAVE_READ.
    section_->Fill(0x99);
    // The section now holds 0x99, so the 0x21 pattern can come back only through the file.
    // Unpacking just fills block; the section changes when SAVE_READ is dispatched on it.
    Bytes block(8192);
    ASSERT_EQ(vn_checkpoint_unpack(file.data(), static_cast<uint32_t>(file.size()), VN_CHECKPOINT_BINDING,
                                   block.data()),
              0);
    EXPECT_EQ(0, std::memcmp(block.data(), file.data() + 32, 8192));
    vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
    EXPECT_EQ(section_->data, exttest::Pattern(100, 0x21));
}

TEST_F(CheckpointTest, BuildingLeavesTheRunningGameAsItWas) {
    StartWithSection(0x10);
    // A recognisable value set before the build, so that a build that resets or recomputes this
    // variable is noticed.
    D_800A5D50 = 1234;
    const int32_t token = g_SceneDispatchToken;
    static uint8_t before[sizeof g_SaveRuntimeState];
    std::memcpy(before, &g_SaveRuntimeState, sizeof before);
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    vn_mod_save_cancelled();
    EXPECT_EQ(D_800A5D50, 1234);
    EXPECT_EQ(g_SceneDispatchToken, token);
    // Compares the raw bytes of the whole state, so a change in a field this test does not know
    // about fails as well.
    EXPECT_EQ(0, std::memcmp(before, &g_SaveRuntimeState, sizeof before));
}

TEST_F(CheckpointTest, OneChangedByteAnywhereIsRefused) {
    StartWithSection(0x30);
    const Bytes file = Capture();
    Bytes block(8192);
    std::vector<size_t> offsets;
    // The whole header and the first 32 card bytes are tried one by one. After that a step of 89
    // (64, 153, 242 and so on) samples card and companion bytes, and the last byte is added
    // because the step may miss it.
    for (size_t at = 0; at < 64; ++at) offsets.push_back(at);
    for (size_t at = 64; at < file.size(); at += 89) offsets.push_back(at);
    offsets.push_back(file.size() - 1);
    for (size_t at : offsets) {
        Bytes bad = file;
        // Flipping a bit always changes the byte, whereas storing a fixed value might write what
        // is already there.
        bad[at] ^= 0x01;
        EXPECT_EQ(vn_checkpoint_unpack(bad.data(), static_cast<uint32_t>(bad.size()), VN_CHECKPOINT_BINDING,
                                       block.data()),
                  -1)
            << "byte " << at;
    }
}

// Each change is resealed with a correct CRC, so that the field itself is
// what refuses the file.
TEST_F(CheckpointTest, MalformedFieldsAreRefusedEvenUnderAValidCrc) {
    StartWithSection(0x31);
    const Bytes good = Capture();
    struct Case {
        // Lambdas that capture nothing convert to this plain function pointer, so each case
        // carries its own edit.
        const char* what;
        void (*change)(Bytes&);
    };
    const Case cases[] = {
        {"one stray byte after the file", [](Bytes& f) { f.push_back(0); }},
        {"one byte short", [](Bytes& f) { f.pop_back(); }},
        {"format 2", [](Bytes& f) { SetLe32(f.data() + 4, 2); }},
        {"card size 8191", [](Bytes& f) { SetLe32(f.data() + 8, 8191); }},
        {"companion size off by one", [](Bytes& f) { SetLe32(f.data() + 12, Le32(f.data() + 12) + 1); }},
        {"companion size 8193", [](Bytes& f) {
             // The file is resized to 16417 bytes to agree with the field, so a mismatch between
             // the two is not what refuses it; 8193 is one more than 8192.
             SetLe32(f.data() + 12, 8193);
             f.resize(8224 + 8193);
         }},
        {"writer tag", [](Bytes& f) { f[16] = '2'; }},
        {"first reserved word", [](Bytes& f) { f[24] = 1; }},
        {"second reserved word", [](Bytes& f) { f[31] = 1; }},
        {"magic", [](Bytes& f) { f[3] = 'Q'; }},
        // A file beside a checkpoint is never looked for.
        {"companion bytes dropped while the tail links them", [](Bytes& f) {
             // Length and size field agree on a file without companion bytes, which leaves the
             // link in the card's tail as the contradiction.
             f.resize(8224);
             SetLe32(f.data() + 12, 0);
         }},
    };
    Bytes block(8192);
    for (const Case& c : cases) {
        // Every case starts from the good file, so edits do not add up.
        Bytes bad = good;
        c.change(bad);
        Reseal(bad);
        EXPECT_EQ(vn_checkpoint_unpack(bad.data(), static_cast<uint32_t>(bad.size()), VN_CHECKPOINT_BINDING,
                                       block.data()),
                  -1)
            << c.what;
    }
    // The control for the loop above: an unedited file that went through Reseal is still accepted,
    // so the refusals come from the edits and not from the resealing.
    Bytes same = good;
    Reseal(same);
    EXPECT_EQ(vn_checkpoint_unpack(same.data(), static_cast<uint32_t>(same.size()), VN_CHECKPOINT_BINDING,
                                   block.data()),
              0);
    EXPECT_EQ(vn_checkpoint_unpack(same.data(), static_cast<uint32_t>(same.size()), "ANOTHER-NAME", block.data()),
              -1)
        << "the companion bytes belong to the binding name";
}

TEST_F(CheckpointTest, PackingChecksTheLinkAgainstTheStagedBytes) {
    StartWithSection(0x40);
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    Bytes file(VN_CHECKPOINT_MAX_FILE);
    uint32_t used = 0;
    // The companion size is taken from the card's own link, so the exact capacity n + 8224 is
    // known before anything is packed.
    const uint32_t n = Le32(exttest::LinkOf(g_MemCardFileBuffer).data() + 8);
    EXPECT_EQ(vn_checkpoint_pack(file.data(), n + 8223, &used, g_MemCardFileBuffer), -1) << "cap one short";
    EXPECT_EQ(vn_checkpoint_pack(file.data(), n + 8224, &used, g_MemCardFileBuffer), 0);
    EXPECT_EQ(used, n + 8224);
    EXPECT_EQ(vn_checkpoint_pack(file.data(), n + 8224, nullptr, g_MemCardFileBuffer), -1);
    static uint8_t card[8192];
    // Keeps the linked card, to offer it again once its companion bytes are no longer staged.
    std::memcpy(card, g_MemCardFileBuffer, sizeof card);
    vn_mod_save_cancelled();
    EXPECT_EQ(vn_checkpoint_pack(file.data(), static_cast<uint32_t>(file.size()), &used, card), -1)
        << "a card that links companion bytes with nothing staged";
    // A card without a link while bytes are staged.
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    const Bytes empty = loadtest::EmptyBlock();
    // The opposite mismatch: bytes are staged, but this card has no link that names them.
    EXPECT_EQ(vn_checkpoint_pack(file.data(), static_cast<uint32_t>(file.size()), &used, empty.data()), -1);
    vn_mod_save_cancelled();
}

TEST_F(CheckpointTest, TheGamesOwnChecksOfACardBlock) {
    StartWithSection(0x50);
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    vn_mod_save_cancelled();
    const Bytes card(g_MemCardFileBuffer, g_MemCardFileBuffer + 8192);
    ASSERT_EQ(vn_checkpoint_native_valid(card.data()), 1);
    // Recomputes the card's own CRC-16 (polynomial 0x1021, start 0xFFFF, high bit first, inverted
    // at the end), so an edited card can be refused only for the edit. The card is taken by value
    // and the original stays usable.
    const auto resealed = [](Bytes c) {
        uint16_t crc = 0xFFFF;
        for (size_t i = 0; i < c.size(); ++i) {
            // The four bytes of the stored word count as zero, so the result does not depend on
            // the CRC already there.
            const uint8_t b = (i >= 7308 && i < 7312) ? 0 : c[i];
            crc ^= uint16_t(b << 8);
            // One bit per round: 0x8000 has its top bit set, so it shifts to 0x10000, is combined
            // with 0x1021 and is cut to 0x1021.
            for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        // The inversion happens in int, so the cast is needed to clear the upper half: 0x1234
        // becomes 0xFFFFEDCB and is stored as 0xEDCB.
        SetLe32(c.data() + 7308, uint16_t(~crc));
        return c;
    };
    EXPECT_EQ(vn_checkpoint_native_valid(resealed(card).data()), 1) << "the test's CRC-16 agrees";
    Bytes flipped = card;
    flipped[300] ^= 0x80;
    EXPECT_EQ(vn_checkpoint_native_valid(flipped.data()), 0);
    Bytes crc_high = card;
    // Byte 7310 is the third byte of the little-endian word at 7308. The low half still holds the
    // right CRC, and the CRC skips these bytes, so only the high half can be at fault.
    crc_high[7310] = 1;
    EXPECT_EQ(vn_checkpoint_native_valid(crc_high.data()), 0) << "the stored word's high half must be zero";
    // Each of these two words is restricted in value. Both lie inside the range the CRC covers, so
    // the card is resealed after each change; otherwise the CRC would refuse it before the value
    // mattered.
    for (const uint32_t at : {7268u, 7272u}) {
        Bytes marker = card;
        SetLe32(marker.data() + at, 0x80001234u);
        EXPECT_EQ(vn_checkpoint_native_valid(resealed(marker).data()), 0) << at;
        SetLe32(marker.data() + at, at == 7268 ? 0x800B0CB0u : 0x8009D1B0u);
        EXPECT_EQ(vn_checkpoint_native_valid(resealed(marker).data()), 1) << at;
    }
}

TEST_F(CheckpointTest, CommitAsksForTheSavedSceneOrReentersTheSameRoom) {
    StartWithSection(0x60);
    // The running scene at capture time is the one the checkpoint must ask for, whatever scene
    // runs when it is committed.
    const int32_t saved = static_cast<int32_t>(0xA8083008u);
    game_.Scene(saved);
    const Bytes file = Capture();
    struct Case {
        int32_t running;
        bool reenter;
    };
    for (const Case c : {Case{saved, true}, Case{static_cast<int32_t>(0xA8083108u), false}}) {
        game_.Scene(c.running);
        // Both flags are cleared first, so a flag found set afterwards was set by the commit. A
        // scene change is expected in both cases, a restart only when the running scene equals the
        // saved one.
        g_GameState.flags &= ~GS_SCENE_RESTART;
        g_GameStateBlock.flags &= ~GSB_SCENE_CHANGE;
        ASSERT_EQ(vn_checkpoint_prepare_portable(file.data(), static_cast<uint32_t>(file.size())), 0);
        ASSERT_EQ(vn_checkpoint_commit_portable(), 0);
        EXPECT_EQ(g_SceneDispatchToken, saved);
        EXPECT_NE(g_GameStateBlock.flags & GSB_SCENE_CHANGE, 0u);
        EXPECT_EQ((g_GameState.flags & GS_SCENE_RESTART) != 0, c.reenter);
    }
    Bytes bad = file;
    // Card byte 300 sits at file offset 332. Resealing repairs the file CRC but not the card's
    // CRC-16, so the refusal comes from the card's checks.
    bad[32 + 300] ^= 1;
    Reseal(bad);
    EXPECT_EQ(vn_checkpoint_prepare_portable(bad.data(), static_cast<uint32_t>(bad.size())), -1)
        << "the card must pass the game's checks";
}

TEST_F(CheckpointTest, LegacyFilesOfExactlyOneBlockAndSlotStates) {
    Start();
    const std::string vnc = dir_ / "quicksave_3.vnc";
    const std::string mcd = dir_ / "quicksave_3.mcd";
    EXPECT_EQ(vn_checkpoint_slot_state(vnc.c_str(), mcd.c_str()), VN_CHECKPOINT_SLOT_EMPTY);
    Bytes block(8192);
    // One byte either side of the block size must fail, so neither a short read nor an ignored
    // surplus passes as a card.
    for (const size_t size : {8191u, 8192u, 8193u}) {
        exttest::WriteFile(mcd, exttest::Pattern(size, 7));
        EXPECT_EQ(vn_checkpoint_read_legacy(mcd.c_str(), block.data()), size == 8192 ? 0 : -1) << size;
    }
    EXPECT_EQ(block, exttest::Pattern(8192, 7));
    // The loop left 8193 bytes in the old-format file, which cannot be read, yet the slot still
    // counts as used: the state tells which file is there, not whether it loads.
    EXPECT_EQ(vn_checkpoint_slot_state(vnc.c_str(), mcd.c_str()), VN_CHECKPOINT_SLOT_LEGACY);
    EXPECT_EQ(vn_checkpoint_slot_state(vnc.c_str(), nullptr), VN_CHECKPOINT_SLOT_EMPTY);
    // Ten zero bytes are no checkpoint, but the file's presence is enough to win over the
    // old-format one; the read below then fails.
    exttest::WriteFile(vnc, Bytes(10, 0));
    EXPECT_EQ(vn_checkpoint_slot_state(vnc.c_str(), mcd.c_str()), VN_CHECKPOINT_SLOT_CURRENT);
    EXPECT_EQ(vn_checkpoint_read(vnc.c_str(), VN_CHECKPOINT_BINDING, block.data()), -1);
}

TEST_F(CheckpointTest, ReadingTakesAtMostOneFullFileAndNothingAfter) {
    StartWithSection(0x70);
    const Bytes file = Capture();
    const std::string path = dir_ / "slot.vnc";
    exttest::WriteFile(path, file);
    Bytes block(8192);
    EXPECT_EQ(vn_checkpoint_read(path.c_str(), VN_CHECKPOINT_BINDING, block.data()), 0);
    Bytes longer = file;
    // The start is still the valid file and the rest is zeros, one byte beyond the largest size
    // allowed.
    longer.resize(VN_CHECKPOINT_MAX_FILE + 1, 0);
    exttest::WriteFile(path, longer);
    EXPECT_EQ(vn_checkpoint_read(path.c_str(), VN_CHECKPOINT_BINDING, block.data()), -1);
    EXPECT_EQ(vn_checkpoint_read(path.c_str(), nullptr, block.data()), -1);
}

// ---- The independent model (tools/vn_checkpoint.py) ----

::testing::AssertionResult Model(const std::string& args, std::string* output = nullptr) {
    std::string tool;
    const ::testing::AssertionResult found = testcmd::SourceTool("tools/vn_checkpoint.py", &tool);
    if (!found) return found;
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool) + " " + args);
    // Stored before success is judged, so the caller can still print what a failing run said.
    if (output) *output = o.output;
    return testcmd::Succeeded(o);
}

TEST_F(CheckpointTest, TheModelReadsWhatTheHostWritesAndTheHostReadsWhatTheModelWrites) {
    StartWithSection(0x13);
    const std::string path = dir_ / "quicksave_0.vnc";
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    // Written while the companion bytes are still staged; cancelling before this line would leave
    // the card's link without its bytes.
    ASSERT_EQ(vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer), 0);
    vn_mod_save_cancelled();
    const Bytes file = exttest::ReadFile(path);
    std::string out;
    ASSERT_TRUE(Model("read " + testcmd::Quote(path), &out));
    const Bytes link = exttest::LinkOf(file.data() + 32);
    // The comma belongs to the search text: without it a size of 100 would also match 1001.
    EXPECT_NE(out.find("\"companion_size\": " + std::to_string(file.size() - 8224) + ","), std::string::npos) << out;
    EXPECT_NE(out.find("\"crc\": " + std::to_string(Le32(file.data() + 20)) + ","), std::string::npos) << out;
    EXPECT_NE(out.find("\"card_crc16_ok\": true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"link\": \"" + exttest::Hex(link) + "\""), std::string::npos) << out;

    // The model packs the same card and companion bytes: the same file.
    exttest::WriteFile(dir_ / "card.bin", Bytes(file.begin() + 32, file.begin() + 8224));
    exttest::WriteFile(dir_ / "companion.bin", Bytes(file.begin() + 8224, file.end()));
    const std::string model = dir_ / "model.vnc";
    ASSERT_TRUE(Model("write " + testcmd::Quote(model) + " --card " + testcmd::Quote(dir_ / "card.bin") +
                      " --companion " + testcmd::Quote(dir_ / "companion.bin")));
    // Byte equality covers every header field and the CRC at once, so the two writers have to
    // agree on the whole layout.
    EXPECT_EQ(exttest::ReadFile(model), file);
    section_->Fill(0x00);
    Bytes block(8192);
    ASSERT_EQ(vn_checkpoint_read(model.c_str(), VN_CHECKPOINT_BINDING, block.data()), 0);
    vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
    EXPECT_EQ(section_->data, exttest::Pattern(100, 0x13));
    EXPECT_TRUE(Model("selftest"));
}

// ---- Writing a slot through the file seam ----

int g_kill_after = 0;
// Shared by the wrappers below. With g_kill_after at 0 they only count; with n the process dies
// once its n-th call has returned.
int g_calls = 0;
void Counted() {
    ++g_calls;
    // SIGKILL cannot be caught, so no handler, destructor or buffer flush tidies up. The real call
    // has already taken effect by then.
    if (g_kill_after > 0 && g_calls >= g_kill_after) ::kill(::getpid(), SIGKILL);
}
int KOpen(const char* p, int f, mode_t m) {
    const int r = ::open(p, f, m);
    Counted();
    return r;
}
ssize_t KWrite(int fd, const void* d, size_t n) {
    const ssize_t r = ::write(fd, d, n);
    Counted();
    return r;
}
int KFsync(int fd) {
    const int r = ::fsync(fd);
    Counted();
    return r;
}
int KClose(int fd) {
    const int r = ::close(fd);
    Counted();
    return r;
}
int KRename(const char* a, const char* b) {
    const int r = ::rename(a, b);
    Counted();
    return r;
}
// Filled by position, so the order has to follow the fields of VnFileOps.
const VnFileOps kKillOps{KOpen, KFsync, KClose, KRename, nullptr, nullptr, nullptr, nullptr, nullptr, KWrite, nullptr};

TEST_F(CheckpointTest, AKilledWriteLeavesTheOldOrTheNewCheckpointBothLoadable) {
    StartWithSection(0x11);
    const std::string path = dir_ / "quicksave_0.vnc";
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    ASSERT_EQ(vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer), 0);
    vn_mod_save_cancelled();
    const Bytes old_file = exttest::ReadFile(path);
    // Other section contents give the second checkpoint different bytes, without which old and new
    // could not be told apart below.
    section_->Fill(0x77);
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    // A counting run in this process: it yields the number of file calls in one write and the
    // finished new file for comparison.
    g_calls = 0;
    g_kill_after = 0;
    vn_files_set_ops_for_test(&kKillOps);
    ASSERT_EQ(vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer), 0);
    vn_files_set_ops_for_test(nullptr);
    const int total = g_calls;
    const Bytes new_file = exttest::ReadFile(path);
    ASSERT_NE(old_file, new_file);
    ASSERT_GE(total, 5) << "create, write, sync, close, rename at least";

    Bytes block(8192);
    // Each pass stops the write one call later. With five calls, n = 1 dies right after the create
    // and n = 5 right after the rename, when the new file is already in place.
    for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE("killed after file call " + std::to_string(n));
        exttest::WriteFile(path, old_file);
        // Empties the stdio buffers, so the child does not inherit unwritten output that it could
        // print a second time.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has its own copy of memory, with the card and the staged bytes in it, so it
        // writes the same new checkpoint; its counters do not touch the parent's.
        if (child == 0) {
            g_calls = 0;
            g_kill_after = n;
            vn_files_set_ops_for_test(&kKillOps);
            vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that got as far as _exit was never killed, which would mean the write made fewer
        // calls than were counted.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const Bytes now = exttest::ReadFile(path);
        EXPECT_TRUE(now == old_file || now == new_file);
        EXPECT_EQ(vn_checkpoint_read(path.c_str(), VN_CHECKPOINT_BINDING, block.data()), 0);
        // The child's temporary has the child's pid: ours still writes.
        ASSERT_EQ(vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer), 0);
        // The staged bytes are kept through the whole loop, which is why this process can write
        // again on every pass and cancels only after the last.
        EXPECT_EQ(exttest::ReadFile(path), new_file);
    }
    vn_mod_save_cancelled();
    EXPECT_FALSE(exttest::Exists(std::filesystem::current_path() / ".vn-ext"));
}

TEST_F(CheckpointTest, AStaleTemporaryWithOurProcessIdDoesNotBlockASave) {
    StartWithSection(0x12);
    const std::string path = dir_ / "quicksave_1.vnc";
    // The name a write by this very process uses for its temporary, as left behind by an earlier
    // process that had the same id.
    const std::string stale = path + ".tmp." + std::to_string(::getpid());
    exttest::WriteFile(stale, Bytes(5, 0xEE));
    ASSERT_EQ(vn_checkpoint_build_card(), 0);
    EXPECT_EQ(vn_checkpoint_write(path.c_str(), g_MemCardFileBuffer), 0);
    vn_mod_save_cancelled();
    // The leftover must be gone under its temporary name, and the read below shows that its five
    // bytes did not end up in the slot.
    EXPECT_FALSE(exttest::Exists(stale));
    Bytes block(8192);
    EXPECT_EQ(vn_checkpoint_read(path.c_str(), VN_CHECKPOINT_BINDING, block.data()), 0);
}

}  // namespace
}  // namespace checkpointtest
