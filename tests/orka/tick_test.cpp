// The driver tick: bank stepping by tempo and tempo scale, the effects' fixed
// tempo and pause rule, fast-forward by measures and its step bound,
// promotion of the second bank, the per-step track updates, the timer
// history and the LFO waves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "lumo/kernel.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"

// ---- A scoped count of operator new on the counting thread ----
// Replacing the global allocation functions is the standard's own seam; they
// forward to malloc and count only while a test asks, on its own thread.
namespace {
// Both counters are per thread, so allocations made by other threads while a test counts do not
// reach its total. Counting starts when a test sets this flag and stops when it clears it; the
// total keeps its value until the test zeroes it.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

// A request for 0 bytes becomes 1, because malloc(0) may return null, which the next test would
// take for an exhausted heap and turn into bad_alloc. The count goes up before the attempt, so a
// failed allocation is counted too.
void* CountedAlloc(std::size_t size) {
    if (t_counting) ++t_allocations;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// posix_memalign accepts only powers of two that are multiples of the pointer size, so a smaller
// alignment is raised to sizeof(void*) first. Its memory is released with free, as malloc's is,
// which lets the delete operators below share one body.
void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
    if (t_counting) ++t_allocations;
    void* p = nullptr;
    const std::size_t a = std::max(sizeof(void*), std::size_t(align));
    if (posix_memalign(&p, a, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
// The nothrow forms go through the same counting helper and turn its bad_alloc into the null
// pointer their callers expect. An exception leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return CountedAlignedAlloc(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return CountedAlignedAlloc(size, align);
    } catch (...) {
        return nullptr;
    }
}
// The delete forms ignore size and alignment: both helpers hand out memory that free accepts. The
// whole family is replaced together, since a block from one of the news above must not reach
// another allocator's delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace ticktest {
namespace {

// Code that keeps a track alive whether or not the interpreter runs it: an
// endless loop of rests.
uint8_t g_restLoop[] = {0xC8, 0x8F, 0xCA, 0xA0};

OrkaSequencerBank& Primary() { return g_OrkaSequencerState.primary; }
OrkaSequencerBank& Secondary() { return g_OrkaSequencerState.secondary; }
// The index layout used throughout: 0 to 23 are the primary bank's tracks, 24 to 47 the second
// bank's, and 48 to 59 the twelve effect tracks, which play on voices 12 to 23.
OrkaTrack& Track(int index) { return g_OrkaSequencerTracks[index]; }

// The driver keeps its state in globals, so a test or a table case that skipped this would start
// from what the previous one left. Anything a case sets, the tempo scale included, has to be set
// after this call, which clears it.
void ResetDriver() {
    for (OrkaTrack& track : g_OrkaSequencerTracks) track = OrkaTrack{};
    g_OrkaSequencerState = OrkaSequencerState{};
    // The bank pointer has to go back to the primary as well: the key-delay test moves it by hand,
    // and track updates write their masks through it.
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    g_OrkaTempoScaleAccum = 0;
    // The effects' fixed tempo, with the integer part in the upper half: 0x66A8 = 26280, so an
    // effect steps on about 0.4 of the ticks. It is the one global here that is restored to a
    // value other than zero or the primary's address.
    g_OrkaSfxTempo = 0x66A80000u;
    g_OrkaSfxTickAccumulator = 0;
    g_SpuActiveVoiceMask = 0;
    g_SpuStoppedVoiceMask = 0;
    g_OrkaSfxAllocatedVoiceMask = 0;
    g_OrkaVoiceMaskScratch = 0;
    g_SpuPendingKeyOffMask = 0;
    g_OrkaSeqPendingFlags = 0;
    g_OrkaSeqLoopCounter = 0;
    g_OrkaGlobalSlideTick = 0;
    g_OrkaTrack34Mask = 0;
    g_OrkaTrack38Mask = 0;
    g_OrkaTrack3CMask = 0;
    g_OrkaTrack5ATransposeValue = 0;
    g_OrkaVoiceUpdateFlags = 0;
    g_OrkaGlobalPitchDepth = 0;
    g_OrkaMessageQueueCount = 0;
    g_OrkaMessageQueueLock = 0;
    for (OrkaQueueEntry& entry : g_OrkaMessageQueue) entry = OrkaQueueEntry{};
    g_OrkaTimerDeltaHist0 = g_OrkaTimerDeltaHist1 = g_OrkaTimerDeltaHist2 = g_OrkaTimerDeltaHist3 = 0;
    g_OrkaTimerDeltaSum = 0;
}

// A music track of a bank (first track 0 or 24) whose note does not end
// within a test: it only counts its steps down from 0xFFFF.
void StartLongTrack(OrkaSequencerBank& bank, int first, int n) {
    OrkaTrack& track = Track(first + n);
    // Initialising comes first because it writes a note length of 4 and a gate of 2, which the
    // next two lines replace with the longest values.
    Orka_InitVoiceState(&track, g_restLoop);
    track.note_length = 0xFFFF;
    track.pan_duration = 0xFFFF;
    // The bit is the track's number within its bank, not its index in the track array: track 29 of
    // the second bank is bit 5 of that bank's mask.
    bank.active_voice_mask |= 1u << n;
}

// Holds only for a track whose note length started at 0xFFFF and loses one a step: 64935 left
// means 600 steps. A test must stay below 65535 steps, or the note ends and the count is lost.
uint32_t StepsOf(const OrkaTrack& track) { return 0xFFFFu - track.note_length; }

// An effect track on voice 12 + k, as the effect start leaves it.
void StartLongEffect(int k, uint32_t tag) {
    // Track 48 + k and voice bit 12 + k belong together; the tick finds the effect through the bit
    // in the active voice mask. The fields are filled by hand here, where music tracks go through
    // Orka_InitVoiceState.
    OrkaTrack& track = Track(48 + k);
    track = OrkaTrack{};
    track.pc = g_restLoop;
    for (uint8_t*& point : track.call_stack) point = g_restLoop;
    track.parent_track_id = 1;
    // The tag is stored in key_on_mask. The pause test relies on this: bit 0x2000000 of the tag
    // decides whether an effect goes on while effects are paused.
    track.key_on_mask = tag;
    track.note_pitch = 255;
    track.assigned_voice_index = 24;
    track.note_length = 0xFFFF;
    track.pan_duration = 0xFFFF;
    g_SpuActiveVoiceMask |= 1u << (12 + k);
}

// The scale sits in bits 16 to 23 as a raw byte, so -1 becomes 0x00FF0000. Without the step
// through uint8_t the sign would spread upward and give 0xFFFF0000.
void SetTempoScale(int8_t scale) { g_OrkaTempoScaleAccum = int32_t(uint32_t(uint8_t(scale)) << 16); }

// Resetting on both sides gives a test a known start and also leaves nothing playing for other
// suites in the same program, which share the driver's globals.
class OrkaTickTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDriver(); }
    void TearDown() override { ResetDriver(); }
};

// ---- Tempo and tempo scale ----

struct TempoCase {
    int8_t scale;
    uint32_t tempo;  // integer part
    uint32_t steps;  // after 2400 ticks from an empty accumulator
};

// The expected count is the scaled tempo times 2400, divided by 65536 and rounded down. For scale
// 127 and tempo 0x4000, 127 * 0x4000 >> 7 = 0x3F80 is added, giving 0x7F80 = 32640, and 2400 *
// 32640 / 65536 = 1195.3. With tempo 0xFFFF the same scale yields 130558 a tick, nearly two steps'
// worth, yet the count stays at one step a tick.
TEST_F(OrkaTickTest, TempoScaleSetsBankStepsOver2400Ticks) {
    const TempoCase cases[] = {
        {0, 0x4000, 600},      // a quarter step a tick
        {-128, 0x4000, 300},   // halves
        {127, 0x4000, 1195},   // 0x4000 + 0x3F80: almost doubles
        {-64, 0x4000, 450},    // (192 * t) >> 8
        {64, 0x4000, 900},     // t + t / 2
        {-1, 0x4000, 597},     // (255 * t) >> 8 = 16320
        {0, 0xFFFF, 2399},     // the largest tempo misses one step in 65536
        {127, 0xFFFF, 2400},   // never more than one step a tick
        {0, 0, 0},
    };
    for (const TempoCase& c : cases) {
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(::testing::Message() << "scale " << int(c.scale) << " tempo " << c.tempo << " bank "
                                              << which);
            ResetDriver();
            SetTempoScale(c.scale);
            // The second bank is measured beside a primary that plays but
            // does not step, so that it is not promoted.
            StartLongTrack(Primary(), 0, 0);
            // Track number 5 rather than 0, so the second bank is read at index 29 and a mix-up
            // between bank bit and track index would show as a missing count.
            StartLongTrack(Secondary(), 24, 5);
            OrkaSequencerBank& bank = which == 0 ? Primary() : Secondary();
            // The primary's tempo is cleared before the tempo under test is set. In the first
            // round both lines write the same bank, and the other order would leave it at 0.
            Primary().tempo = 0;
            bank.tempo = c.tempo << 16;
            for (int i = 0; i < 2400; ++i) Orka_Tick();
            EXPECT_EQ(StepsOf(which == 0 ? Track(0) : Track(29)), c.steps);
            // Stepping the second bank moves the current bank pointer onto it, so the tick has to
            // put the pointer back before it returns.
            EXPECT_EQ(g_OrkaCurrentBankPointer, &g_OrkaSequencerState.primary);
        }
    }
}

TEST_F(OrkaTickTest, AccumulatorKeepsTheRemainderAndIdleBanksDoNotCount) {
    StartLongTrack(Primary(), 0, 3);
    Primary().tempo = 0xC000u << 16;
    Primary().tick_accumulator = 0x5000;
    Orka_Tick();  // 0x5000 + 0xC000 = 0x11000: a step, 0x1000 kept
    EXPECT_EQ(StepsOf(Track(3)), 1u);
    EXPECT_EQ(Primary().tick_accumulator, 0x1000u);
    Orka_Tick();  // 0xD000: no step
    EXPECT_EQ(StepsOf(Track(3)), 1u);
    EXPECT_EQ(Primary().tick_accumulator, 0xD000u);

    // A bank without active tracks leaves its accumulator alone.
    Secondary().tempo = 0xC000u << 16;
    Secondary().tick_accumulator = 0x10;
    // The primary still plays here, so this is an ordinary tick. Had the second bank been counted,
    // its accumulator would read 0xC010 instead of 0x10.
    Orka_Tick();
    EXPECT_EQ(Secondary().tick_accumulator, 0x10u);
}

TEST_F(OrkaTickTest, OnlyActiveTracksStepAndTheGateRequestsKeyOff) {
    StartLongTrack(Primary(), 0, 2);
    // This track is initialised but its bit is left out of the active mask, so the tick must pass
    // it over even though its record looks playable.
    OrkaTrack& parked = Track(4);
    Orka_InitVoiceState(&parked, g_restLoop);
    parked.note_length = 0xFFFF;
    OrkaTrack& gated = Track(7);
    StartLongTrack(Primary(), 0, 7);
    // Set after StartLongTrack, which would overwrite them. The gate is shorter than the note, so
    // one step closes the gate while the note runs on from 10 to 9.
    gated.note_length = 10;
    gated.pan_duration = 1;
    Primary().allocated_voice_mask = 0xFFFFFF;
    Primary().tempo = 0xFFFFu << 16;
    // With tempo 0xFFFF an accumulator of 1 reaches 0x10000 on the first tick: one step with
    // nothing left over. From an empty accumulator the first tick would stop at 0xFFFF without a
    // step. Many tests below use this pair to get a single step from a single tick.
    Primary().tick_accumulator = 1;
    Orka_Tick();
    EXPECT_EQ(StepsOf(Track(2)), 1u);
    EXPECT_EQ(parked.note_length, 0xFFFF);
    EXPECT_EQ(gated.note_length, 9);
    EXPECT_EQ(gated.pan_duration, 0);
    // All 24 bits were set beforehand, so the comparison also shows that no other voice lost its
    // bit: 0xFFFFFF becomes 0xFFFF7F.
    EXPECT_EQ(Primary().allocated_voice_mask, 0xFFFFFFu & ~(1u << 7));
}

TEST_F(OrkaTickTest, BankSlidesRunPerStepAndOnlyThePrimaryAsksForItsReverbDepth) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "primary" : "second bank");
        ResetDriver();
        StartLongTrack(Primary(), 0, 0);
        StartLongTrack(Secondary(), 24, 0);
        OrkaSequencerBank& bank = which == 0 ? Primary() : Secondary();
        Primary().tempo = 0;
        bank.tempo = 0x8000u << 16;
        // The upper half of the tempo is its integer part, so this delta adds 1 a step, from
        // 0x8000 to 0x8001 to 0x8002.
        bank.tempo_delta = 0x10000;
        bank.tempo_slide_duration = 2;
        bank.volume = 0x100000;
        // The field is unsigned and a downward slide relies on wrap-around: adding 0xFFFF8000 to
        // 0x100000 gives 0xF8000 in 32 bits.
        bank.volume_delta = uint32_t(-0x8000);
        bank.volume_slide_duration = 1;
        Orka_Tick();  // 0x8000: no step yet
        EXPECT_EQ(bank.tempo, 0x8000u << 16);
        EXPECT_EQ(g_OrkaVoiceUpdateFlags & 0x80u, 0u);
        Orka_Tick();  // step 1
        EXPECT_EQ(bank.tempo, 0x8001u << 16);
        EXPECT_EQ(bank.volume, 0xF8000u);
        EXPECT_EQ(bank.volume_slide_duration, 0);
        // The volume slide moves both banks alike, but bit 0x80 is raised only when the primary's
        // volume changes. The second bank must leave it clear, or the depth of a song that is not
        // the current one would be requested.
        EXPECT_EQ(g_OrkaVoiceUpdateFlags & 0x80u, which == 0 ? 0x80u : 0u);
        // A step falls on every second tick, so these ten hold five more steps. A slide that
        // ignored its duration would have reached 0x8006.
        for (int i = 0; i < 10; ++i) Orka_Tick();
        EXPECT_EQ(bank.tempo, 0x8002u << 16);  // the slide ran out after two steps
        EXPECT_EQ(bank.volume, 0xF8000u);
    }
}

TEST_F(OrkaTickTest, SecondBankStepsWithTheCurrentBankPointerOnIt) {
    StartLongTrack(Primary(), 0, 1);
    StartLongTrack(Secondary(), 24, 1);
    // A delay of 1 runs out on the coming step and toggles the track's bit in key_off_dirty_mask
    // of the bank the pointer is on.
    Track(1).key_on_delay = 1;
    Track(25).key_on_delay = 1;
    Primary().tempo = Secondary().tempo = 0xFFFFu << 16;
    Primary().tick_accumulator = Secondary().tick_accumulator = 1;
    Orka_Tick();
    // Each track's noise toggle lands in its own bank's noise mask.
    EXPECT_EQ(Primary().key_off_dirty_mask, 1u << 1);
    // Both tracks are number 1 of their bank and so use the same bit. If the pointer stayed on the
    // primary, its bit would be toggled twice and end at 0, and the second bank's mask would stay
    // empty.
    EXPECT_EQ(Secondary().key_off_dirty_mask, 1u << 1);
    EXPECT_EQ(g_OrkaCurrentBankPointer, &g_OrkaSequencerState.primary);
}

// ---- Effects ----

TEST_F(OrkaTickTest, EffectsStep26280In65536TicksOver24000Ticks) {
    StartLongEffect(0, 0x1);
    // The first and the last effect track, 48 and 59, mark the ends of the range the tick has to
    // walk. The large tag carries the persistent bit, which makes no difference while nothing is
    // paused.
    StartLongEffect(11, 0x2000000);
    // A parked effect owns its voice but does not step.
    OrkaTrack& parked = Track(48 + 5);
    parked.note_length = 0xFFFF;
    // The voice is listed as stopped and is missing from the active mask, and it is the active
    // mask that decides whether a track steps.
    g_SpuStoppedVoiceMask = 1u << (12 + 5);
    Track(48).tick_count = 0;
    for (int i = 0; i < 24000; ++i) Orka_Tick();
    // 24000 * 26280 / 65536 = 9624.02
    EXPECT_EQ(StepsOf(Track(48)), 9624u);
    EXPECT_EQ(Track(48).tick_count, 9624u);
    EXPECT_EQ(StepsOf(Track(59)), 9624u);
    EXPECT_EQ(parked.note_length, 0xFFFF);
    // The product is 630720000, which fits 32 bits, and its remainder is 1536. This shows that the
    // accumulator carries the fraction from tick to tick and loses none of it.
    EXPECT_EQ(g_OrkaSfxTickAccumulator, (24000u * 26280u) % 65536u);
}

TEST_F(OrkaTickTest, EffectPauseStepsOnlyPersistentEffects) {
    struct Case {
        uint32_t paused;
        uint32_t tag;
        bool steps;
    };
    // The tag is tested by bit, not by value: 0x2000001 still counts as persistent, while
    // 0x1000000, the bit next to it, does not.
    const Case cases[] = {
        {0, 0x000001, true},   {0, 0x2000000, true},  {0x2, 0x000001, false},
        {0x2, 0x2000000, true}, {0x2, 0x2000001, true}, {0x1, 0x000001, true},  // the music pause is not the effects'
        {0x2, 0x1000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "paused " << c.paused << " tag " << std::hex << c.tag);
        ResetDriver();
        StartLongEffect(3, c.tag);
        g_OrkaSeqPendingFlags = c.paused;
        // 65535 + 26280 = 91815 passes 65536 once, so the next tick owes the effects one step. The
        // accumulator has to be preloaded, since from 0 the first tick would give no step and the
        // paused cases would pass for the wrong reason.
        g_OrkaSfxTickAccumulator = 0xFFFF;
        Orka_Tick();
        EXPECT_EQ(StepsOf(Track(51)), c.steps ? 1u : 0u);
    }
}

TEST_F(OrkaTickTest, EffectGateEndsTheEffectNote) {
    StartLongEffect(2, 0x4);
    Track(50).note_length = 5;
    Track(50).pan_duration = 1;
    g_OrkaSfxAllocatedVoiceMask = 0xFFF000;
    g_OrkaSfxTickAccumulator = 0xFFFF;
    Orka_Tick();
    // Effect 2 plays on voice 14, so the mask goes from 0xFFF000 to 0xFFB000. Effects have an
    // allocated mask of their own, apart from the banks' masks.
    EXPECT_EQ(g_OrkaSfxAllocatedVoiceMask, 0xFFF000u & ~(1u << 14));
    EXPECT_EQ(Track(50).note_length, 4);
}

// ---- Fast-forward ----

TEST_F(OrkaTickTest, FastForwardStepsWholeMeasuresWithinOneTick) {
    struct Case {
        uint16_t ticks_per_beat, beats_per_measure, tick, beat;
        int32_t measures;
        uint32_t steps;
    };
    // Steps are what is left of the current measure plus the further whole ones. In the second row
    // the song stands at 1 * 4 + 2 = 6 of 12 steps, so 6 remain. The last row is 96 * 4 * 100 =
    // 38400, which stays below both the 65536-step bound and the range StepsOf can count.
    const Case cases[] = {
        {4, 3, 0, 0, 2, 24},  // two whole measures
        {4, 3, 2, 1, 1, 6},   // the rest of the measure under way
        {4, 3, 0, 0, 0, 1},   // nothing to skip: the one due step
        {1, 1, 0, 0, 5, 5},   // every step a measure
        {2, 0, 0, 0, 3, 6},   // no meter: every beat is a measure
        {96, 4, 0, 0, 100, 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ticks_per_beat << "/" << c.beats_per_measure << " from " << c.tick
                                          << "," << c.beat << " skipping " << c.measures);
        ResetDriver();
        StartLongTrack(Primary(), 0, 0);
        OrkaSequencerBank& bank = Primary();
        bank.ticks_per_beat = c.ticks_per_beat;
        bank.beats_per_measure = c.beats_per_measure;
        bank.tick = c.tick;
        bank.beat = c.beat;
        bank.measure = 10;
        bank.tempo = 0xFFFFu << 16;
        // Makes one step due on the coming tick. The fast-forward hangs on that step and then runs
        // the remaining ones inside the same tick.
        bank.tick_accumulator = 1;
        g_OrkaSeqLoopCounter = c.measures;
        Orka_Tick();
        EXPECT_EQ(StepsOf(Track(0)), c.steps);
        EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
        // With nothing to skip, the tick takes one ordinary step and stands inside a measure, so
        // the position is compared only when whole measures were skipped.
        if (c.measures > 0) {
            EXPECT_EQ(bank.measure, 10 + c.measures);
            EXPECT_EQ(bank.tick, 0);
            EXPECT_EQ(bank.beat, 0);
        }
    }
}

TEST_F(OrkaTickTest, FastForwardWaitsForTheBanksStep) {
    StartLongTrack(Primary(), 0, 0);
    Primary().ticks_per_beat = 1;
    Primary().beats_per_measure = 1;
    Primary().tempo = 0x4000u << 16;
    g_OrkaSeqLoopCounter = 3;
    Orka_Tick();
    // 0x4000 is a quarter of a step, so no step is due on this tick, and the pending fast-forward
    // must neither start nor lose a measure.
    EXPECT_EQ(StepsOf(Track(0)), 0u);
    EXPECT_EQ(g_OrkaSeqLoopCounter, 3);
    // The second bank's measures do not count down the primary's fast-forward.
    ResetDriver();
    StartLongTrack(Primary(), 0, 0);
    Primary().tempo = 0;
    StartLongTrack(Secondary(), 24, 0);
    Secondary().ticks_per_beat = 1;
    Secondary().beats_per_measure = 1;
    Secondary().tempo = 0xFFFFu << 16;
    Secondary().tick_accumulator = 1;
    g_OrkaSeqLoopCounter = 3;
    Orka_Tick();
    // One step ends a measure in a 1/1 meter, so the second bank did complete one. It still takes
    // a single step and leaves the counter at 3: fast-forward belongs to the primary.
    EXPECT_EQ(StepsOf(Track(24)), 1u);
    EXPECT_EQ(g_OrkaSeqLoopCounter, 3);
}

// The observer is a plain function and cannot capture a test's local vector, so the vector is
// reached through this pointer. While it is null, lines are dropped. A test sets it before
// installing the observer and clears it after putting the previous one back, because the vector
// dies with the test.
std::vector<std::string>* g_logLines = nullptr;
void KeepLogLine(int, const char* message) {
    // The vector stores std::string, so the text is copied here and the message pointer is not
    // kept beyond the call.
    if (g_logLines) g_logLines->push_back(message);
}

TEST_F(OrkaTickTest, FastForwardThatNeverReachesAMeasureGivesUpAfter65536Steps) {
    std::vector<std::string> lines;
    g_logLines = &lines;
    LumoLogObserver previous = Lumo_LogSetObserverForTest(KeepLogLine);
    struct Case {
        uint16_t ticks_per_beat, beats_per_measure;
    };
    // No beat counter at all, and a measure longer than the bound: the tick
    // steps 65536 times, gives the fast-forward up, and says so once.
    const Case cases[] = {{0, 0}, {0xFFFF, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks_per_beat);
        ResetDriver();
        // Lines are collected per case; without this the second case would count the first one's
        // message and fail the check for exactly one.
        lines.clear();
        StartLongTrack(Primary(), 0, 0);
        Primary().ticks_per_beat = c.ticks_per_beat;
        Primary().beats_per_measure = c.beats_per_measure;
        Primary().tempo = 0xFFFFu << 16;
        Primary().tick_accumulator = 1;
        g_OrkaSeqLoopCounter = 2;
        Orka_Tick();
        EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("fast-forward"), std::string::npos) << lines[0];
        if (c.ticks_per_beat != 0) {
            // 65536 steps = one beat of 65535 and one step.
            EXPECT_EQ(Primary().beat, 1);
            EXPECT_EQ(Primary().tick, 1);
        }
        // The next tick plays on at the song's tempo.
        Orka_Tick();
        // The counter was set to 0 when the fast-forward was given up, so this tick has nothing to
        // skip and adds no second message.
        EXPECT_EQ(lines.size(), 1u);
    }
    Lumo_LogSetObserverForTest(previous);
    g_logLines = nullptr;
}

// ---- Promotion ----

TEST_F(OrkaTickTest, SecondBankIsPromotedOnlyWhenThePrimaryHasEndedForGood) {
    struct Case {
        uint32_t primary_active, primary_parked, second_active;
        bool promoted;
    };
    // A promotion needs two things at once: a primary with neither active nor parked tracks, and a
    // second bank with at least one active track. The last row shows that an idle second bank does
    // not replace an idle primary.
    const Case cases[] = {
        {0, 0, 0x3, true},
        {0, 0x1, 0x3, false},  // the current song is only paused
        {0x1, 0, 0x3, false},
        {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.primary_active << " " << c.primary_parked << " " << c.second_active);
        ResetDriver();
        // All 24 tracks of both banks get recognisable volumes, 0x100 in the primary and 0x200 + n
        // in the second bank. Only tracks 0 and 1 are active there, so the later loop proves that
        // the inactive records are moved as well, each to its own place.
        for (int n = 0; n < 24; ++n) {
            Orka_InitVoiceState(&Track(n), g_restLoop);
            Track(n).note_length = 0xFFFF;
            Track(n).volume_base = 0x100;
            Orka_InitVoiceState(&Track(24 + n), g_restLoop);
            Track(24 + n).note_length = 0xFFFF;
            Track(24 + n).volume_base = uint16_t(0x200 + n);
        }
        Primary().active_voice_mask = c.primary_active;
        Primary().pending_restore_mask = c.primary_parked;
        Primary().bank_id = 3;
        // Keeps the primary from stepping in the case where it is active, so what is seen there
        // comes from the second bank's step and the decision on promotion alone.
        Primary().tempo = 0;
        Secondary().active_voice_mask = c.second_active;
        Secondary().bank_id = 9;
        Secondary().tempo = 0xFFFFu << 16;
        Secondary().tick_accumulator = 1;
        Secondary().measure = 42;
        Orka_Tick();
        if (c.promoted) {
            EXPECT_EQ(Primary().bank_id, 9);
            EXPECT_EQ(Primary().active_voice_mask, c.second_active);
            EXPECT_EQ(Primary().measure, 42);
            // The second bank is emptied after the copy. Left as it was, the same song would be
            // active in both banks.
            EXPECT_EQ(Secondary().bank_id, 0);
            EXPECT_EQ(Secondary().active_voice_mask, 0u);
            for (int n = 0; n < 24; ++n) EXPECT_EQ(Track(n).volume_base, 0x200 + n) << n;
            // Stepped once in the second bank before the copy, not again.
            EXPECT_EQ(StepsOf(Track(0)), 1u);
        } else {
            EXPECT_EQ(Primary().bank_id, 3);
            EXPECT_EQ(Secondary().bank_id, 9);
            EXPECT_EQ(Track(0).volume_base, 0x100);
        }
    }
}

// ---- Per-step updates ----

// One case of a per-step update: the fields it starts from and what the
// update must leave.
struct UpdateCase {
    // Setup and check are lambdas without captures, which convert to plain function pointers, so
    // the tables can be constant arrays. A setup names only the fields that matter; the others are
    // zero from the reset.
    const char* name;
    void (*setup)(OrkaTrack&);
    void (*check)(const OrkaTrack&);
};

// Constant waves in the driver's own format: two equal values, then 0, 0 and a distance of -2
// counted from the first zero, which leads back to the first value. With both entries equal, the
// result does not depend on which of them is read.
const int16_t kFlatTop[] = {32767, 32767, 0, 0, -2};
const int16_t kFlatBottom[] = {-32767, -32767, 0, 0, -2};

const UpdateCase kSharedCases[] = {
    {"expression slide crossing bit 21",
     [](OrkaTrack& t) {
         // The update flag depends on the value from bit 21 upward. Here 0x3FFF0000 >> 21 is 511
         // and falls to 510, so 0x3 is raised. In the next case a delta of -0x10000 leaves it at
         // 511, and the slide moves without asking for work.
         t.expression_value = 0x3FFF0000;
         t.expression_delta = -0x200000;
         t.expression_duration = 3;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.expression_value, 0x3FDF0000);
         EXPECT_EQ(t.expression_duration, 2);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"expression slide within bit 21",
     [](OrkaTrack& t) {
         t.expression_value = 0x3FFF0000;
         t.expression_delta = -0x10000;
         t.expression_duration = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.expression_value, 0x3FFE0000);
         EXPECT_EQ(t.expression_duration, 0);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"expression slide over",
     [](OrkaTrack& t) {
         t.expression_value = 0x3FFF0000;
         // The duration stays 0, so the delta that is still in the record must have no effect.
         // Finished slides leave their delta behind, and the duration alone switches them off.
         t.expression_delta = -0x200000;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.expression_value, 0x3FFF0000);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"portamento crossing the integer",
     [](OrkaTrack& t) {
         // voice_mask_a holds the portamento as 16.16 fixed point. 0xFFFF + 1 moves the integer
         // part from 0 to 1 and raises 0x10; the case below goes from 0x28000 to 0x24000, where
         // the integer part stays 2 and nothing is raised.
         t.voice_mask_a = 0xFFFF;
         t.pitch_slide_step = 1;
         t.pitch_slide_steps = 2;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.voice_mask_a, 0x10000u);
         EXPECT_EQ(t.pitch_slide_steps, 1);
         EXPECT_EQ(t.update_flags, 0x10u);
     }},
    {"portamento downward within the integer",
     [](OrkaTrack& t) {
         t.voice_mask_a = 0x28000;
         t.pitch_slide_step = -0x4000;
         t.pitch_slide_steps = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.voice_mask_a, 0x24000u);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"pitch LFO depth slide, depth from bit 15",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         // The slide brings the target to 0xC000. Bit 15 selects the full pitch as the base and
         // bits 8 to 14 give 64, so the depth is 64 * 0x3000 >> 7 = 0x1800. Then 0x1800 * 32767 >>
         // 16 = 3071, which is doubled because it is positive.
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 2;
         t.pitch_lfo_phase = 2;
         t.pitch_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_target, 0xC000);
         EXPECT_EQ(t.pitch_lfo_depth, 0x1800);      // half the pitch
         EXPECT_EQ(t.pitch_lfo_value, 2 * 3071);    // upward swings count twice
         EXPECT_EQ(t.update_flags, 0x10u);
     }},
    {"pitch LFO depth slide, depth from the pitch's fifteenth",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         // The target reaches 0x4000 with bit 15 clear, so the base is 0x3000 * 15 >> 8 = 720 and
         // the depth 360. The shift rounds down, which turns -179.99 into -180, and a downward
         // swing is not doubled.
         t.pitch_lfo_target = 0x3F00;
         t.pitch_lfo_delta = 0x100;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 0;
         t.pitch_lfo_table = kFlatBottom;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_depth, 360);  // (64 * (0x3000 * 15 >> 8)) >> 7
         EXPECT_EQ(t.pitch_lfo_value, -180);  // (360 * -32767) >> 16
         EXPECT_EQ(t.update_flags, 0x10u);
     }},
    {"pitch LFO not started",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         // The same input as the first LFO case except for phase 1: the depth slide still runs and
         // sets the depth to 0x1800, but no value is taken from the wave.
         t.pitch_lfo_phase = 1;
         t.pitch_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_depth, 0x1800);
         EXPECT_EQ(t.pitch_lfo_value, 0);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"pitch LFO off",
     [](OrkaTrack& t) {
         // No LFO flag is set here, although the slide, the phase and the table would otherwise
         // yield 6142. The flag has to be tested before the value is worked out.
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 2;
         t.pitch_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_value, 0);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"pitch LFO at a loop marker reads the looped entry",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 2;
         // If the marker's own zeros were taken as a sample, the result would be 0, equal to the
         // old value, and no flag would be raised. The jump has to come before the read.
         t.pitch_lfo_table = &g_OrkaLfoWave1[2];  // the marker: back to 32767
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_value, 2 * 3071);
         EXPECT_EQ(t.update_flags, 0x10u);
     }},
    {"volume LFO depth slide",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_VOLUME_LFO;
         t.expression_value = 0x3FFF0000;
         t.volume_base = 0x7F00;
         // The target rises to 0x7F00. The expected value follows from 127 * 16383 >> 7 = 16255
         // for volume and expression, 127 * 16255 >> 7 = 16128 for the depth, and the wave entry
         // -32767, which rounds down to -16128.
         t.volume_lfo_target = 0x7E00;
         t.volume_lfo_delta = 0x100;
         t.volume_lfo_slide_duration = 1;
         t.volume_lfo_phase = 3;
         t.volume_lfo_table = kFlatBottom;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.volume_lfo_target, 0x7F00);
         EXPECT_EQ(t.volume_lfo_value, -16128);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"volume LFO value unchanged",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_VOLUME_LFO;
         t.expression_value = 0x20000000;
         t.volume_base = 0x4000;
         t.volume_lfo_target = 0x7F00;
         t.volume_lfo_delta = 0x100;
         t.volume_lfo_slide_duration = 1;
         t.volume_lfo_phase = 3;
         // Preloaded with the very result the update will compute: 64 * 8192 >> 7 = 4096, the
         // depth byte 0x80 leaves it at 4096, and 4096 * 16383 >> 15 = 2047. Since nothing
         // changes, no flag may be raised.
         t.volume_lfo_value = 2047;
         t.volume_lfo_table = &g_OrkaLfoWave2[2];  // 16383
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.volume_lfo_value, 2047);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"pan LFO depth slide",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PAN_LFO;
         // The high byte of the new target 0x4000 is 64, and 64 * -32767 >> 15 rounds down to -64.
         t.aux_lfo_target = 0x3F00;
         t.aux_lfo_delta = 0x100;
         t.aux_lfo_slide_duration = 4;
         t.aux_lfo_phase = 0;
         t.aux_lfo_table = kFlatBottom;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.aux_lfo_target, 0x4000);
         EXPECT_EQ(t.aux_lfo_slide_duration, 3);
         EXPECT_EQ(t.aux_lfo_value, -64);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"pan LFO at a lone zero reads 0",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PAN_LFO;
         t.aux_lfo_target = 0x3F00;
         t.aux_lfo_delta = 0x100;
         t.aux_lfo_slide_duration = 1;
         t.aux_lfo_phase = 0;
         // An old value other than 0 is needed here: the zero sample is then a change, so the test
         // can tell that it was read and reported.
         t.aux_lfo_value = 5;
         // This entry is 0 but the next one is 16383. Only two zeros in a row form a marker, so a
         // single zero counts as a sample.
         t.aux_lfo_table = &g_OrkaLfoWave2[1];
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.aux_lfo_value, 0);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
};

// Steps only a music track takes after its own steps.
const UpdateCase kMusicOnlyCases[] = {
    {"send level slide",
     [](OrkaTrack& t) {
         // Unlike the volume and pan slides below, a move as small as 0x10 already raises 0x3
         // here, with no change in the high byte.
         t.pitch_slide_current = 0x4000;
         t.pitch_slide_delta = 0x10;
         t.pitch_slide_duration = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_slide_current, 0x4010);
         EXPECT_EQ(t.pitch_slide_duration, 0);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"volume slide crossing a step",
     [](OrkaTrack& t) {
         // Volume has its integer part in the high byte, so 0x7F00 to 0x7E00 raises 0x3, while
         // 0x7F80 to 0x7F40 in the next case keeps 0x7F and raises nothing.
         t.volume_base = 0x7F00;
         t.volume_delta = -0x100;
         t.volume_duration = 5;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.volume_base, 0x7E00);
         EXPECT_EQ(t.volume_duration, 4);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"volume slide within a step",
     [](OrkaTrack& t) {
         t.volume_base = 0x7F80;
         t.volume_delta = -0x40;
         t.volume_duration = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.volume_base, 0x7F40);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"effect volume slide without flag 0x100",
     [](OrkaTrack& t) {
         // This slide is kept in pan_target. It advances with or without the flag, so the level is
         // current when the flag is turned on later; the flag only decides whether the change is
         // reported.
         t.pan_target = 0x7F00;
         t.pan_delta = -0x100;
         t.panpot_duration = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pan_target, 0x7E00);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"effect volume slide with flag 0x100",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_EFFECT_VOLUME;
         t.pan_target = 0x7F00;
         t.pan_delta = -0x100;
         t.panpot_duration = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pan_target, 0x7E00);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"pan slide crossing the high byte",
     [](OrkaTrack& t) {
         // 0x80C0 + 0x40 = 0x8100 carries into the high byte. The small part has to be kept
         // between steps, since several quiet steps add up to one that is reported.
         t.panpot = 0x80C0;
         t.panpot_delta = 0x40;
         t.panpot_slide_duration = 2;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.panpot, 0x8100);
         EXPECT_EQ(t.update_flags, 0x3u);
     }},
    {"pan slide within the high byte",
     [](OrkaTrack& t) {
         t.panpot = 0x8000;
         t.panpot_delta = 0x40;
         t.panpot_slide_duration = 2;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.panpot, 0x8040);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"LFO delays count down",
     [](OrkaTrack& t) {
         t.pitch_lfo_counter = 2;
         t.volume_lfo_counter = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_counter, 1);
         EXPECT_EQ(t.volume_lfo_counter, 0);
     }},
    {"pitch LFO delay ending this step lets the value through",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 2;
         // The delay is counted down before the LFO value is worked out, so 1 becomes 0 and the
         // value appears in the same step. In the other order it would come a step late.
         t.pitch_lfo_counter = 1;
         t.pitch_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_value, 2 * 3071);
         EXPECT_EQ(t.update_flags, 0x10u);
     }},
    {"pitch LFO still delayed keeps its value",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO;
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 2;
         // 2 becomes 1, which still holds the value back, but the depth slide goes on underneath:
         // the depth reaches 0x1800 while value and flags stay 0.
         t.pitch_lfo_counter = 2;
         t.pitch_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_depth, 0x1800);
         EXPECT_EQ(t.pitch_lfo_value, 0);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"volume LFO still delayed keeps its value",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_VOLUME_LFO;
         t.expression_value = 0x3FFF0000;
         t.volume_base = 0x7F00;
         t.volume_lfo_target = 0x7E00;
         t.volume_lfo_delta = 0x100;
         t.volume_lfo_slide_duration = 1;
         t.volume_lfo_phase = 3;
         // The slide is active and the wave would give -16128, as in the undelayed case, so the
         // delay is the one thing that keeps the value at 0.
         t.volume_lfo_counter = 5;
         t.volume_lfo_table = kFlatBottom;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.volume_lfo_value, 0);
         EXPECT_EQ(t.update_flags, 0u);
     }},
};

// What an effect track's update leaves alone: its slides of volume, pan and
// send level, and its LFO delays.
const UpdateCase kEffectSkipsCases[] = {
    {"no volume, pan or send slides",
     [](OrkaTrack& t) {
         // The inputs are those of the music cases above, put together in one track. An effect
         // track must come out with the same numbers and no flag, its LFO delays included.
         t.pitch_slide_current = 0x4000;
         t.pitch_slide_delta = 0x10;
         t.pitch_slide_duration = 1;
         t.volume_base = 0x7F00;
         t.volume_delta = -0x100;
         t.volume_duration = 5;
         t.pan_target = 0x7F00;
         t.pan_delta = -0x100;
         t.panpot_duration = 1;
         t.panpot = 0x80C0;
         t.panpot_delta = 0x40;
         t.panpot_slide_duration = 2;
         t.pitch_lfo_counter = 2;
         t.volume_lfo_counter = 1;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_slide_current, 0x4000);
         EXPECT_EQ(t.volume_base, 0x7F00);
         EXPECT_EQ(t.pan_target, 0x7F00);
         EXPECT_EQ(t.panpot, 0x80C0);
         EXPECT_EQ(t.pitch_lfo_counter, 2);
         EXPECT_EQ(t.volume_lfo_counter, 1);
         EXPECT_EQ(t.update_flags, 0u);
     }},
    {"LFO values without delay checks",
     [](OrkaTrack& t) {
         t.flags = ORKA_TRACK_FLAG_PITCH_LFO | ORKA_TRACK_FLAG_VOLUME_LFO;
         t.pitch_base = 0x3000;
         t.pitch_lfo_target = 0x8000;
         t.pitch_lfo_delta = 0x4000;
         t.pitch_lfo_slide_duration = 1;
         t.pitch_lfo_phase = 2;
         // A delay of 9 would silence a music track's LFO. The effect update does not look at it,
         // so both values appear at once.
         t.pitch_lfo_counter = 9;
         t.pitch_lfo_table = kFlatTop;
         t.expression_value = 0x3FFF0000;
         t.volume_base = 0x7F00;
         t.volume_lfo_target = 0x7E00;
         t.volume_lfo_delta = 0x100;
         t.volume_lfo_slide_duration = 1;
         t.volume_lfo_phase = 3;
         t.volume_lfo_counter = 9;
         t.volume_lfo_table = kFlatTop;
     },
     [](const OrkaTrack& t) {
         EXPECT_EQ(t.pitch_lfo_value, 2 * 3071);
         EXPECT_EQ(t.volume_lfo_value, 16127);
         // 0x10 from the pitch LFO and 0x3 from the volume LFO, combined in one step: flags are
         // added to those already raised, not replaced.
         EXPECT_EQ(t.update_flags, 0x13u);
     }},
};

void RunCases(const UpdateCase* cases, size_t count, bool music) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        ResetDriver();
        // Track number and voice bit must match: music track 6 has bit 6, and effect track 54 is
        // the sixth after 48 and so has bit 12 + 6 = 18.
        OrkaTrack& track = Track(music ? 6 : 54);
        cases[i].setup(track);
        if (music) {
            Spu_UpdateVoiceRegisters(&track, 1u << 6);
        } else {
            Spu_TickVoiceEnvelopes(&track, 1u << 18);
        }
        cases[i].check(track);
    }
}

TEST_F(OrkaTickTest, MusicTrackUpdate) {
    // The shared cases go through both update functions, here and in the effect test, which ties
    // the two together: changing a shared slide or LFO rule in one of them alone breaks one of
    // these tests.
    RunCases(kSharedCases, std::size(kSharedCases), true);
    RunCases(kMusicOnlyCases, std::size(kMusicOnlyCases), true);
}

TEST_F(OrkaTickTest, EffectTrackUpdate) {
    RunCases(kSharedCases, std::size(kSharedCases), false);
    RunCases(kEffectSkipsCases, std::size(kEffectSkipsCases), false);
}

TEST_F(OrkaTickTest, KeyDelaysToggleNoiseAndFmOfTheRightMasks) {
    struct Case {
        bool music;
        bool second_bank;
        // The noise delay is stored in key_on_delay and the FM delay in key_off_delay, and the
        // masks they toggle are key_off_dirty_mask and adsr_dirty_mask. The field names do not
        // suggest this pairing.
        uint16_t noise_delay, fm_delay;
        uint32_t start, noise_after, fm_after, work;
    };
    const uint32_t mb = 1u << 6, eb = 1u << 18;
    // The two delays raise different work for music: noise gives 0x110 and FM gives 0x100. For
    // effects either one gives 0x110.
    const Case cases[] = {
        {true, false, 1, 0, 0x1, mb, 0, 0x110},   // noise toggles on: clock and mode masks
        {true, false, 0, 1, 0x1, 0, mb, 0x100},   // FM toggles on: mode masks only
        {true, false, 2, 2, 0x1, 0, 0, 0},        // not yet
        {true, true, 1, 1, 0x1, mb, mb, 0x110},   // the bank being stepped
        {false, false, 1, 0, 0x1, eb, 0, 0x110},  // effects: their own masks
        {false, false, 0, 1, 0x1, 0, eb, 0x110},
        {true, false, 1, 1, 0x1 | mb, 0, 0, 0x110},         // a set bit toggles off
        {false, false, 1, 1, 0x1 | eb, 0, 0, 0x110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.music << c.second_bank << " " << c.noise_delay << " " << c.fm_delay);
        ResetDriver();
        OrkaSequencerBank& bank = c.second_bank ? Secondary() : Primary();
        // The update is called without the tick here, so the test has to place the pointer itself;
        // it decides which bank's masks a music track toggles.
        g_OrkaCurrentBankPointer = &bank;
        OrkaTrack& track = Track(c.music ? 6 : 54);
        track.key_on_delay = c.noise_delay;
        track.key_off_delay = c.fm_delay;
        // A toggle inverts: a bit already set is cleared, others stay.
        const uint32_t others = c.start;
        if (c.music) {
            bank.key_off_dirty_mask = others;
            bank.adsr_dirty_mask = others;
            Spu_UpdateVoiceRegisters(&track, mb);
            // Bit 0 belongs to another track and must survive. In the last two rows the track's
            // own bit starts set as well, and the toggle has to clear it and leave 0x1.
            EXPECT_EQ(bank.key_off_dirty_mask, (others & 0x1) | c.noise_after);
            EXPECT_EQ(bank.adsr_dirty_mask, (others & 0x1) | c.fm_after);
            // The two families of masks must stay apart: a music track leaves the effects' globals
            // at 0, and the other branch checks that an effect leaves the bank's masks at 0.
            EXPECT_EQ(g_OrkaTrack34Mask | g_OrkaTrack3CMask, 0u);
        } else {
            g_OrkaTrack34Mask = others;
            g_OrkaTrack3CMask = others;
            Spu_TickVoiceEnvelopes(&track, eb);
            EXPECT_EQ(g_OrkaTrack34Mask, (others & 0x1) | c.noise_after);
            EXPECT_EQ(g_OrkaTrack3CMask, (others & 0x1) | c.fm_after);
            EXPECT_EQ(bank.key_off_dirty_mask | bank.adsr_dirty_mask, 0u);
        }
        EXPECT_EQ(g_OrkaVoiceUpdateFlags, c.work);
        // The delay stops at 0. Counting on below that would wrap the 16-bit field and toggle the
        // bit again much later.
        EXPECT_EQ(track.key_on_delay, c.noise_delay ? c.noise_delay - 1 : 0);
        g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    }
}

// ---- Track start ----

TEST_F(OrkaTickTest, MusicTrackStartValues) {
    // A track record is reused from song to song, so it is first filled with leftovers that would
    // be audible, such as flags, detune, a loop depth and an LFO value, to show that the start
    // clears them.
    OrkaTrack& track = Track(9);
    // Whatever the record held before is gone.
    track.flags = 0xFFFFFFFF;
    track.expression = 5;
    track.detune = -3;
    track.call_stack_index = 2;
    track.repeat_counters[2] = 7;
    track.pitch_lfo_value = 100;
    track.fixed_note_length = 9;
    track.assigned_voice_index = 3;
    Orka_InitVoiceState(&track, g_restLoop + 1);
    EXPECT_EQ(track.pc, g_restLoop + 1);
    EXPECT_EQ(track.note_length, 4);
    EXPECT_EQ(track.pan_duration, 2);
    EXPECT_EQ(track.volume_base >> 8, 127);
    EXPECT_EQ(track.expression_value >> 16, 0x3FFF);
    EXPECT_EQ(track.panpot >> 8, 128);
    EXPECT_EQ(track.expression, 0);
    EXPECT_EQ(track.detune, 0);
    EXPECT_EQ(track.flags, 0u);
    EXPECT_EQ(track.call_stack_index, 0);
    EXPECT_EQ(track.repeat_counters[2], 0);
    EXPECT_EQ(track.pitch_lfo_value, 0);
    EXPECT_EQ(track.fixed_note_length, 0);
    EXPECT_EQ(track.parent_track_id, 0);
    EXPECT_EQ(track.note_pitch, 0);  // instrument 0 loaded
    EXPECT_EQ(track.assigned_voice_index, 24);
}

TEST_F(OrkaTickTest, NewTrackCodeFirstRunsOnItsFourthStep) {
    Orka_InitVoiceState(&Track(0), g_restLoop);
    Primary().active_voice_mask = 1;
    Primary().allocated_voice_mask = 1;
    Primary().tempo = 0xFFFFu << 16;
    // 0xFFFF scaled by 127 is 130558 a tick, more than a whole step, so the very first tick steps
    // from an empty accumulator and so does each one after it. The accumulator of 1 used elsewhere
    // promises just the first step.
    SetTempoScale(127);  // a step every tick
    Orka_Tick();  // note 3, gate 1
    EXPECT_EQ(Track(0).pc, g_restLoop);
    EXPECT_EQ(Primary().allocated_voice_mask, 1u);
    Orka_Tick();  // note 2, gate 0: the gate ends
    EXPECT_EQ(Primary().allocated_voice_mask, 0u);
    Orka_Tick();
    EXPECT_EQ(Track(0).pc, g_restLoop);
    Orka_Tick();  // note 0: the code runs up to its first rest
    EXPECT_EQ(Track(0).pc, g_restLoop + 2);
    EXPECT_EQ(Track(0).note_length, 192);
}

// ---- With the interpreter ----

TEST_F(OrkaTickTest, NoteLengthAndGateRunThroughTheTick) {
    uint8_t code[] = {0x00, 0x00, 0xA0};  // two notes of 192 steps, then the end
    Orka_InitVoiceState(&Track(2), code);
    Primary().active_voice_mask = 1u << 2;
    Primary().tempo = 0xFFFFu << 16;
    SetTempoScale(127);
    // The first three ticks only count down the starting length of 4; the fourth brings it to 0
    // and reads the first note, so no step of that note has been spent yet.
    for (int i = 0; i < 4; ++i) Orka_Tick();
    EXPECT_EQ(Track(2).note_length, 192);
    // The gate is two steps shorter than the note. After 190 more ticks the gate is at 0 and the
    // note at 2, which is why the gate is checked first and two further ticks start the second
    // note.
    EXPECT_EQ(Track(2).pan_duration, 190);
    EXPECT_NE(Primary().allocated_voice_mask & (1u << 2), 0u);
    for (int i = 0; i < 190; ++i) Orka_Tick();
    EXPECT_EQ(Primary().allocated_voice_mask & (1u << 2), 0u);  // the gate ended
    EXPECT_EQ(Track(2).pc, code + 1);
    for (int i = 0; i < 2; ++i) Orka_Tick();
    EXPECT_EQ(Track(2).pc, code + 2);  // the second note
    for (int i = 0; i < 192; ++i) Orka_Tick();
    EXPECT_EQ(Primary().active_voice_mask, 0u);
}

TEST_F(OrkaTickTest, EndOfTheLastTrackStopsAFastForward) {
    std::vector<std::string> lines;
    g_logLines = &lines;
    LumoLogObserver previous = Lumo_LogSetObserverForTest(KeepLogLine);
    uint8_t code[] = {0xA0};
    Orka_InitVoiceState(&Track(0), code);
    Primary().active_voice_mask = 1;
    Primary().bank_id = 5;
    Primary().tempo = 0xFFFFu << 16;
    Primary().tick_accumulator = 1;
    // Without a beat counter no measure can end, so the steps could go on to the bound of 65536.
    // The track's end on the fourth step has to stop them, and the empty log shows that the bound
    // was not what did it.
    g_OrkaSeqLoopCounter = 10;  // no beat counter: only the end stops it
    Orka_Tick();
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    // When the last track ends, the bank's id is cleared with its mask, and the fast-forward still
    // pending is dropped, so it cannot carry over to a song started later.
    EXPECT_EQ(Primary().bank_id, 0);
    EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
    EXPECT_TRUE(lines.empty());
    Lumo_LogSetObserverForTest(previous);
    g_logLines = nullptr;
}

TEST_F(OrkaTickTest, FastForwardByMeasuresTheSongSets) {
    // Two beats of two steps a measure, then rests of four steps for ever.
    uint8_t code[] = {0xFC, 0x15, 0x02, 0x02, 0xC8, 0x99, 0xCA};
    Orka_InitVoiceState(&Track(0), code);
    Primary().active_voice_mask = 1;
    Primary().tempo = 0xFFFFu << 16;
    Primary().tick_accumulator = 1;
    // Three measures of 2 * 2 = 4 steps are 12 counted steps. Because counting starts on step 4,
    // the last of them is step 15.
    g_OrkaSeqLoopCounter = 3;
    Orka_Tick();
    // Steps 1 to 3 count nothing; step 4 sets the counter and counts; three
    // measures end with step 15, one step before the fourth rest.
    EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
    EXPECT_EQ(Primary().measure, 3);
    EXPECT_EQ(Primary().beat, 0);
    EXPECT_EQ(Primary().tick, 0);
    // Rests begin on steps 4, 8 and 12. The one from step 12 has had three of its four steps by
    // step 15, so 1 is left: the fast-forward stops right on the measure's end, before the next
    // code is read.
    EXPECT_EQ(Track(0).note_length, 1);
}

TEST_F(OrkaTickTest, EffectEndsThroughItsCode) {
    uint8_t code[] = {0xA0};
    StartLongEffect(4, 0x8);
    Track(52).pc = code;
    // One step uses up the note, so the code is read within this single tick. When the effect
    // ends, its voice leaves the active mask and its tag is cleared, which frees the track.
    Track(52).note_length = 1;
    g_OrkaSfxTickAccumulator = 0xFFFF;
    Orka_Tick();
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    EXPECT_EQ(Track(52).key_on_mask, 0u);
}

// ---- Timer ----

TEST_F(OrkaTickTest, TimerCallbackKeepsFourDurationsAndTheirSum) {
    // Root counter 2 not programmed: both reads give 0, so each tick counts a
    // whole period.
    Lumo_KernelResetForTest(0);
    // Four different values make the direction of the shift visible: the new duration enters at
    // entry 0, 10, 20 and 30 move up by one, and 40 drops out, for a sum of 17700.
    g_OrkaTimerDeltaHist0 = 10;
    g_OrkaTimerDeltaHist1 = 20;
    g_OrkaTimerDeltaHist2 = 30;
    g_OrkaTimerDeltaHist3 = 40;
    EXPECT_EQ(Orka_TimerCallback(), 17640);
    EXPECT_EQ(g_OrkaTimerDeltaHist0, 17640);
    EXPECT_EQ(g_OrkaTimerDeltaHist1, 10);
    EXPECT_EQ(g_OrkaTimerDeltaHist2, 20);
    EXPECT_EQ(g_OrkaTimerDeltaHist3, 30);
    EXPECT_EQ(g_OrkaTimerDeltaSum, 17640 + 10 + 20 + 30);
    // Three more calls push out 10, 20 and 30, so the sum holds four equal periods. A running sum
    // that forgot to subtract the oldest entry would keep growing.
    for (int i = 0; i < 3; ++i) Orka_TimerCallback();
    EXPECT_EQ(g_OrkaTimerDeltaSum, 4 * 17640);
    Lumo_KernelResetForTest(1);
}

TEST_F(OrkaTickTest, TimerCallbackRunsTheTick) {
    Lumo_KernelResetForTest(0);
    StartLongTrack(Primary(), 0, 0);
    Primary().tempo = 0xFFFFu << 16;
    Primary().tick_accumulator = 1;
    Orka_TimerCallback();
    EXPECT_EQ(StepsOf(Track(0)), 1u);
    Lumo_KernelResetForTest(1);
}

// ---- Note lengths and LFO waves ----

TEST(OrkaTables, NoteLengths) {
    // Two halving series: 192 down to 3, then 32 down to 4. The order matters as much as the
    // values, because lengths are looked up by index.
    const uint16_t expected[11] = {192, 96, 48, 24, 12, 6, 3, 32, 16, 8, 4};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(g_OrkaNoteLengthTable[i], expected[i]) << i;
}

// The values a wave gives when played from its start, as the voice work
// steps it: a 0, 0, k marker is followed before the entry is taken.
std::vector<int> Play(const int16_t* wave, int count) {
    std::vector<int> out;
    const int16_t* p = wave;
    for (int i = 0; i < count; ++i) {
        // The distance is counted from the marker's first zero. For 32767, -32767, 0, 0, -2 the
        // third read lands on the marker and goes back to 32767. One check is enough, since a
        // marker leads to a value. A sample of 0 right before a marker reads as 0, 0, 0, moves by
        // 0 and is played as a sample.
        if (p[0] == 0 && p[1] == 0) p += p[2];
        out.push_back(*p++);
    }
    return out;
}

// One period after a lead-in, repeated: what the text lists for each wave.
std::vector<int> Expected(const std::vector<int>& lead, const std::vector<int>& period, int count) {
    // Whole periods are appended until the list is long enough, then the surplus is cut off. The
    // lead may be empty, but the period may not, or the loop would not end.
    std::vector<int> out = lead;
    while (int(out.size()) < count) out.insert(out.end(), period.begin(), period.end());
    out.resize(count);
    return out;
}

// The period has 39 entries, not 40: the rise goes from 10120 straight to 19252, where the fall
// passes through 14915. The loop distance of -39 and the lead of 117 = 3 * 39 entries depend on
// this count.
const std::vector<int> kSine39 = {
    0,      5123,   10120,  19252,  23161,  26500,  29188,  31157,  32360,  32767,  32369,  31173,  29211,
    26531,  23198,  19294,  14915,  10170,  5175,   0,      -5072,  -10072, -14823, -19210, -23125, -26470,
    -29165, -31142, -32353, -32768, -32378, -31190, -29236, -26562, -23235, -19337, -14963, -10221, -5227};
// The middle entry is 52 and not 0, so the two halves are not exact mirror images, and the first
// entry is the only zero in the period.
const std::vector<int> kSine20 = {0,      10120,  19252,  26500,  31157,  32767,  31173,
                                  26531,  19294,  10170,  52,     -10072, -19210, -26470,
                                  -31142, -32768, -31190, -26562, -19337, -10221};

// Returns four periods at one, two, three and four quarters of the strength; the last equals the
// input. The shift rounds toward minus infinity, unlike a division: -5227 >> 2 is -1307, where
// -5227 / 4 would be -1306.
std::vector<int> Quartered(const std::vector<int>& period) {
    std::vector<int> out;
    for (int k = 1; k <= 4; ++k) {
        for (int v : period) out.push_back((v * k) >> 2);
    }
    return out;
}

// q is the height of one of the four steps up to the peak, and taking 1 off keeps the largest case
// in 16 bits: q = 8192 gives 4 * 8192 - 1 = 32767. The zeros at entries 0 and 8 are followed by
// other values, so neither can be read as a marker.
std::vector<int> TrianglePeriod(int q) {
    return {0, q - 1, 2 * q - 1, 3 * q - 1, 4 * q - 1, 3 * q - 1, 2 * q - 1, q - 1,
            0, -(q - 1), -(2 * q - 1), -(3 * q - 1), -(4 * q - 1), -(3 * q - 1), -(2 * q - 1), -(q - 1)};
}

TEST(OrkaTables, LfoWavesPlayAsListed) {
    // 400 entries reach past every lead-in, the longest being 117, and go through the loop several
    // times, so a wrong loop distance shows as a shifted value.
    const int n = 400;
    const std::vector<int> none;
    struct Case {
        int wave;
        std::vector<int> expected;
    };
    // The three weaker periods, 48 entries in all, play once as the swell at the start. The
    // full-strength period is passed separately as the part that repeats.
    std::vector<int> triangles;
    for (int q : {2048, 4096, 6144}) {
        const std::vector<int> p = TrianglePeriod(q);
        triangles.insert(triangles.end(), p.begin(), p.end());
    }
    const std::vector<int> q39 = Quartered(kSine39), q20 = Quartered(kSine20);
    const Case cases[] = {
        {0, Expected({8191, -8191, 16383, -16383, 24575, -24575}, {32767, -32767}, n)},
        {1, Expected(none, {32767, -32767}, n)},
        {2, Expected({8191, 0, 16383, 0, 24575, 0}, {32767, 0}, n)},
        {3, Expected(none, {32767, 0}, n)},
        {4, Expected({-8191, 0, -16383, 0, -24575, 0}, {-32767, 0}, n)},
        {5, Expected(none, {-32767, 0}, n)},
        {6, Expected(std::vector<int>(q39.begin(), q39.begin() + 117), kSine39, n)},
        {7, Expected(none, kSine39, n)},
        {8, Expected(triangles, TrianglePeriod(8192), n)},
        {9, Expected(none, TrianglePeriod(8192), n)},
        {10, Expected(std::vector<int>(q20.begin(), q20.begin() + 60), kSine20, n)},
        {11, Expected(none, kSine20, n)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        EXPECT_EQ(Play(g_OrkaSoundEntryTable[c.wave], n), c.expected);
    }
    // Selectors 13 to 15 reuse waves 9, 8 and 9.
    EXPECT_EQ(g_OrkaSoundEntryTable[13], g_OrkaLfoWave9);
    EXPECT_EQ(g_OrkaSoundEntryTable[14], g_OrkaLfoWave8);
    EXPECT_EQ(g_OrkaSoundEntryTable[15], g_OrkaLfoWave9);
    EXPECT_EQ(g_OrkaSoundEntryTable[12], g_OrkaLfoWave12);
}

TEST(OrkaTables, RuleBuiltWavesEntryByEntry) {
    // Hand-checked rows of the rules: wave 6's first period is wave 7 / 4
    // rounded down, wave 10's third period three quarters of wave 11.
    EXPECT_EQ(g_OrkaLfoWave6[1], 1280);     // 5123 >> 2
    EXPECT_EQ(g_OrkaLfoWave6[20], -1268);   // -5072 >> 2
    EXPECT_EQ(g_OrkaLfoWave6[29], -8192);   // -32768 >> 2
    // Entry 10 of the third period, which starts at 2 * 20. The product 156 divides evenly, so
    // this row checks the factor, while the rows for wave 6 check the rounding and the sign.
    EXPECT_EQ(g_OrkaLfoWave10[40 + 10], 39);  // (52 * 3) >> 2
    EXPECT_EQ(g_OrkaLfoWave8[16 + 4], 16383);
    // The layout: periods, then the marker back to the start of the last.
    struct Case {
        const int16_t* wave;
        size_t size;
        std::vector<int> values;
        int loop;
    };
    std::vector<int> triangles;
    for (int q : {2048, 4096, 6144, 8192}) {
        const std::vector<int> p = TrianglePeriod(q);
        triangles.insert(triangles.end(), p.begin(), p.end());
    }
    const Case cases[] = {
        {g_OrkaLfoWave6, std::size(g_OrkaLfoWave6), Quartered(kSine39), -39},
        {g_OrkaLfoWave7, std::size(g_OrkaLfoWave7), kSine39, -39},
        {g_OrkaLfoWave8, std::size(g_OrkaLfoWave8), triangles, -16},
        {g_OrkaLfoWave9, std::size(g_OrkaLfoWave9), TrianglePeriod(8192), -16},
        {g_OrkaLfoWave10, std::size(g_OrkaLfoWave10), Quartered(kSine20), -20},
        {g_OrkaLfoWave11, std::size(g_OrkaLfoWave11), kSine20, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The three extra entries are the marker. The size is asserted before the loop, because a
        // shorter wave would be read past its end.
        ASSERT_EQ(c.size, c.values.size() + 3);
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(c.wave[i], c.values[i]) << i;
        EXPECT_EQ(c.wave[c.size - 3], 0);
        EXPECT_EQ(c.wave[c.size - 2], 0);
        EXPECT_EQ(c.wave[c.size - 1], c.loop);
    }
}

TEST(OrkaTables, NoiseWaveIsTheShiftRegisterSequence) {
    // x^16 + x^14 + x^13 + x^11 + 1 as a right-shifting Galois register
    // (feedback 0xB400) from 0xACE1; each value the state after a shift.
    uint32_t state = 0xACE1;
    int low = 0, high = 0;
    for (int i = 0; i < 256; ++i) {
        // The bit shifted out has to be saved first, since it decides on the feedback. The first
        // round gives 0xACE1 >> 1 = 0x5670, then 0x5670 ^ 0xB400 = 0xE270, which as a signed value
        // is -7568.
        const uint32_t out = state & 1;
        state >>= 1;
        if (out) state ^= 0xB400;
        const int expected = state >= 0x8000 ? int(state) - 0x10000 : int(state);
        ASSERT_EQ(g_OrkaLfoWave12[i], expected) << i;
        ASSERT_NE(g_OrkaLfoWave12[i], 0) << i;  // a zero could start a marker
        if (expected < -16384) ++low;
        if (expected > 16384) ++high;
    }
    // Spread over the whole signed range.
    EXPECT_GT(low, 32);
    EXPECT_GT(high, 32);
    EXPECT_EQ(g_OrkaLfoWave12[256], 0);
    EXPECT_EQ(g_OrkaLfoWave12[257], 0);
    EXPECT_EQ(g_OrkaLfoWave12[258], -256);
    // Played 600 entries long, the wave passes its marker after 256 values, so position 273 must
    // again be entry 17.
    EXPECT_EQ(Play(g_OrkaLfoWave12, 600)[256 + 17], g_OrkaLfoWave12[17]);
}

// ---- No allocation while playing ----

// Every music track of both banks and every effect track plays, with LFOs,
// slides and key delays running.
void SetUpFullLoad() {
    for (int bank = 0; bank < 2; ++bank) {
        OrkaSequencerBank& b = bank == 0 ? Primary() : Secondary();
        for (int n = 0; n < 24; ++n) StartLongTrack(b, bank * 24, n);
        b.tempo = 0xFFFFu << 16;
        b.tempo_delta = 0;
        // The tempo slide runs on every step, but its delta is 0, so the tempo stays 0xFFFF and
        // the number of steps can still be predicted.
        b.tempo_slide_duration = 0xFFFF;
        b.ticks_per_beat = 48;
        b.beats_per_measure = 4;
    }
    for (int k = 0; k < 12; ++k) StartLongEffect(k, 1u << k);
    // This loop has to follow the starts above, which clear or reinitialise the records and would
    // wipe out the LFO and slide settings.
    for (OrkaTrack& t : g_OrkaSequencerTracks) {
        t.flags |= ORKA_TRACK_FLAG_PITCH_LFO | ORKA_TRACK_FLAG_VOLUME_LFO | ORKA_TRACK_FLAG_PAN_LFO;
        t.pitch_lfo_table = g_OrkaLfoWave7;
        t.volume_lfo_table = g_OrkaLfoWave8;
        t.aux_lfo_table = g_OrkaLfoWave12;
        t.pitch_lfo_phase = t.volume_lfo_phase = t.aux_lfo_phase = 2;
        // 0xFFFF outlasts the 10000 ticks of the test, so slides and delays are still running on
        // the last tick and none of their work drops out of the measurement partway.
        t.pitch_lfo_slide_duration = t.volume_lfo_slide_duration = t.aux_lfo_slide_duration = 0xFFFF;
        t.pitch_lfo_delta = t.volume_lfo_delta = t.aux_lfo_delta = 1;
        t.expression_duration = t.volume_duration = t.panpot_slide_duration = 0xFFFF;
        t.pitch_slide_steps = 0xFFFF;
        t.pitch_slide_step = 3;
        t.key_on_delay = t.key_off_delay = 0xFFFF;
    }
}

TEST_F(OrkaTickTest, FullLoadTicksAllocateNothing) {
    SetUpFullLoad();
    t_allocations = 0;
    // Counting covers the ticks alone. The expectations come after it is switched off, because the
    // test framework may allocate while it builds its messages.
    t_counting = true;
    for (int i = 0; i < 10000; ++i) Orka_Tick();
    t_counting = false;
    EXPECT_EQ(t_allocations, 0);
    // Both counts confirm that the load really played, since ticks that did nothing would allocate
    // nothing either: 10000 * 65535 / 65536 = 9999.8 for music, and 262800000 / 65536 = 4010 for
    // the effects.
    EXPECT_EQ(StepsOf(Track(0)), 9999u);  // 10000 * 0xFFFF / 65536
    EXPECT_EQ(StepsOf(Track(59)), 10000u * 26280u / 65536u);
    // The counter itself works.
    t_counting = true;
    delete new int(1);
    t_counting = false;
    EXPECT_EQ(t_allocations, 1);
}

}  // namespace
}  // namespace ticktest
