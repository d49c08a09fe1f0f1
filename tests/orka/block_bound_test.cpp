// Tracks stay inside the block they were started from: every read of their
// code, drum kit and key-split zones, and of the look-ahead, lies inside it; a
// track that would leave it ends there as its end opcode ends it, with one
// warning line per song (or effect block). Every block here is the whole of
// an exactly sized heap allocation, so a read past it is a sanitizer fault.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "orka/sequencer_ops.h"
#include "songs_fixture.h"

namespace {

using songstest::Primary;
using songstest::Track;

// Bytes in a heap allocation of exactly their size.
class ExactBlock {
public:
    explicit ExactBlock(const std::vector<uint8_t>& bytes) : size_(bytes.size()), bytes_(new uint8_t[bytes.size()]) {
        if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    uint8_t* data() { return bytes_.get(); }
    size_t size() const { return size_; }
    OrkaBlockExtent extent() { return {data(), data() + size_}; }
    // Where `p` lies, counted from the block's start (p may lie outside).
    int64_t OffsetOf(const uint8_t* p) const {
        return int64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(bytes_.get()));
    }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The block sizes the test's commands are given, as the game's source gives
// them; `g_unbounded` makes every block's size unknown.
std::map<const void*, uint32_t> g_sizes;
bool g_unbounded = false;
uint32_t TestBlockBytes(const void* block) {
    if (g_unbounded) return 0;
    const auto found = g_sizes.find(block);
    return found != g_sizes.end() ? found->second : 0;
}

std::vector<std::string> g_warnings;
void KeepLeftBlockWarning(int level, const char* message) {
    if (level == LUMO_LOG_WARN && std::strstr(message, "outside its")) g_warnings.emplace_back(message);
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sequence block: header (tag, song id), body masks, one offset word per
// track and the tracks' code in order, then `tail` (tables the code points at).
std::vector<uint8_t> SongBytes(uint16_t song, const std::vector<std::vector<uint8_t>>& codes,
                               const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> b(32 + 2 * codes.size(), 0);
    std::memcpy(b.data(), "ORKA", 4);
    b[4] = uint8_t(song);
    b[5] = uint8_t(song >> 8);
    const uint32_t mask = (1u << codes.size()) - 1;
    for (int i = 0; i < 4; ++i) b[16 + size_t(i)] = uint8_t(mask >> (8 * i));
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t word = 32 + 2 * k;
        const size_t offset = b.size() - (word + 2);
        b[word] = uint8_t(offset);
        b[word + 1] = uint8_t(offset >> 8);
        b.insert(b.end(), codes[k].begin(), codes[k].end());
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// An effect block with one part at the start of its code.
std::vector<uint8_t> EffectBytes(const std::vector<uint8_t>& code, uint16_t first = 0) {
    std::vector<uint8_t> b = {'O', 'R', 'K', 'A', uint8_t(first), uint8_t(first >> 8), 0xFF, 0xFF};
    return Concat(b, code);
}

class BlockBoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        orkatest::FreshSoundLayer();
        songstest::ResetDriverState();
        g_sizes.clear();
        g_unbounded = false;
        g_warnings.clear();
        previous_source_ = Orka_SetBlockBytesSource(TestBlockBytes);
        previous_observer_ = Lumo_LogSetObserverForTest(KeepLeftBlockWarning);
    }
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_observer_);
        Orka_SetBlockBytesSource(previous_source_);
        songstest::ResetDriverState();
        Lumo_AudioDestroy();
        Lumo_KernelResetForTest(0);
    }

    ExactBlock& Keep(const std::vector<uint8_t>& bytes) {
        blocks_.push_back(std::make_unique<ExactBlock>(bytes));
        ExactBlock& b = *blocks_.back();
        g_sizes[b.data()] = uint32_t(b.size());
        return b;
    }

    // Music track 0 playing code at `pc` of `b`, bound to `b`, its code due
    // at the next step and a voice held.
    OrkaTrack* Music(ExactBlock& b, size_t pc = 0) {
        OrkaTrack* t = &Track(0);
        Orka_InitVoiceState(t, b.data() + pc);
        t->block = b.extent();
        t->branch_target = b.data();
        t->note_length = 1;
        t->pan_duration = 1;
        t->assigned_voice_index = 3;
        Primary().active_voice_mask |= 1;
        Primary().allocated_voice_mask |= 1;
        return t;
    }

    // One bank step of track 0: its code runs when its note is over.
    void Step(OrkaTrack* t) {
        Primary().key_off_request_mask = 0;
        t->note_length = uint16_t(t->note_length - 1);
        t->pan_duration = uint16_t(t->pan_duration - 1);
        if (t->note_length == 0) Orka_StepSampleLoader(t, 1);
    }

    bool Playing() const { return (g_OrkaSequencerState.primary.active_voice_mask & 1) != 0; }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Orka_Tick();
    }

private:
    std::vector<std::unique_ptr<ExactBlock>> blocks_;
    OrkaBlockBytesSource previous_source_ = nullptr;
    LumoLogObserver previous_observer_ = nullptr;
};

// ---- The interpreter ----

struct LeaveCase {
    const char* name;
    std::vector<uint8_t> code;
    int64_t stop;  // where the track stops: the byte it could not run
    uint16_t instrument = 0;  // as the opcodes that ran inside the block left it
};

TEST_F(BlockBoundTest, ATrackThatWouldReadOutsideItsBlockEndsThereAsItsEndOpcodeEndsIt) {
    const LeaveCase cases[] = {
        {"a 4-byte block holding a jump 256 bytes on", {0xFC, 0x06, 0x00, 0x01}, 4 + 256},
        {"a jump back before the block", {0xFC, 0x06, 0xF0, 0xFF}, 4 - 16},
        {"code that runs off the end", {0xA5, 0x06}, 2},
        {"an opcode without its argument", {0xA5, 0x06, 0xA1}, 2},
        {"an extended opcode cut short", {0xFC, 0x00, 0x78}, 0},
        {"an FC as the last byte", {0xFC}, 0},
        {"a loop end without its count", {0xC8, 0xC9}, 1},
        // FC 04 puts the kit at the note itself: entry 1 (note d) lies past.
        {"a drum note whose kit entry is cut off", {0xFC, 0x04, 0x00, 0x00, 0x0F}, 4},
        // FC 14 puts the zones at the note: one zone needs 7 bytes, 1 is left.
        {"a key-split note whose zones run past the end", {0xA5, 0x06, 0xFC, 0x14, 0x00, 0x00, 0x04}, 6, 255},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        songstest::ResetDriverState();
        ExactBlock b(c.code);
        OrkaTrack* t = Music(b);
        Step(t);
        EXPECT_FALSE(Playing());
        EXPECT_EQ(b.OffsetOf(t->pc), c.stop);
        // As A0: the note still sounding is keyed off, the flags are cleared.
        EXPECT_EQ(Primary().key_off_request_mask, 1u);
        EXPECT_EQ(t->flags, 0u);
        EXPECT_EQ(t->note_pitch, c.instrument) << "no opcode ran on bytes outside the block";
    }
}

// Every opcode with exactly the argument bytes it reads runs, at the very end
// of its block, and the track then ends at the block's end; with one byte
// fewer it does not run at all. The same bytes behind a note are scanned by
// the note's look-ahead, which must not read past them either.
TEST_F(BlockBoundTest, EveryOpcodeReadsOnlyTheBytesItIsGivenAtTheBlockEnd) {
    std::vector<std::vector<uint8_t>> opcodes;
    for (int b = 0xA0; b <= 0xFF; ++b) {
        if (b != 0xFC) opcodes.push_back(Concat({uint8_t(b)}, std::vector<uint8_t>(OrkaOps_ArgBytes(uint8_t(b)), 0)));
    }
    for (int x = 0; x < 0x40; ++x) {
        opcodes.push_back(Concat({0xFC, uint8_t(x)}, std::vector<uint8_t>(OrkaOps_ExtArgBytes(uint8_t(x)), 0)));
    }
    for (const std::vector<uint8_t>& whole : opcodes) {
        const bool ext = whole[0] == 0xFC;
        SCOPED_TRACE(testing::Message() << (ext ? "FC " : "") << std::hex << int(whole[ext ? 1 : 0]));
        const size_t head = ext ? 2 : 1;
        std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
        struct Run {
            std::vector<uint8_t> code;
            bool runs;
        };
        const Run runs[] = {{whole, true}, {Concat({0x04}, whole), true}, {cut, false}, {Concat({0x04}, cut), false}};
        for (const Run& run : runs) {
            if (!run.runs && whole.size() == head) continue;  // no argument to cut
            songstest::ResetDriverState();
            ExactBlock b(run.code);
            OrkaTrack* t = Music(b);
            Step(t);
            const bool behind_note = run.code[0] == 0x04;
            if (behind_note) {
                EXPECT_EQ(t->note_length, 12);  // c/4 played; its look-ahead stayed inside
                ASSERT_TRUE(Playing());
                t->note_length = 1;
                Step(t);
                // A loop end goes back to the note, which plays again.
                if (run.runs && (whole[0] == 0xC9 || whole[0] == 0xCA)) continue;
            }
            EXPECT_FALSE(Playing());
            const int64_t at = b.OffsetOf(t->pc) - (behind_note ? 1 : 0);
            if (!run.runs) {
                EXPECT_EQ(at, 0) << "stopped before the opcode";
            } else if (whole[0] != 0xCA) {  // CA loops back until the step bound
                EXPECT_EQ(at, int64_t(whole.size())) << "ran, then stopped at the end";
            }
        }
    }
}

struct GateCase {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t gate;
};

// The look-ahead takes the block's end for the track's end: the note's gate
// is as before an end, and legato is cleared.
TEST_F(BlockBoundTest, TheLookAheadReadsTheBlockEndAsTheTracksEnd) {
    const GateCase cases[] = {
        {"a note as the last byte", {0x04}, 10},
        {"a legato note as the last byte", {0xCC, 0x04}, 10},
        {"a note before a jump out", {0x04, 0xFC, 0x06, 0x00, 0x01}, 10},
        {"a note before a cut-off conditional jump", {0x04, 0xFC, 0x07, 0x00, 0x00}, 10},
        {"a note before a cut-off loop end", {0x04, 0xC9}, 10},
        {"a note before a tie, inside", {0x04, 0x88}, 12},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        songstest::ResetDriverState();
        ExactBlock b(c.code);
        OrkaTrack* t = Music(b);
        Step(t);
        ASSERT_TRUE(Playing());
        EXPECT_EQ(t->note_length, 12);
        EXPECT_EQ(t->pan_duration, c.gate);
        EXPECT_EQ(t->tremolo_phase & 5, 0);
    }
}

// ---- Songs and effects through the commands ----

TEST_F(BlockBoundTest, SongTracksLeavingTheirBlockEndWithOneWarningPerSong) {
    const std::vector<uint8_t> out = {0xFC, 0x06, 0x00, 0x01};
    // The third track rests 3 steps first.
    ExactBlock& first = Keep(SongBytes(7, {out, out, {0x95, 0xFC, 0x06, 0x00, 0x01}}));
    ASSERT_EQ(Orka_Cmd_10(first.data()), 7);
    Orka_ProcessMessageQueue();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Track(n).block.end, first.data() + first.size());
    Ticks(64);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("song 7"), std::string::npos) << g_warnings[0];

    ExactBlock& second = Keep(SongBytes(8, {out}));
    ASSERT_EQ(Orka_Cmd_10(second.data()), 8);
    Orka_ProcessMessageQueue();
    Ticks(64);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(g_warnings.size(), 2u) << "a new song warns anew";
}

TEST_F(BlockBoundTest, SongWhoseOffsetWordLiesPastItsBlockStartsNoCodeOutsideIt) {
    // Two tracks in the mask but the block ends inside the first one's word.
    std::vector<uint8_t> bytes = SongBytes(9, {});
    bytes[16] = 0x03;
    bytes.push_back(0x00);
    ExactBlock& song = Keep(bytes);
    ASSERT_EQ(Orka_Cmd_10(song.data()), 9);
    Orka_ProcessMessageQueue();
    Ticks(64);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(g_warnings.size(), 1u);
}

TEST_F(BlockBoundTest, EffectPartsAndTheEffectsASongStartsStayInTheirBlock) {
    // A part that jumps out, played twice from the same block: one warning.
    ExactBlock& jumps = Keep(EffectBytes({0xFC, 0x06, 0x00, 0x01}));
    for (int play = 0; play < 2; ++play) {
        ASSERT_GE(Orka_Cmd_24(jumps.data(), 0, 128, 127), 0x400);
        Orka_ProcessMessageQueue();
        EXPECT_NE(g_SpuActiveVoiceMask, 0u);
        Ticks(32);
        EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    }
    EXPECT_EQ(g_warnings.size(), 1u);
    // A part whose offset leads past the block ends at its first step.
    ExactBlock& far = Keep(EffectBytes({0xA0}, 0x100));
    ASSERT_GE(Orka_Cmd_24(far.data(), 0, 128, 127), 0x400);
    Orka_ProcessMessageQueue();
    Ticks(32);
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    EXPECT_EQ(g_warnings.size(), 2u);

    // FC 0B: the song's track starts an effect on the part at its offset 6,
    // which jumps out of the song's block; the song's track then does too.
    ExactBlock& song = Keep(SongBytes(11, {{0xFC, 0x0B, 0x02, 0x00, 0x00, 0x00, 0xFC, 0x06, 0x00, 0x01}}));
    ASSERT_EQ(Orka_Cmd_10(song.data()), 11);
    Orka_ProcessMessageQueue();
    for (int i = 0; i < 64 && g_SpuActiveVoiceMask == 0; ++i) Orka_Tick();
    ASSERT_NE(g_SpuActiveVoiceMask, 0u) << "the song started its effect";
    const int voice = 31 - __builtin_clz(g_SpuActiveVoiceMask);
    EXPECT_EQ(Track(orka::kFirstEffectTrack + voice - orka::kFirstEffectVoice).block.end, song.data() + song.size());
    Ticks(64);
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(g_warnings.size(), 4u) << "one for the song, one for the effect it started";
}

struct ShortCase {
    size_t bytes;
    bool accepted;
};

// A block whose known size cannot hold what the start reads before any track
// runs is refused, and none of it is read past its size.
TEST_F(BlockBoundTest, BlocksTooShortForTheirHeaderAreRefused) {
    const ShortCase songs[] = {{3, false}, {15, false}, {27, false}, {28, true}};
    for (const ShortCase& c : songs) {
        SCOPED_TRACE(c.bytes);
        songstest::ResetDriverState();
        std::vector<uint8_t> bytes = SongBytes(12, {});
        bytes.resize(c.bytes);
        ExactBlock& song = Keep(bytes);
        EXPECT_EQ(Orka_Cmd_10(song.data()), c.accepted ? 12 : -1);
        Orka_ProcessMessageQueue();
        Ticks(8);
    }
    const ShortCase effects[] = {{3, false}, {4, false}, {7, false}, {8, true}};
    for (const ShortCase& c : effects) {
        SCOPED_TRACE(c.bytes);
        songstest::ResetDriverState();
        std::vector<uint8_t> bytes = EffectBytes({});
        bytes.resize(c.bytes);
        ExactBlock& effect = Keep(bytes);
        const int32_t handle = Orka_Cmd_24(effect.data(), 0, 128, 127);
        if (c.accepted) {
            EXPECT_GE(handle, 0x400);
        } else {
            EXPECT_EQ(handle, -1);
        }
        Orka_ProcessMessageQueue();
        Ticks(8);
    }
}

// A valid song whose tables reach the very end of its block plays exactly as
// it plays unbounded: every step of every tick is the same.
TEST_F(BlockBoundTest, AValidSongPlaysTheSameBoundToItsBlock) {
    // Track 0: drum kit (12 entries of 6 bytes) loop of notes on entries 0
    // and 11. Track 1: octave 6, key split, a loop of notes 72 and 79.
    const std::vector<uint8_t> drums = {0xFC, 0x04, 0x00, 0x00, 0xC8, 0x04, 0x7D, 0xCA};
    const std::vector<uint8_t> split = {0xA5, 0x06, 0xFC, 0x14, 0x00, 0x00, 0xC8, 0x04, 0x51, 0xCA};
    std::vector<uint8_t> kit;
    for (int e = 0; e < 12; ++e) {
        const std::vector<uint8_t> entry = {uint8_t(3 + e), uint8_t(60 + e), 0x10, 0x00, uint8_t(10 * e), uint8_t(e & 1)};
        kit.insert(kit.end(), entry.begin(), entry.end());
    }
    // Two zones, the last one's unread byte 7 left off the block.
    const std::vector<uint8_t> zones = {5, 0, 75, 20, 30, 1, 7, 0, 0x86, 76, 127, 21, 31, 5, 8};
    std::vector<uint8_t> bytes = SongBytes(13, {drums, split}, Concat(kit, zones));
    // The tables' offsets, counted from the end of each FC's field.
    const size_t drums_at = 32 + 4, split_at = drums_at + drums.size();
    const size_t kit_at = split_at + split.size(), zones_at = kit_at + kit.size();
    const size_t kit_field = drums_at + 2, zones_field = split_at + 4;
    bytes[kit_field] = uint8_t(kit_at - (kit_field + 2));
    bytes[zones_field] = uint8_t(zones_at - (zones_field + 2));
    ASSERT_EQ(bytes.size(), zones_at + zones.size());
    ExactBlock& song = Keep(bytes);

    auto play = [&](bool unbounded) {
        songstest::ResetDriverState();
        g_unbounded = unbounded;
        EXPECT_EQ(Orka_Cmd_10(song.data()), 13);
        std::vector<int64_t> trace;
        for (int i = 0; i < 600; ++i) {
            Orka_Tick();
            for (int n = 0; n < 2; ++n) {
                const OrkaTrack& t = Track(n);
                trace.insert(trace.end(), {song.OffsetOf(t.pc), t.note_length, t.pan_duration, t.note_pitch,
                                           int64_t(t.pitch_base), t.expression_value, t.panpot, t.current_note,
                                           t.adsr_attack_rate, t.adsr_release_rate, t.tremolo_counter});
            }
            trace.push_back(Primary().active_voice_mask);
            trace.push_back(Primary().volume_dirty_mask);
        }
        return trace;
    };
    const std::vector<int64_t> bounded = play(false);
    EXPECT_EQ(Track(0).block.end, song.data() + song.size());
    EXPECT_EQ(Primary().active_voice_mask, 3u);
    // Both tables were used to their last bytes: kit entry 11's instrument,
    // the last zone's instrument and release rate.
    bool drum11 = false, zone1 = false;
    for (size_t i = 0; i + 24 <= bounded.size(); i += 24) {
        drum11 |= bounded[i + 3] == 3 + 11;
        zone1 |= bounded[i + 11 + 3] == 0x86 && bounded[i + 11 + 9] == 8;
    }
    EXPECT_TRUE(drum11);
    EXPECT_TRUE(zone1);
    const std::vector<int64_t> unbounded = play(true);
    EXPECT_EQ(Track(0).block.end, nullptr);
    EXPECT_EQ(bounded, unbounded);
    EXPECT_TRUE(g_warnings.empty());
}

}  // namespace
