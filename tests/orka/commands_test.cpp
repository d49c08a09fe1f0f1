// Every command function: the messages it queues, with its arguments masked
// to the widths the messages carry, and what it returns.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace orkatest {
namespace {

// One expected queue entry. arg0 is pointer-sized because commands 10, 12, 19 and 24 put an
// address there, while the other arguments stay 32 bits wide. The entry's sequence field is not
// listed, since the test derives it from the opcode.
struct Msg {
    int32_t opcode;
    intptr_t arg0;
    int32_t arg1;
    int32_t arg2;
    int32_t arg3;
};

// One table row. The call is held in a std::function so that it runs only after the loop has reset
// the queue. Rows that name no result expect 0.
struct CommandCase {
    const char* name;
    std::function<int32_t()> call;
    std::vector<Msg> queued;
    int32_t result = 0;
};

// Arguments with bits above every mask set, so that a missing or wrong mask
// shows: an id past 16 bits, a tag past 24, a volume past 7, bytes past 8.
constexpr int32_t kId = 0x7ABCD;
// Where 24 bits are kept this reads 0x123456. Messages 0x92 and 0xA1 to 0xA5 are expected to carry
// it unmasked.
constexpr int32_t kTag = 0x7F123456;
constexpr int32_t kVol = 0x1D5;  // 0x55 in 7 bits
constexpr int32_t kPan = 0x3AB;  // 0xAB in 8 bits
// A duration keeps its low byte, 0x34, in the effect messages A1 to AD, but passes whole in the C
// and D groups, so one value tells the two treatments apart.
constexpr int32_t kDur = 0x1234;
// Expected unchanged, as arg0 of 0x11 and as arg3 of the C0, C1 and C2 messages.
constexpr int32_t kSong = 0x2222;

// The two blocks are locals captured by reference in the table's lambdas, so they have to be
// declared before the table and outlive every call.
TEST_F(QueueTest, EveryCommandStagesItsMessagesWithMaskedArguments) {
    // 0x123 is the number that commands 10, 12 and 19 must both queue in arg2 and return.
    SequenceBlock song(0x123, 0);
    EffectBlock effect;
    const intptr_t body = song.body();
    // Command 24 is given the whole block but must queue the address four bytes into it.
    const intptr_t parts = reinterpret_cast<intptr_t>(effect.bytes + 4);
    // kId narrows to two widths: 0x7ABCD & 0x3FF = 0x3CD for 0x20 and 0x30, and 0x7ABCD & 0xFFFF =
    // 0xABCD for 0x21 and A0 to A5. A signed -2 is queued as the byte 0xFE. In the C2 row 0x180
    // must arrive as 0, because its low seven bits are clear. D8, D9 and DA have no message of
    // their own: each queues one from the D0 group, then its partner from the D4 group.
    const CommandCase cases[] = {
        {"10", [&] { return Orka_Cmd_10(song.ptr()); }, {{0x10, body, 0, 0x123, 0}}, 0x123},
        {"11", [] { return Orka_Cmd_11(kSong); }, {{0x11, kSong, 0, 0, 0}}},
        {"12", [&] { return Orka_Cmd_12(song.ptr(), 9); }, {{0x12, body, 0, 0x123, 9}}, 0x123},
        {"19 then C0", [&] { return Orka_Cmd_19_Then_C0(song.ptr(), kVol); },
         {{0x19, body, 0, 0x123, 0}, {0xC0, 0x55, 0, 0, 0}}, 0x123},
        {"20", [] { return Orka_Cmd_20(kId, uint32_t(kTag), kPan, kVol); }, {{0x20, 0x3CD, 0x123456, 0xAB, 0x55}}},
        {"21", [] { return Orka_Cmd_21(kId, kTag); }, {{0x21, 0xABCD, 0x123456, 0, 0}}},
        {"21 stops nothing", [] { return Orka_Cmd_21(-1, 0); }, {{0x21, 0xFFFF, 0, 0, 0}}},
        {"24", [&] { return Orka_Cmd_24(effect.ptr(), uint32_t(kTag), kPan, kVol); },
         {{0x24, parts, 0x123456, 0xAB, 0x55}}, 0x400},
        {"30", [] { return Orka_Cmd_30(kId); }, {{0x30, 0x3CD, 0, 0, 0}}},
        {"40", [] { return Orka_Cmd_40(); }, {{0x40, 0, 0, 0, 0}}},
        {"80 stereo", [] { return Orka_Cmd_80_81_82(0); }, {{0x80, 0, 0, 0, 0}}},
        {"81 mono", [] { return Orka_Cmd_80_81_82(1); }, {{0x81, 0, 0, 0, 0}}},
        {"82 phase", [] { return Orka_Cmd_80_81_82(2); }, {{0x82, 0, 0, 0, 0}}},
        {"80 other", [] { return Orka_Cmd_80_81_82(3); }, {{0x80, 0, 0, 0, 0}}},
        {"90", [] { return Orka_Cmd_90(kTag); }, {{0x90, 0x123456, 0, 0, 0}}},
        {"92", [] { return Orka_Cmd_92(kTag); }, {{0x92, kTag, 0, 0, 0}}},
        {"98 both", [] { return Orka_Cmd_98_9A_9C(0); }, {{0x9A, 0, 0, 0, 0}, {0x9C, 0, 0, 0, 0}}},
        {"9A music", [] { return Orka_Cmd_98_9A_9C(1); }, {{0x9A, 0, 0, 0, 0}}},
        {"9C effects", [] { return Orka_Cmd_98_9A_9C(2); }, {{0x9C, 0, 0, 0, 0}}},
        {"98 other", [] { return Orka_Cmd_98_9A_9C(-4); }, {{0x9A, 0, 0, 0, 0}, {0x9C, 0, 0, 0, 0}}},
        {"99 both", [] { return Orka_Cmd_99_9B_9D(3); }, {{0x9B, 0, 0, 0, 0}, {0x9D, 0, 0, 0, 0}}},
        {"9B music", [] { return Orka_Cmd_99_9B_9D(1); }, {{0x9B, 0, 0, 0, 0}}},
        {"9D effects", [] { return Orka_Cmd_99_9B_9D(2); }, {{0x9D, 0, 0, 0, 0}}},
        {"A0", [] { return Orka_Cmd_A0(kId, kTag, kVol); }, {{0xA0, 0xABCD, 0x123456, 0x55, 0}}},
        // The slides and the pan and pitch settings pass the tag whole.
        {"A1", [] { return Orka_Cmd_A1(kId, kTag, kDur, kVol); }, {{0xA1, 0xABCD, kTag, 0x34, 0x55}}},
        {"A2", [] { return Orka_Cmd_A2(kId, kTag, kPan); }, {{0xA2, 0xABCD, kTag, 0xAB, 0}}},
        {"A3", [] { return Orka_Cmd_A3(kId, kTag, kDur, kPan); }, {{0xA3, 0xABCD, kTag, 0x34, 0xAB}}},
        {"A4", [] { return Orka_Cmd_A4(kId, kTag, kPan); }, {{0xA4, 0xABCD, kTag, 0xAB, 0}}},
        {"A5", [] { return Orka_Cmd_A5(kId, kTag, kDur, kPan); }, {{0xA5, 0xABCD, kTag, 0x34, 0xAB}}},
        {"A8", [] { return Orka_Cmd_A8(kVol); }, {{0xA8, 0x55, 0, 0, 0}}},
        {"A9", [] { return Orka_Cmd_A9(kDur, kVol); }, {{0xA9, 0x34, 0x55, 0, 0}}},
        {"AA", [] { return Orka_Cmd_AA(kPan); }, {{0xAA, 0xAB, 0, 0, 0}}},
        {"AB", [] { return Orka_Cmd_AB(kDur, kPan); }, {{0xAB, 0x34, 0xAB, 0, 0}}},
        {"AC", [] { return Orka_Cmd_AC(kPan); }, {{0xAC, 0xAB, 0, 0, 0}}},
        {"AD", [] { return Orka_Cmd_AD(kDur, kPan); }, {{0xAD, 0x34, 0xAB, 0, 0}}},
        {"C0", [] { return Orka_Cmd_C0_WithSlot(kSong, kVol); }, {{0xC0, 0x55, 0, 0, kSong}}},
        {"C1", [] { return Orka_Cmd_C1_WithSlot(kSong, kDur, kVol); }, {{0xC1, kDur, 0x55, 0, kSong}}},
        {"C2", [] { return Orka_Cmd_C2_WithSlot(kSong, kDur, kVol, 0x180); }, {{0xC2, kDur, 0x55, 0, kSong}}},
        {"C8", [] { return Orka_Cmd_C8(0x17FFF); }, {{0xC8, 0x17FFF, 0, 0, 0}}},
        {"C9", [] { return Orka_Cmd_C9(kDur, 0x17FFF); }, {{0xC9, kDur, 0x17FFF, 0, 0}}},
        {"CA", [] { return Orka_Cmd_CA(kDur, 0x17FFF, 0x20000); }, {{0xCA, kDur, 0x17FFF, 0x20000, 0}}},
        {"D0", [] { return Orka_Cmd_D0(-2); }, {{0xD0, 0xFE, 0, 0, 0}}},
        {"D1", [] { return Orka_Cmd_D1(kDur, -2); }, {{0xD1, kDur, 0xFE, 0, 0}}},
        {"D2", [] { return Orka_Cmd_D2(kDur, -2, kPan); }, {{0xD2, kDur, 0xFE, 0xAB, 0}}},
        {"D4", [] { return Orka_Cmd_D4(kPan); }, {{0xD4, 0xAB, 0, 0, 0}}},
        {"D5", [] { return Orka_Cmd_D5(kDur, kPan); }, {{0xD5, kDur, 0xAB, 0, 0}}},
        {"D6", [] { return Orka_Cmd_D6(kDur, kPan, -2); }, {{0xD6, kDur, 0xAB, 0xFE, 0}}},
        {"D8", [] { return Orka_Cmd_D8(-2); }, {{0xD0, 0xFE, 0, 0, 0}, {0xD4, 0xFE, 0, 0, 0}}},
        {"D9", [] { return Orka_Cmd_D9(kDur, -2); }, {{0xD1, kDur, 0xFE, 0, 0}, {0xD5, kDur, 0xFE, 0, 0}}},
        {"DA", [] { return Orka_Cmd_DA(kDur, -2, kPan); },
         {{0xD2, kDur, 0xFE, 0xAB, 0}, {0xD6, kDur, 0xFE, 0xAB, 0}}},
        {"F0", [] { return Orka_Cmd_F0(); }, {{0xF0, 0, 0, 0, 0}}},
        {"F1", [] { return Orka_Cmd_F1(); }, {{0xF1, 0, 0, 0, 0}}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale values in the queue must not show through.
        std::memset(g_OrkaMessageQueue, 0x5A, sizeof g_OrkaMessageQueue);
        // Every case starts from an empty queue, so its messages are found from index 0 on.
        g_OrkaMessageQueueCount = 0;
        // Set again for each case, so that command 24 returns and stages exactly 0x400 whatever
        // ran before it.
        g_OrkaCmd24Sequence.value = 0x400;
        EXPECT_EQ(c.call(), c.result);
        // An ASSERT, since the loop below would otherwise compare entries this call never queued.
        // A wrong count therefore ends the whole test, later cases included.
        ASSERT_EQ(g_OrkaMessageQueueCount, int(c.queued.size()));
        for (size_t i = 0; i < c.queued.size(); ++i) {
            SCOPED_TRACE(i);
            const OrkaQueueEntry& e = g_OrkaMessageQueue[i];
            const Msg& m = c.queued[i];
            EXPECT_EQ(e.opcode, m.opcode);
            EXPECT_EQ(e.arg0, m.arg0);
            EXPECT_EQ(e.arg1, m.arg1);
            EXPECT_EQ(e.arg2, m.arg2);
            EXPECT_EQ(e.arg3, m.arg3);
            // Only 0x24 carries a handle. The other commands must write a real 0 here, as a field
            // left alone would still hold the 0x5A fill.
            EXPECT_EQ(e.sequence, m.opcode == 0x24 ? 0x400 : 0);
        }
    }
}

// A negative 32-bit argument of a plain message keeps its sign in the entry.
TEST_F(QueueTest, PlainMessageKeepsA32BitFirstArgument) {
    EXPECT_EQ(Orka_Cmd_92(-5), 0);
    EXPECT_EQ(g_OrkaMessageQueue[0].arg0, -5);
    EXPECT_EQ(Orka_Cmd_11(int32_t(0x80000000u)), 0);
    // Where intptr_t has 64 bits, widening without the sign would give +0x80000000 instead, so
    // this catches an unsigned conversion on the way into arg0.
    EXPECT_EQ(g_OrkaMessageQueue[1].arg0, intptr_t(INT32_MIN));
}

}  // namespace
}  // namespace orkatest
