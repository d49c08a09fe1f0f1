// The packet queue: chains into slots, the executor's dispatch into the draw
// backend, custom and display commands, the CPU copy of video memory.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libgpu/libgpu.h"
#include "log_fake.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/interp.h"
#include "recording_backend.h"

using Log = std::vector<std::string>;

// Every word the queue copies is announced by (source, slot); interpolation's
// copy hook records them. The precise-geometry copies are seen through the
// real cache instead.
namespace {
// Gate for RecordCopy: pairs are kept only while it is true, so a test can record one GPU_Enqueue
// and nothing around it.
bool g_record_copies = false;
// In the order the copies were made: source address first, queue slot second. The test compares by
// index, so the order matters.
std::vector<std::pair<const void*, void*>> g_interp_copies;

void RecordCopy(const void* from, void* to) {
    if (g_record_copies) g_interp_copies.emplace_back(from, to);
}
}  // namespace

namespace {

// Packets in test-owned memory: header (next, count) then the body as 32-bit
// words or 64-bit units.
class Chain {
public:
    // A packet whose body is 64-bit units (the high half of each as given).
    void* Units(const std::vector<uint64_t>& units, uint64_t count_override = ~0ull) {
        // The default of all ones means the true number of units. Another value goes into the
        // header as it is while the body keeps its real size, so a test can build a header that
        // lies about its length.
        auto& p = packets_.emplace_back(2 + units.size(), 0);
        p[1] = count_override == ~0ull ? units.size() : count_override;
        std::copy(units.begin(), units.end(), p.begin() + 2);
        return Link(p.data());
    }
    // A packet whose body is packed 32-bit words.
    void* Words(const std::vector<uint32_t>& words) {
        // An odd number of words is rounded up to a whole unit: 3 words take (3 + 1) / 2 = 2
        // units, and the spare high half stays zero.
        auto& p = packets_.emplace_back(2 + (words.size() + 1) / 2, 0);
        // The count is in 32-bit words here but in 64-bit units in Units(): a count of 4 stands
        // for 16 bytes of body here and 32 there.
        p[1] = words.size();
        std::memcpy(&p[2], words.data(), words.size() * 4);
        return Link(p.data());
    }
    const void* Head() const { return head_; }

private:
    // The new packet is ended before the old tail is pointed at it, so the chain is well formed
    // after each call. The returned header address lets a test patch the link (word 0) or the
    // count (word 1) afterwards, and the body starts at word 2.
    void* Link(uint64_t* p) {
        p[0] = LUMO_OT_END;
        if (tail_ != nullptr) {
            tail_[0] = reinterpret_cast<uintptr_t>(p);
        } else {
            head_ = p;
        }
        tail_ = p;
        return p;
    }
    // The links are raw addresses into these buffers. A buffer is not resized after Link, and
    // growing the deque leaves its elements in place, so the addresses hold for as long as the
    // Chain lives.
    std::deque<std::vector<uint64_t>> packets_;
    uint64_t* head_ = nullptr;
    uint64_t* tail_ = nullptr;
};

// SetUp puts only this one back. The three records below keep the values of the last handler call,
// so they mean something only after a run that reached CustomHandler.
int g_custom_result = 1;
int g_custom_available = 0;
void* g_custom_userdata = nullptr;
uint32_t g_custom_word = 0;
// The return value tells the executor how many slots the command used, itself included. Only the
// low half of the first slot is kept, since that is where the command word lies.
int CustomHandler(const uint64_t* words, int available, void* userdata) {
    g_custom_available = available;
    g_custom_userdata = userdata;
    g_custom_word = static_cast<uint32_t>(words[0]);
    return g_custom_result;
}
// Needed only for its address: a handler that differs from CustomHandler, to try to take an
// occupied command byte.
int OtherHandler(const uint64_t*, int, void*) { return 1; }

// The queue, the handler table and the recording hooks outlive a single test, so both SetUp and
// TearDown bring them back to a known state; a test may then leave words queued or handlers
// registered.
class GpuQueueTest : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so the queue runs in both
    // still have the recording backend.
    fakes::UseDrawBackend backend_{&recording::kBackend};

    // The log is cleared last, because resetting the graph and running the queue may log calls of
    // their own. After this a test can compare the whole log with what it caused itself.
    void SetUp() override {
        ResetGraph(5);
        Lumo_GpuExeque();
        for (unsigned c = 0; c < 256; ++c) Lumo_GpuRegisterCommandHandler(c, nullptr, nullptr);
        recording::prim_length = nullptr;
        g_custom_result = 1;
        fakes::ClearLog();
    }
    // The queue is run before the handlers and prim_length are cleared, so words a test left
    // behind are still executed under the setup they were queued with.
    void TearDown() override {
        Lumo_GpuSetVramCopy(0);
        g_record_copies = false;
        Lumo_PgxpTraceReasonsEnable(0);
        Lumo_PgxpSetActive(0);  // forgets every record
        Lumo_GpuExeque();  // nothing left queued for the next test
        for (unsigned c = 0; c < 256; ++c) Lumo_GpuRegisterCommandHandler(c, nullptr, nullptr);
        recording::prim_length = nullptr;
    }
    // One slot per word. Clearing the log between queuing and executing leaves only the executor's
    // lines in the result, so a message logged while queuing would not show here.
    static Log Run(const std::vector<uint32_t>& words) {
        for (uint32_t w : words) Lumo_GpuWriteGP0(w);
        fakes::ClearLog();
        Lumo_GpuExeque();
        return fakes::CallLog();
    }
    // Splits the log into stages: what GPU_Enqueue reports is taken first, and the later execution
    // is then compared on its own.
    static Log TakeLog() {
        Log log = fakes::CallLog();
        fakes::ClearLog();
        return log;
    }
};

TEST_F(GpuQueueTest, EmptyOrderingTableQueuesNothing) {
    OT_TYPE ot[8];
    lumo_otc(ot, 8);
    // lumo_otc links downwards, so the walk has to start at the last entry to pass through all
    // eight.
    GPU_Enqueue(&ot[7]);
    Lumo_GpuExeque();
    // No slot was filled: no dispatch, so no flush.
    EXPECT_EQ(fakes::CallLog(), (Log{"reset_buffer", "exeque_sync"}));
}

TEST_F(GpuQueueTest, ReverseClearLinksEveryEntryDownToTheFirst) {
    OT_TYPE ot[4];
    lumo_otc(ot, 4);
    for (int k = 3; k >= 1; --k) EXPECT_EQ(ot[k].tag, reinterpret_cast<uintptr_t>(&ot[k - 1]));
    EXPECT_EQ(ot[0].tag, LUMO_OT_END);
    for (const OT_TYPE& e : ot) EXPECT_EQ(e.len, 0u);
    OT_TYPE untouched{1, 2};
    // A table of zero entries gives 0 and writes nothing, so the tag of 1 must survive.
    EXPECT_EQ(lumo_otc(&untouched, 0), 0);
    EXPECT_EQ(untouched.tag, 1u);
}

// Packets of no-op units; what counts is when the queue executes.
struct LimitCase {
    const char* name;
    // Body length of each packet, in units.
    std::vector<uint64_t> counts;
    // The log expected right after GPU_Enqueue, before the test itself runs the queue. Empty means
    // that everything fitted.
    Log while_queuing;
};

// Printed as its name, so that the test's name holds no bytes of the record.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class QueueLimitTest : public GpuQueueTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(QueueLimitTest, ExecutesOnlyWhenAPacketDoesNotFit) {
    Chain chain;
    for (uint64_t n : GetParam().counts) chain.Units(std::vector<uint64_t>(n, 0));
    GPU_Enqueue(chain.Head());
    // The queue is not run here, so an execution in the log can only have been started by
    // GPU_Enqueue making room.
    EXPECT_EQ(fakes::CallLog(), GetParam().while_queuing);
}

const Log kExecuted = recording::Executed({});
// The prefix holds the lines expected before the queue-full notice. The run that follows has no
// draw calls, because the queued units are all zero, which is a no-op command.
Log Full(Log prefix) {
    prefix.push_back("I GPU queue full, calling exeque");
    prefix.insert(prefix.end(), kExecuted.begin(), kExecuted.end());
    return prefix;
}

// The queue holds 16384 units: 64 packets of 256 fill it exactly. Both 300 + 16100 and 16200 + 200
// make 16400, so the second packet forces a run first. The length warning (0x3EE4 is 16100)
// depends on the packet that fails to fit: 200 units draw none, and neither does a single packet
// of 16384 that fits an empty queue.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueLimitTest,
    ::testing::Values(LimitCase{"ExactlyFull", std::vector<uint64_t>(64, 256), {}},
                      LimitCase{"OneWordMore",
                                [] {
                                    // 64 packets of 256 units fill the queue; the 65th is cut to
                                    // one unit, the smallest body that can overflow it.
                                    std::vector<uint64_t> v(65, 256);
                                    v.back() = 1;
                                    return v;
                                }(),
                                Full({})},
                      LimitCase{"LongPacketThatDoesNotFit", {300, 16100}, Full({"E packet 0x3EE4 long, likely corrupted"})},
                      LimitCase{"ShortPacketThatDoesNotFit", {16200, 200}, Full({})},
                      LimitCase{"WholeQueueInOnePacket", {16384}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpuQueueTest, PacketLongerThanTheQueueIsSkippedAndTheChainGoesOn) {
    Chain chain;
    chain.Units({0xE6000001});
    // The count claims more units than any queue holds; its body is never read.
    chain.Units({0xE6000003}, 0x4001);
    // The low 32 bits are 4, so a count narrowed to 32 bits would pass as a short packet and read
    // past this one-unit body. The message shows the length capped at 0xFFFFFFFF.
    chain.Units({0xE6000003}, 0x1'00000004ull);  // not cut down to 4 units
    chain.Units({0xE6000002});
    GPU_Enqueue(chain.Head());
    EXPECT_EQ(TakeLog(), (Log{"E packet 0x4001 long, likely corrupted", "E packet 0xFFFFFFFF long, likely corrupted"}));
    Lumo_GpuExeque();
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(1,0)", "mask(0,1)"}));
}

TEST_F(GpuQueueTest, CyclicChainEndsWithAnError) {
    // From a packet that links to itself to a loop of 300, since a loop check may behave
    // differently for short and long cycles.
    for (int length : {1, 2, 5, 300}) {
        SCOPED_TRACE(length);
        Chain chain;
        std::vector<void*> packets;
        // It is packets[0], so the loop starts at packets[1]. Its mask(1,0) also keeps it out of
        // the count of mask(0,0) below.
        packets.push_back(chain.Units({0xE6000001}));  // a lead-in outside the loop
        for (int k = 0; k < length; ++k) packets.push_back(chain.Units({0xE6000000}));
        // Replaces the end mark of the last packet with the address of the first loop packet. With
        // length 1 both are the same packet.
        static_cast<uint64_t*>(packets.back())[0] = reinterpret_cast<uintptr_t>(packets[1]);
        fakes::ClearLog();
        GPU_Enqueue(chain.Head());
        const Log log = TakeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().rfind("E packet chain loops back", 0), 0u) << log.back();
        Lumo_GpuExeque();
        // Every packet of the loop was queued, each at most a few times over.
        const Log run = fakes::CallLog();
        const auto masks = std::count(run.begin(), run.end(), "mask(0,0)");
        // The lower bound shows that no loop packet was lost, the upper one that the walk stopped
        // soon: for length 1 at most 6 copies, for 300 at most 1202.
        EXPECT_GE(masks, length);
        EXPECT_LE(masks, 4 * length + 2);
    }
}

TEST_F(GpuQueueTest, LongChainWithoutLoopIsQueuedWhole) {
    // 9000 linked entries (twice the field's ordering table) with a packet at
    // every 1000th: no false alarm on a long chain.
    std::vector<OT_TYPE> ot(9000);
    // Links upwards, the opposite of lumo_otc, which is why the walk below starts at the first
    // entry and the packets come out in rising order of k.
    ClearOTag(ot.data(), static_cast<int>(ot.size()));
    std::vector<std::array<uint64_t, 3>> prims(9);
    for (int k = 0; k < 9; ++k) {
        // Link, count of one unit, then the mask command. AddPrim fills in the link. The low two
        // bits of k go round 0, 1, 2, 3, so a lost or swapped packet changes the expected
        // sequence.
        prims[k] = {0, 1, 0xE6000000u | static_cast<unsigned>(k & 3)};
        AddPrim(&ot[k * 1000], prims[k].data());
    }
    GPU_Enqueue(ot.data());
    // Neither a loop error nor an early run: the empty entries take no room in the queue.
    EXPECT_EQ(fakes::CallLog(), Log{});
    Lumo_GpuExeque();
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(0,0)", "mask(1,0)", "mask(0,1)", "mask(1,1)", "mask(0,0)",
                                                     "mask(1,0)", "mask(0,1)", "mask(1,1)", "mask(0,0)"}));
}

TEST_F(GpuQueueTest, BodiesAreReadAsWordsOrUnitsByTheirFirstCommand) {
    // The primitive takes all four of its words, so the mask-like second word is passed over.
    recording::prim_length = [](const uint64_t*, int) { return 4; };
    Chain chain;
    // A primitive: packed words; the second word's command byte (0xE6) is a
    // vertex, never a command.
    chain.Words({0x20FF0000, 0xE6000001, 0x00100010, 0x00200000});
    // Units: the high halves are ignored.
    chain.Units({0xDEADBEEF'E6000001ull, 0x12345678'E6000002ull});
    GPU_Enqueue(chain.Head());
    Lumo_GpuExeque();
    // The 6 is the number of slots left at the primitive: its own 4 words and the 2 units after
    // it.
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"push_prim(20FF0000,6)", "mask(1,0)", "mask(0,1)"}));
}

TEST_F(GpuQueueTest, MarkedBodyIsReadAsWords) {
    Chain chain;
    // A draw-mode unit first, then the mark: read as words, the unit's high
    // half is a no-op word.
    chain.Words({0xE1000005, 0x00000000, LUMO_PACKED_BODY_MARK, 0xE6000002});
    chain.Units({0xE6000001, 0xE6000003});  // no mark: units
    GPU_Enqueue(chain.Head());
    Lumo_GpuExeque();
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"texpage_mode(E1000005)", "mask(0,1)", "mask(1,0)", "mask(1,1)"}));
}

TEST_F(GpuQueueTest, MarkBeyondTheCountDoesNotCount) {
    Chain chain;
    // The mark sits in the fourth word, but the count covers one unit (two
    // words): the body stays a unit body.
    void* p = chain.Units({0xE6000001, uint64_t{LUMO_PACKED_BODY_MARK} << 32});
    // Cuts the count from 2 to 1 but leaves the mark in memory, so a search that ran past the
    // count would find it.
    static_cast<uint64_t*>(p)[1] = 1;
    GPU_Enqueue(chain.Head());
    Lumo_GpuExeque();
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(1,0)"}));
}

TEST_F(GpuQueueTest, EveryCopiedWordIsAnnouncedWithItsSlot) {
    // Static because prim_length takes the lambda as a plain function pointer, which rules out
    // captures. It is reset below since it would otherwise keep a slot address from an earlier
    // run.
    static const uint64_t* s_first;
    s_first = nullptr;
    recording::prim_length = [](const uint64_t* words, int) {
        s_first = words;
        // The primitive covers its three slots, so the two units after it lie at first_slot + 3
        // and + 4.
        return 3;
    };
    Chain chain;
    auto* prim = static_cast<uint64_t*>(chain.Words({0x7C808080, 0x00100020, 0x7FC00000}));
    auto* env = static_cast<uint64_t*>(chain.Units({0xE6000000, 0xE6000000}));
    auto* words = reinterpret_cast<uint32_t*>(prim + 2);

    // A precise vertex under every source word, each its own; unit bodies get
    // one too, under their low word, so that a copy made for them would show.
    g_interp_copies.clear();
    Lumo_PgxpSetActive(1);
    pgxp_reset_for_restore();  // no records left by earlier tests
    // Each word gets its own coordinates, so a record copied to the wrong slot would be noticed:
    // word 2 has 12.25, 22.5 and 102.
    for (int k = 0; k < 3; ++k) Lumo_GteStorePgxpVertex(words + k, words[k], 10.25f + k, 20.5f + k, 100.0f + k);
    for (int k = 0; k < 2; ++k) Lumo_GteStorePgxpVertex(env + 2 + k, uint32_t(env[2 + k]), 1.5f, 2.5f, 3.0f);
    Lumo_PgxpTraceReasonsEnable(1);

    const InterpCopyHook previous = Interp_SetCopyHookForTest(RecordCopy);
    // Recording covers the enqueue alone, and the earlier hook is put back before the queue is
    // executed.
    g_record_copies = true;
    GPU_Enqueue(chain.Head());
    g_record_copies = false;
    Interp_SetCopyHookForTest(previous);
    LumoPgxpReasons reasons;
    Lumo_PgxpTraceReasonsTake(&reasons);
    Lumo_PgxpTraceReasonsEnable(0);
    Lumo_GpuExeque();
    // Known only after the queue has run, as the backend's length callback is what reveals the
    // slot address.
    const uint64_t* first_slot = s_first;
    ASSERT_NE(first_slot, nullptr);
    // Three packed words and two units: the interpolation hook hears of both kinds of body, unlike
    // the precise-vertex cache.
    ASSERT_EQ(g_interp_copies.size(), 5u);
    // Words of packed bodies only, each found under its source word.
    EXPECT_EQ(reasons.copy_hit, 3u);
    // Zero misses as well as three hits means that the units were not looked up at all, though
    // records had been stored for them.
    EXPECT_EQ(reasons.copy_miss, 0u);
    for (int k = 0; k < 3; ++k) {
        // The source advances by 4 bytes a word and the slot by 8, because each packed word gets a
        // whole slot.
        EXPECT_EQ(g_interp_copies[k], std::make_pair(static_cast<const void*>(words + k),
                                                     static_cast<void*>(const_cast<uint64_t*>(first_slot + k))));
        float x = 0, y = 0, w = 0;
        EXPECT_EQ(Lumo_PgxpLookupVertex(first_slot + k, words[k], &x, &y, &w), 1) << "word " << k;
        EXPECT_EQ(x, 10.25f + k);
        EXPECT_EQ(y, 20.5f + k);
        EXPECT_EQ(w, 100.0f + k);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(g_interp_copies[3 + k], std::make_pair(static_cast<const void*>(env + 2 + k),
                                                         static_cast<void*>(const_cast<uint64_t*>(first_slot + 3 + k))));
        float x, y, w;
        // A record does exist under the source unit, so finding none under the slot shows that it
        // was not carried over.
        EXPECT_EQ(Lumo_PgxpLookupVertex(first_slot + 3 + k, uint32_t(env[2 + k]), &x, &y, &w), 0) << "unit " << k;
    }

    // The slots are drawn after the frame that built them: their copies are
    // kept across the next frame, the packet's own records are not.
    Lumo_PgxpNextFrame();
    for (int k = 0; k < 3; ++k) {
        float x, y, w;
        EXPECT_EQ(Lumo_PgxpLookupVertex(first_slot + k, words[k], &x, &y, &w), 1) << "word " << k;
        EXPECT_EQ(Lumo_PgxpLookupVertex(words + k, words[k], &x, &y, &w), 0) << "word " << k;
    }
}

struct DispatchCase {
    uint32_t word;
    // Only the calls the word itself causes; recording::Executed adds the lines that surround a
    // run.
    Log calls;
};

// A command word as eight hex digits: the name of its case.
std::string Hex8(uint32_t word) {
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << Hex8(c.word); }

class DispatchTest : public GpuQueueTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, OneWordCommand) {
    EXPECT_EQ(Run({GetParam().word}), recording::Executed(GetParam().calls));
}

// The cases pin the field widths: 5 bits each for the texture window, 10 for the area corners, 11
// for the offset, with higher bits ignored. 0xE6FFFFFE has bit 0 clear and bit 1 set, hence
// mask(0,1). A0 and C0 pass silently while A1 and C1 are reported, so the whole command byte
// counts.
INSTANTIATE_TEST_SUITE_P(
    Words, DispatchTest,
    ::testing::Values(DispatchCase{0x00FFFFFF, {}}, DispatchCase{0x01000000, {}}, DispatchCase{0xA0000000, {}},
                      DispatchCase{0xC0000000, {}}, DispatchCase{0xE10002FF, {"texpage_mode(E10002FF)"}},
                      DispatchCase{0xE2000000 | 1 | 2 << 5 | 3 << 10 | 31u << 15, {"texture_window(1,2,3,31)"}},
                      DispatchCase{0xE3000000 | 1023 | 511 << 10, {"area_start(1023,511)"}},
                      DispatchCase{0xE4FFFFFF, {"area_end(1023,1023)"}},
                      DispatchCase{0xE5000000 | 0x7FF | 0x400u << 11, {"offset(2047,1024)"}},
                      DispatchCase{0xE6000001, {"mask(1,0)"}}, DispatchCase{0xE6FFFFFE, {"mask(0,1)"}},
                      DispatchCase{0xE7000000, {"W unsupported command E7"}},
                      DispatchCase{0xFFFFFFFF, {"W unsupported command FF"}},
                      DispatchCase{0x03000000, {"W unsupported command 03"}},
                      DispatchCase{0x1F000000, {"W unsupported command 1F"}},
                      DispatchCase{0x81000000, {"W unsupported command 81"}},
                      DispatchCase{0xBF000000, {"W unsupported command BF"}},
                      DispatchCase{0xA1000000, {"W unsupported command A1"}},
                      DispatchCase{0xC1000000, {"W unsupported command C1"}},
                      DispatchCase{0xE0000000, {"W unsupported command E0"}}),
    [](const auto& info) { return Hex8(info.param.word); });

TEST_F(GpuQueueTest, FillAndCopyTakeTheirWords) {
    // Fill: x, y then w, h as signed halves, colour from the command word.
    // Copy: source, destination, size. Both are passed on unclipped.
    const Log log = Run({0x02123456, 0x01F4FFF8, 0x00100020, 0x80000000, 0xFFF00008, 0x00640010, 0x00040008,
                         0xE6000001});
    // Low half first: 0x01F4FFF8 gives x = -8, y = 500, and 0x00100020 gives 32 by 16. The
    // colour's lowest byte comes first: 0x56, 0x34, 0x12 are 86, 52, 18. The copy is logged as
    // source, size, destination, although its words come as source, destination, size.
    EXPECT_EQ(log, recording::Executed({"clear_image(-8,500,32,16,86,52,18)", "move_image(8,-16,8,4,16,100)",
                                        "mask(1,0)"}));
}

TEST_F(GpuQueueTest, FillOrCopyCutOffByTheEndOfTheQueueDoesNothing) {
    // The fill is one word short of its three, and the copy below one short of its four. Running
    // them anyway would take operands from slots that were not queued.
    EXPECT_EQ(Run({0xE6000001, 0x02FFFFFF, 0x00000000}),
              recording::Executed({"mask(1,0)", "W command 02 needs 3 words, 2 queued"}));
    EXPECT_EQ(Run({0x80000000, 0, 0}), recording::Executed({"W command 80 needs 4 words, 3 queued"}));
}

TEST_F(GpuQueueTest, PrimitiveClaimingNoWordsAdvancesOneSlot) {
    // A step of zero would keep the executor on the same slot forever and a negative one would
    // move it back, so it must advance by at least one.
    for (int claimed : {0, -1, -1000}) {
        SCOPED_TRACE(claimed);
        static int s_claimed;
        s_claimed = claimed;
        recording::prim_length = [](const uint64_t*, int) { return s_claimed; };
        // The available count falls from 3 to 2 between the primitives, which shows the step of
        // exactly one slot.
        EXPECT_EQ(Run({0x20000000, 0x30000000, 0xE6000001}),
                  recording::Executed({"push_prim(20000000,3)", "push_prim(30000000,2)", "mask(1,0)"}));
    }
}

TEST_F(GpuQueueTest, PrimitiveLengthAdvancesPastItsWords) {
    // Three words, or whatever is left if fewer. The first primitive sees 5 and takes 3; the
    // second sees 2 and takes both, so neither mask command is executed.
    recording::prim_length = [](const uint64_t*, int available) { return available > 2 ? 3 : available; };
    // The words after the command look like commands but belong to it.
    EXPECT_EQ(Run({0x60FFFFFF, 0xE6000001, 0x02000000, 0x68000000, 0xE6000002}),
              recording::Executed({"push_prim(60FFFFFF,5)", "push_prim(68000000,2)"}));
}

struct CustomCase {
    int result;
    Log calls;
};

// The handler's result as a name: "Length1", "LengthMinus1".
std::string ResultName(int result) {
    // GoogleTest allows only letters, digits and underscores in these names, so a minus sign has
    // to be spelled out.
    return "Length" + (result < 0 ? "Minus" + std::to_string(-result) : std::to_string(result));
}

void PrintTo(const CustomCase& c, std::ostream* os) { *os << ResultName(c.result); }

class CustomResultTest : public GpuQueueTest, public ::testing::WithParamInterface<CustomCase> {};

TEST_P(CustomResultTest, HandlerResultAdvancesOrSkipsOneSlot) {
    int userdata = 0;
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(0x1D, CustomHandler, &userdata), 0);
    g_custom_result = GetParam().result;
    // Three words are queued, so results 1 to 3 are valid and step over that many slots. 0, -1 and
    // 4 are reported and step over the command alone, which leaves both mask commands to run.
    EXPECT_EQ(Run({0x1D000001, 0xE6000001, 0xE6000002}), recording::Executed(GetParam().calls));
    // The count given to the handler includes the command word itself.
    EXPECT_EQ(g_custom_available, 3);
    EXPECT_EQ(g_custom_userdata, &userdata);
    EXPECT_EQ(g_custom_word, 0x1D000001u);
}

INSTANTIATE_TEST_SUITE_P(
    Results, CustomResultTest,
    ::testing::Values(CustomCase{1, {"mask(1,0)", "mask(0,1)"}}, CustomCase{2, {"mask(0,1)"}}, CustomCase{3, {}},
                      CustomCase{0, {"W custom command 1D returned invalid length 0", "mask(1,0)", "mask(0,1)"}},
                      CustomCase{-1, {"W custom command 1D returned invalid length -1", "mask(1,0)", "mask(0,1)"}},
                      CustomCase{4, {"W custom command 1D returned invalid length 4", "mask(1,0)", "mask(0,1)"}}),
    [](const auto& info) { return ResultName(info.param.result); });

TEST_F(GpuQueueTest, ClearedHandlerMakesTheByteUnsupported) {
    // 256 is one past the highest command byte.
    EXPECT_EQ(Lumo_GpuRegisterCommandHandler(256, CustomHandler, nullptr), -1);
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(0xF8, CustomHandler, nullptr), 0);
    EXPECT_EQ(Run({0xF8000000}), recording::Executed({}));
    // A null handler clears the entry even when the user data is not null.
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(0xF8, nullptr, this), 0);
    EXPECT_EQ(Run({0xF8000000}), recording::Executed({"W unsupported command F8"}));
}

TEST_F(GpuQueueTest, RegisterIfVacant) {
    int a = 0, b = 0;
    EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(256, CustomHandler, &a), -1);
    // Null is refused here, whereas the plain registration takes it as a request to clear.
    EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(0x1E, nullptr, &a), -1);
    EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(0x1E, CustomHandler, &a), 0);
    EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(0x1E, OtherHandler, &b), -1);
    EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(0x1E, CustomHandler, &b), 0);  // same handler: new data
    Run({0x1E000000});
    // The last accepted call replaced &a by &b, and the refused OtherHandler did not displace
    // CustomHandler, which made this record.
    EXPECT_EQ(g_custom_userdata, &b);
}

TEST_F(GpuQueueTest, WriteGP0DropsWordsBeyondTheQueue) {
    // Fills the queue to its last slot. Unlike GPU_Enqueue, this path does not run a full queue to
    // make room: the next word is dropped with a warning.
    for (int k = 0; k < LUMO_GPU_QUEUE_SLOTS; ++k) Lumo_GpuWriteGP0(0xE6000001);
    EXPECT_EQ(fakes::CallLog(), Log{});
    Lumo_GpuWriteGP0(0xE6000002);
    EXPECT_EQ(TakeLog(), Log{"W GPU queue full"});
    Lumo_GpuExeque();
    const Log log = fakes::CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "mask(1,0)"), LUMO_GPU_QUEUE_SLOTS);
    EXPECT_EQ(std::count(log.begin(), log.end(), "mask(0,1)"), 0);
}

TEST_F(GpuQueueTest, DirectBlock) {
    const uint64_t units[] = {0xE6000001, 0xE6000002};
    EXPECT_EQ(lumo_cwb(nullptr, 1), -1);
    // The array has only two units, so the length has to be refused before anything is read.
    EXPECT_EQ(lumo_cwb(units, LUMO_GPU_QUEUE_SLOTS + 1), -1);
    EXPECT_EQ(lumo_cwb(units, 0), 0);
    EXPECT_EQ(lumo_cwb(units, -3), 0);
    EXPECT_EQ(fakes::CallLog(), Log{});
    // What was queued runs first, then the block on its own.
    Lumo_GpuWriteGP0(0xE6000003);
    EXPECT_EQ(lumo_cwb(units, 2), 0);
    // Two separate runs are expected, each with its own surrounding lines, not one run of three
    // commands.
    Log expected = recording::Executed({"mask(1,1)"});
    const Log block = recording::Executed({"mask(1,0)", "mask(0,1)"});
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(fakes::CallLog(), expected);
}

TEST_F(GpuQueueTest, TransfersRunTheQueueFirst) {
    Lumo_GpuWriteGP0(0xE6000001);
    RECT r{1, 2, 2, 2};
    const uint16_t up[4] = {1, 2, 3, 4};
    EXPECT_EQ(GPU_DataWrite(&r, up), 0);
    Lumo_GpuWriteGP0(0xE6000002);
    uint16_t down[4] = {};
    EXPECT_EQ(GPU_DataRead(&r, down), 0);
    // Each transfer first runs what is queued, so drawing and transfers keep the order in which
    // they were issued.
    Log expected = recording::Executed({"mask(1,0)"});
    expected.push_back("load_image(1,2,2,2)");
    const Log second = recording::Executed({"mask(0,1)"});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back("store_image(1,2,2,2)");
    EXPECT_EQ(fakes::CallLog(), expected);
    EXPECT_EQ(recording::last_upload, (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(down[3], 4);
}

TEST_F(GpuQueueTest, ClearIsQueuedAsFourSlotsWithItsSizeLimited) {
    RECT r{-8, 500, 2000, 700};
    EXPECT_EQ(lumo_clr(&r, 0x80FF8001), 0);
    // The limits are written back into the caller's rectangle: 2000 by 700 becomes 1023 by 511.
    // Negative sizes become 0 below.
    EXPECT_EQ(r.w, 1023);
    EXPECT_EQ(r.h, 511);
    EXPECT_EQ(fakes::CallLog(), Log{});  // queued, not executed
    RECT neg{0, 0, -5, -1};
    lumo_clr(&neg, 0);
    EXPECT_EQ(neg.w, 0);
    EXPECT_EQ(neg.h, 0);
    Lumo_GpuExeque();
    // The four slots are a mask command and the three words of a fill. Colour 0x80FF8001 is read
    // from the lowest byte: 1, 128, 255; the top byte is dropped.
    EXPECT_EQ(fakes::CallLog(), recording::Executed({"mask(0,0)", "clear_image(-8,500,1023,511,1,128,255)", "mask(0,0)",
                                                     "clear_image(0,0,0,0,0,0,0)"}));
}

TEST_F(GpuQueueTest, HorizontalGridGoesToTheBackend) {
    // The refused width still reaches the backend, so the log below has both calls.
    EXPECT_EQ(Lumo_GpuSetHorizontalGrid(0, 320), -1);
    EXPECT_EQ(Lumo_GpuSetHorizontalGrid(320, 426), 0);
    EXPECT_EQ(fakes::CallLog(), (Log{"horizontal_grid(0,320)", "horizontal_grid(320,426)"}));
}

struct DisplayCase {
    uint32_t cmd;
    Log calls;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << Hex8(c.cmd); }

class DisplayCommandTest : public GpuQueueTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayCommandTest, Decodes) {
    // Takes effect at once, so no queue run is needed before the log is compared.
    Lumo_GpuDisplayCommand(GetParam().cmd);
    EXPECT_EQ(fakes::CallLog(), GetParam().calls);
}

// Bit 0 of command 03 is inverted, 1 turning the display off, and its other bits are ignored.
// Command byte 0xC8 keeps 0x08 in its low six bits and so sets the mode; 0x40 keeps 0 and resets.
INSTANTIATE_TEST_SUITE_P(
    Commands, DisplayCommandTest,
    ::testing::Values(DisplayCase{0x00000000, {"reset"}}, DisplayCase{0x01000000, {}}, DisplayCase{0x02FFFFFF, {}},
                      DisplayCase{0x04000001, {}}, DisplayCase{0x03000001, {"Draw_DisplayEnable(0)"}},
                      DisplayCase{0x03000000, {"Draw_DisplayEnable(1)"}},
                      DisplayCase{0x03FFFFFE, {"Draw_DisplayEnable(1)"}},
                      DisplayCase{0x05000000 | 1023 | 256 << 10, {"Draw_DisplayArea(1023,256)"}},
                      DisplayCase{0x06000000 | 608 | 3168 << 12, {"Draw_DisplayHorizontalRange(608,3168)"}},
                      DisplayCase{0x07000000 | 16 | 256 << 10, {"Draw_DisplayVerticalRange(16,256)"}},
                      DisplayCase{0x08000027, {"Draw_SetDisplayMode(39)"}},
                      // Only the low six bits of the byte choose the command.
                      DisplayCase{0xC8000001, {"Draw_SetDisplayMode(1)"}}, DisplayCase{0x40000000, {"reset"}},
                      DisplayCase{0x09000000, {"W unhandled ctl 09 (09000000)"}},
                      DisplayCase{0x3F123456, {"W unhandled ctl 3F (3F123456)"}}),
    [](const auto& info) { return Hex8(info.param.cmd); });

// The CPU copy of video memory.
class VramCopyTest : public GpuQueueTest {
protected:
    // Rows of 1024 pixels, 512 of them. `known` has one byte per pixel: 1 where the copy is
    // current, 0 where it is stale. The fixture does not own either; once the copy is switched off
    // the getter gives null.
    uint16_t* vram = nullptr;
    uint8_t* known = nullptr;
    void SetUp() override {
        // The base must go first, as it resets the queue and the log. A failed ASSERT here keeps
        // the test body from running, so Px and Known are not used with null pointers.
        GpuQueueTest::SetUp();
        ASSERT_EQ(Lumo_GpuSetVramCopy(1), 0);
        vram = Lumo_GpuGetVramCopy(&known);
        ASSERT_NE(vram, nullptr);
        ASSERT_NE(known, nullptr);
    }
    // No bounds check: x must be below 1024 and y below 512, or the index lands in another row or
    // outside the copy.
    uint16_t& Px(int x, int y) { return vram[y * 1024 + x]; }
    uint8_t& Known(int x, int y) { return known[y * 1024 + x]; }
    // Pixels count up from `first` row by row: 4 by 2 from 100 gives 100 to 103, then 104 to 107.
    void Upload(int x, int y, int w, int h, uint16_t first) {
        std::vector<uint16_t> px(static_cast<size_t>(w * h));
        for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint16_t>(first + k);
        const RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
        GPU_DataWrite(&r, px.data());
    }
};

TEST_F(VramCopyTest, OnOffAndStartsAllZeroAndStale) {
    // 4099 is four rows and three pixels, so the samples move through the columns instead of
    // testing the same one.
    for (int k = 0; k < 1024 * 512; k += 4099) {
        EXPECT_EQ(vram[k], 0);
        EXPECT_EQ(known[k], 0);
    }
    // A value written directly, so that a second switch-on which cleared or replaced the copy
    // would be noticed.
    vram[5] = 77;
    EXPECT_EQ(Lumo_GpuSetVramCopy(1), 0);  // already on: kept as it is
    EXPECT_EQ(Lumo_GpuGetVramCopy(nullptr), vram);
    EXPECT_EQ(vram[5], 77);
    EXPECT_EQ(Lumo_GpuSetVramCopy(0), 0);
    // Deliberately not null, so that the null below must have been written by the call.
    uint8_t* k = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(Lumo_GpuGetVramCopy(&k), nullptr);
    EXPECT_EQ(k, nullptr);
}

TEST_F(VramCopyTest, FillIsClippedToVideoMemory) {
    RECT r{1020, 510, 8, 8};
    ClearImage(&r, 255, 128, 8);
    Lumo_GpuExeque();
    // Five bits a channel with red lowest: 255 >> 3 = 31, 128 >> 3 = 16, 8 >> 3 = 1.
    const uint16_t colour = 31 | 16 << 5 | 1 << 10;
    // An 8 by 4 window on the bottom right corner. Only 4 by 2 pixels of the 8 by 8 fill lie in
    // video memory; the rest of the window must stay untouched and stale.
    for (int y = 508; y < 512; ++y)
        for (int x = 1016; x < 1024; ++x) {
            const bool inside = x >= 1020 && y >= 510;
            EXPECT_EQ(Px(x, y), inside ? colour : 0) << x << "," << y;
            EXPECT_EQ(Known(x, y), inside ? 1 : 0) << x << "," << y;
        }
    // Wrapped or negative coordinates clip instead of wrapping.
    EXPECT_EQ(Px(0, 0), 0);
}

TEST_F(VramCopyTest, UploadOnlyWhenWhollyInside) {
    Upload(2, 3, 4, 2, 100);
    EXPECT_EQ(Px(2, 3), 100);
    EXPECT_EQ(Px(5, 3), 103);
    EXPECT_EQ(Px(2, 4), 104);
    EXPECT_EQ(Px(5, 4), 107);
    EXPECT_EQ(Known(5, 4), 1);
    EXPECT_EQ(Known(6, 4), 0);
    fakes::ClearLog();
    // Crossing x 1024: the copy is left alone, the backend still gets it.
    Upload(1016, 0, 16, 16, 1);
    EXPECT_EQ(Px(1016, 0), 0);
    EXPECT_EQ(Known(1023, 15), 0);
    const Log log = fakes::CallLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "load_image(1016,0,16,16)"), log.end());
    // The second pixel would land on (0, 0) if the upload were clipped instead of left out.
    Upload(-1, 0, 2, 1, 9);
    EXPECT_EQ(Px(0, 0), 0);
}

TEST_F(VramCopyTest, CopyFromACutOffSourceDoesNotShift) {
    Upload(0, 0, 16, 1, 1);
    Known(0, 0) = 0;  // known bytes travel with their pixels
    // Columns -8 to -1 do not exist, so eight pixels remain. They land from x = 100 on, not from
    // 108, which stays zero.
    RECT src{-8, 0, 16, 1};
    MoveImage(&src, 100, 0);
    Lumo_GpuExeque();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Px(100 + k, 0), 1 + k) << k;
    EXPECT_EQ(Px(108, 0), 0);
    EXPECT_EQ(Known(100, 0), 0);
    EXPECT_EQ(Known(101, 0), 1);
}

TEST_F(VramCopyTest, OverlappingCopyKeepsTheSourceRows) {
    for (int y = 0; y < 4; ++y) Upload(0, y, 4, 1, static_cast<uint16_t>(10 * (y + 1)));
    RECT down{0, 0, 4, 4};
    // Rows 0 to 3 go to 1 to 4. Copying from the top without care would overwrite row 1 before it
    // is read and repeat the first row; with it, Px(2, 4) is 42, from old row 3.
    MoveImage(&down, 0, 1);  // one row down
    Lumo_GpuExeque();
    EXPECT_EQ(Px(0, 0), 10);
    for (int y = 1; y <= 4; ++y) EXPECT_EQ(Px(2, y), 10 * y + 2) << y;
    RECT up{0, 1, 4, 4};
    // Now the target lies above the source, so the opposite order would do the damage. The shift
    // of one column puts the first pixel of row y + 1 at x = 1.
    MoveImage(&up, 1, 0);  // back up, one column right
    Lumo_GpuExeque();
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Px(1, y), 10 * (y + 1)) << y;
}

TEST_F(VramCopyTest, PrimitivesMakeTheDrawingAreaStale) {
    Upload(0, 0, 32, 32, 1);
    const uint16_t before = Px(5, 5);
    // Sets the drawing area to (4,4) through (9,9), both corners included, then draws. The whole
    // area goes stale, whatever the primitive covers.
    Run({0xE3000000 | 4 | 4 << 10, 0xE4000000 | 9 | 9 << 10, 0x20000000});
    EXPECT_EQ(Known(4, 4), 0);
    EXPECT_EQ(Known(9, 9), 0);
    EXPECT_EQ(Known(10, 9), 1);
    EXPECT_EQ(Known(3, 4), 1);
    EXPECT_EQ(Px(5, 5), before);  // pixels are not redrawn
    // An inverted area marks nothing.
    Upload(0, 0, 32, 32, 1);
    // The start (9,9) lies past the end (4,4). The upload before it made the pixels current again,
    // so a wrongly marked one would show.
    Run({0xE3000000 | 9 | 9 << 10, 0xE4000000 | 4 | 4 << 10, 0x20000000});
    EXPECT_EQ(Known(5, 5), 1);
}

TEST_F(VramCopyTest, AreaIsMarkedAgainAfterACpuSideWrite) {
    Run({0xE3000000, 0xE4000000 | 7 | 7 << 10, 0x20000000});
    Upload(0, 0, 8, 8, 1);
    EXPECT_EQ(Known(3, 3), 1);
    // The drawing area carries over from the first run. If marking were skipped because the area
    // had not changed, the pixel would still count as current after this primitive.
    Run({0x20000000});  // same area: the upload made it current again
    EXPECT_EQ(Known(3, 3), 0);
}

}  // namespace
