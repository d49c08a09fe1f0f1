// Random well-formed object scripts against an independent model, frame by
// frame: loops, forward branches, waits, starts of random sizes (wrapping,
// refused for size, for a full table, for an owner that may not start, or
// for landing on live data), free-all, variables in and out of range, and
// handlers that end slots at frames a seed both sides share decides.
// Registers, variables, pc, wait, the end, the data ring, the slot table, the
// started slots and the result must agree every frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "object_fixture.h"

namespace objtest {
namespace {

// The handlers' shared decision: the model computes the same.
uint32_t Mix(uint32_t seed, uint32_t frame, uint32_t slot, uint32_t salt) {
    // Unsigned arithmetic wraps modulo 2^32 here, so the model has to cut each step to 32 bits to
    // reach the same value. The salt keeps decisions apart: update uses 1 and init uses 2 for the
    // same slot and frame.
    uint32_t x = seed * 2654435761u + frame * 40503u + slot * 97u + salt * 7919u;
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    x ^= x >> 15;
    return x;
}

// The loop counter: only a loop's own words touch it.
constexpr int kLoopRegister = 12;

// Works in two passes: commands are first laid out as items, then each forward branch gets its
// displacement once all positions are known. The generator is shared by reference with the test,
// so adding or dropping a single draw changes every later case.
class ScriptGenerator {
public:
    explicit ScriptGenerator(std::mt19937& gen) : gen_(gen) {}
    void SetLongLoops(bool on) { long_loops_ = on; }

    std::vector<uint32_t> Generate() {
        items_.clear();
        const int segments = In(1, 6);
        for (int s = 0; s < segments; ++s) {
            if (Chance(35)) {
                Loop();
            } else {
                const int n = In(1, 8);
                for (int i = 0; i < n; ++i) Plain(-1, -1);
            }
        }
        // Mostly an end word; sometimes the script just runs out.
        if (!Chance(10)) items_.push_back({kEnd, false, -1, -1, true});
        // Every branch picks a landing that keeps the script finite.
        std::vector<uint32_t> words;
        const int count = static_cast<int>(items_.size());
        for (int i = 0; i < count; ++i) {
            Item& it = items_[i];
            if (it.branch) {
                std::vector<int> targets;
                // A branch in a loop body may go no further than hi, the counter's Add, so it
                // cannot skip the increment. Elsewhere only safe items qualify: landing inside a
                // loop would miss the Set that clears its counter.
                if (it.lo >= 0) {
                    for (int t = i + 1; t <= it.hi; ++t) targets.push_back(t);
                } else {
                    for (int t = i + 1; t < count; ++t) {
                        if (items_[t].safe) targets.push_back(t);
                    }
                }
                // Happens when no safe item follows, for example a branch in last place after the
                // end word was left out. Such a branch becomes a no-op.
                if (targets.empty()) {
                    it.word = kNop;
                } else {
                    const int t = targets[In(0, static_cast<int>(targets.size()) - 1)];
                    // Displacements count from the word after the branch: one at word 4 landing on
                    // word 7 stores 2. A script has at most 6 * 9 + 1 = 55 words, so the value
                    // fits the signed byte in bits 16-23.
                    it.word |= uint32_t(static_cast<uint8_t>(t - i - 1)) << 16;
                }
            }
            words.push_back(it.word);
        }
        return words;
    }

private:
    // For a branch, word lacks its displacement until Generate fills it in. A negative lo means
    // the item stands outside a loop body, and only the sign of lo is read.
    struct Item {
        uint32_t word;
        bool branch;  // the displacement is filled in once the layout is known
        int lo, hi;   // inside a loop body: landings allowed up to hi
        bool safe;    // a landing for branches from outside loops
    };

    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool Chance(int percent) { return In(0, 99) < percent; }
    int Reg() {
        int r;
        // Redraws until the register is not the loop counter. A loop leaves only when the counter
        // equals its limit exactly, so a body that kept resetting the counter could spin within
        // one frame. Store and the branches may still name register 12, as they only read it.
        do r = In(0, 15);
        while (r == kLoopRegister);
        return r;
    }
    // Most indices name a real variable, 0 to 8. The rest start at 9, the first index past the
    // end, where a load gives 0 and a store writes nothing.
    uint32_t VarIndex() {
        static const uint32_t kOutside[] = {9, 10, 100, 0xFFFF};
        return Chance(85) ? uint32_t(In(0, 8)) : kOutside[In(0, 3)];
    }
    // Small values are favoured so that branches, which mostly compare with 0 to 3, are sometimes
    // equal; the rest span the whole signed halfword.
    int32_t Value() { return Chance(70) ? In(-4, 6) : In(-32768, 32767); }

    // One command; inside a loop body (lo >= 0) its branches land inside
    // the body up to `hi` (filled in later).
    void Plain(int lo, int hi) {
        static const uint32_t kIgnored[] = {0x00000000u, 0x00060001u, 0x0100ABCDu, 0x40000000u,
                                            0x7FFF1234u, 0xC0000000u, 0xFFFFFFFCu, 0x00700003u};
        const bool safe = lo < 0;
        const int k = In(0, 99);
        Item it{0, false, lo, hi, safe};
        // The second test turns some of the other non-branch commands into starts. Of k = 20 to
        // 73, 15 in 100 become starts, or 60 in 100 with long loops, raising the share of starts
        // from 20% to about 28% or 52%. Branches, k from 74, keep their 26%.
        if (k < 20 || (Chance(long_loops_ ? 60 : 15) && k < 74)) {
            it.word = Start(In(0, 7));
        } else if (k < 28) {
            it.word = Wait(In(0, 4));
        } else if (k < 36) {
            it.word = Set(Reg(), Value());
        } else if (k < 46) {
            it.word = Add(Reg(), Value());
        } else if (k < 50) {
            it.word = Sub(Reg(), Value());
        } else if (k < 56) {
            it.word = Load(Reg(), VarIndex());
        } else if (k < 62) {
            it.word = Store(In(0, 15), VarIndex());
        } else if (k < 65) {
            it.word = kNop;
        } else if (k < 68) {
            it.word = kFreeAll;
        } else if (k < 72) {
            it.word = kIgnored[In(0, 7)];
        } else if (k < 74) {
            it.word = kEnd;
        } else {
            // A forward branch: on a register (14 included: the full flag),
            // or unconditional.
            const int kind = In(1, 3);
            const int r = Chance(20) ? 14 : In(0, 15);
            const int32_t v = Chance(60) ? In(0, 3) : Value();
            // The kind goes in the top nibble, the register in bits 24-27 and the compared value
            // in the low halfword. Kind 3 is unconditional and leaves both operands 0. Bits 16-23
            // stay clear, because Generate ORs the displacement in.
            it.word = uint32_t(kind) << 28 | (kind == 3 ? 0u : uint32_t(r) << 24 | Imm(v));
            it.branch = true;
        }
        items_.push_back(it);
    }

    void Loop() {
        const int start = static_cast<int>(items_.size());
        items_.push_back({Set(kLoopRegister, 0), false, -1, -1, true});
        const int body = In(1, 6);
        const int first = start + 1;
        const int add = first + body;
        for (int i = 0; i < body; ++i) Plain(first, add);
        items_.push_back({Add(kLoopRegister, 1), false, -1, -1, false});
        // The Bne sits at add + 1 and must return to the first body word, not to the Set. With
        // start 10 and body 3, first is 11, add is 14 and the Bne is at 15, so back is -5: from
        // word 16 to word 11.
        const int back = first - (add + 1) - 1;
        items_.push_back({Bne(kLoopRegister, back, long_loops_ && Chance(50) ? In(20, 70) : In(1, 5)), false, -1, -1, false});
    }

    std::mt19937& gen_;
    std::vector<Item> items_;
    bool long_loops_ = false;
};

class ObjectModel : public ObjectFixture {
protected:
    // What the update and init handlers decide this frame, as the model.
    void InstallHandlers() {
        // The slot number comes from the pointer's distance into the table. A slot ends in about
        // one update in 6 and one init in 13. The lambda reads seed_ and frame_ at call time, so
        // both must be set before a frame runs.
        g_onCall = [this](const std::string& kind, FieldFxObject* o, FieldFxSlot* s, void*) {
            const uint32_t slot = uint32_t(s - o->slots);
            if (kind == "update" && Mix(seed_, frame_, slot, 1) % 6 == 0) s->flag = FIELDFX_SLOT_DONE;
            if (kind == "init" && Mix(seed_, frame_, slot, 2) % 13 == 0) s->flag = FIELDFX_SLOT_DONE;
        };
    }

    // Starts from an active owner, status 3, and changes one thing for each other status.
    // Everything is reset first, including the state pointer that status 1 clears, so one case
    // does not leak into the next. The final check confirms the status the model will be told.
    void SetOwner(int status) {
        g_PlayerEntity = nullptr;
        obj().prefix.asset_type = 20;
        obj().prefix.actor = &actor_;
        actor_.state = &owner_state_;
        owner_state_ = FieldActorState{};
        owner_state_.control10 = 1;
        switch (status) {
        case 1: actor_.state = nullptr; break;
        case 2: owner_state_.control10 = 0; break;
        case 4: obj().prefix.asset_type = 7; break;
        case 5: g_PlayerEntity = &actor_; break;
        default: break;
        }
        ASSERT_EQ(FieldFx_GetStatus(&obj().prefix), status);
    }

    // Lines are compared as whole strings, so spacing and field order must match the model's
    // output exactly. A slot is left out only when all four fields are 0; a freed slot with a
    // counter left over is still printed. The int casts keep byte fields from printing as
    // characters.
    std::string Line(int frame, int32_t result, const std::vector<std::string>& inits) {
        std::ostringstream s;
        const FieldFxState& t = st();
        s << frame << ' ' << result << ' ' << t.pc << ' ' << t.wait << ' ' << int(t.halted) << ' ' << t.data_next << ' '
          << int(t.slot_count);
        for (int32_t r : t.regs) s << ' ' << r;
        for (intptr_t v : t.vars) s << ' ' << v;
        s << " S";
        for (int i = 0; i < kFieldFxObjectSlots; ++i) {
            const FieldFxSlot& sl = obj().slots[i];
            if (sl.handler_id == 0 && sl.flag == 0 && sl.counter == 0 && sl.data_offset == 0) continue;
            s << ' ' << i << ':' << int(sl.handler_id) << ',' << int(sl.flag) << ',' << sl.counter << ',' << sl.data_offset;
        }
        s << " I";
        for (const std::string& c : inits) s << ' ' << c;
        return s.str();
    }

    uint32_t seed_ = 0;
    uint32_t frame_ = 0;
};

// A recorded "init:id:slot:offset" as the model writes it: "slot:id:offset".
std::string ModelInit(const std::string& call) {
    // The id starts at 5, just after "init:". For "init:3:0:64" the colons are at 6 and 8, giving
    // "0:3:64".
    const size_t a = call.find(':', 5);
    const size_t b = call.find(':', a + 1);
    return call.substr(a + 1, b - a - 1) + ":" + call.substr(5, a - 5) + ":" + call.substr(b + 1);
}

TEST_F(ObjectModel, RandomScriptsAgreeWithTheModelEveryFrame) {
    const int cases = vntest::LongRunCases(1500, 10000);
    std::mt19937 gen(0x0B7EC75u);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    ScriptGenerator generator(gen);
    InstallHandlers();

    std::vector<std::string> queries;
    std::vector<std::string> ours;
    std::vector<int> case_of_line;
    static const int kStatuses[] = {3, 3, 3, 3, 3, 5, 5, 4, 4, 2, 1};
    struct {
        int table_full, refused, wrapped, closed, waiting;
    } seen{};
    for (int c = 0; c < cases; ++c) {
        seed_ = uint32_t(gen());
        const int status = kStatuses[in(0, 10)];
        const int frames = in(8, 40);
        // Some effects have only small slots and long loops, to fill the
        // table rather than the ring.
        const bool small = in(0, 99) < 15;
        generator.SetLongLoops(small);
        for (int id = 0; id < kHandlerIds; ++id) {
            const int k = in(0, 99);
            sizes_[id] = uint16_t(small ? in(0, 24)
                                  : k < 15 ? 0
                                  : k < 50 ? in(1, 64)
                                  : k < 80 ? in(65, 600)
                                  : k < 95 ? in(601, 2060)
                                           : in(2061, 3000));
        }
        int missing = 0;
        for (int id = 0; id < kHandlerIds; ++id) {
            const bool none = in(0, 99) < 20;
            lists_.init[id] = none ? FieldFx_NoHandler() : RecordInit;
            // One bit per id without an init handler: ids 1 and 4 give 2 + 16 = 18. Their starts
            // leave no init record, so the model needs the mask.
            missing |= none ? 1 << id : 0;
        }
        const std::vector<uint32_t> words = generator.Generate();

        std::memset(static_cast<void*>(&slot_), 0, sizeof slot_);
        SetOwner(status);
        Plant(words);
        std::ostringstream q;
        // The query holds every drawn value the model needs, so it never has to repeat the random
        // draws. The word count precedes the words because their number varies.
        q << "case " << seed_ << ' ' << status << ' ' << frames;
        for (uint16_t size : sizes_) q << ' ' << size;
        q << ' ' << missing;
        for (int v = 0; v < kFieldFxObjectVariables; ++v) {
            // About one variable in four gets a value of up to 52 bits, which shows whether loads
            // cut to the low 32 bits.
            const intptr_t value = in(0, 3) == 0 ? intptr_t(int64_t(gen()) << 20 | gen()) : in(-3, 3);
            EXPECT_EQ(FieldFx_Spawn6(&obj(), 0, v, value, 0, 0), 0);
            q << ' ' << value;
        }
        q << ' ' << words.size();
        for (uint32_t w : words) q << ' ' << w;
        queries.push_back(q.str());

        for (int f = 0; f < frames; ++f) {
            frame_ = uint32_t(f);
            g_calls.clear();
            // Both values must be read before the passes run, since the counts below compare them
            // with the state afterwards.
            const int16_t ring_before = st().data_next;
            const int32_t full_before = st().regs[14];
            FieldFx_Register(&obj(), lists_.draw);
            // The OR joins the two results: a -1 from either one makes the frame's result -1.
            const int32_t r = FieldFx_UpdateSlots(&obj(), lists_.update) | FieldFx_RunScript(&obj(), lists_.init, sizes_);
            std::vector<std::string> inits;
            int32_t ring = ring_before;
            for (const std::string& call : g_calls) {
                if (call.rfind("init:", 0) != 0) continue;
                inits.push_back(ModelInit(call));
                int id = 0, slot = 0, offset = 0;
                std::sscanf(call.c_str(), "init:%d:%d:%d", &id, &slot, &offset);
                // A start placed at offset 0 while the ring stood further on counts as a wrap. The
                // position is carried from init to init, so several starts in one frame are judged
                // in turn.
                seen.wrapped += offset == 0 && ring > 0 ? 1 : 0;
                ring = offset + sizes_[id];
            }
            ours.push_back(Line(f, r, inits));
            seen.table_full += st().slot_count == kFieldFxObjectSlots ? 1 : 0;
            // Counts a frame that raised register 14 although the table ended with room. It is a
            // rough measure, since random commands can write that register too; it only feeds the
            // coverage checks.
            seen.refused += full_before == 0 && st().regs[14] == 1 && st().slot_count < kFieldFxObjectSlots ? 1 : 0;
            seen.closed += r == -1 ? 1 : 0;
            seen.waiting += st().wait > 0 ? 1 : 0;
            case_of_line.push_back(c);
        }
    }

    // The run reached what it is for.
    EXPECT_GT(seen.table_full, cases / 100);
    // The limits grow with the number of cases: 1500 cases need more than 15 full-table frames, 15
    // refusals, 30 wraps, 75 closings and 300 waiting frames.
    EXPECT_GT(seen.refused, cases / 100);
    EXPECT_GT(seen.wrapped, cases / 50);
    EXPECT_GT(seen.closed, cases / 20);
    EXPECT_GT(seen.waiting, cases / 5);
    std::printf("frames with the table full %d, ring refusals %d, wraps %d, closing %d, waiting %d\n", seen.table_full,
                seen.refused, seen.wrapped, seen.closed, seen.waiting);

    const std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/object_model.py", queries);
    // The answer is one flat list, a line per frame over all cases, so a different length would
    // pair the wrong frames or index past the end.
    ASSERT_EQ(model.size(), ours.size());
    int reported = 0;
    int last_case = -1;
    for (size_t i = 0; i < ours.size() && reported < 3; ++i) {
        // Only the first differing frame of a case is reported, as later ones usually follow from
        // it, and reporting stops after three cases.
        if (ours[i] == model[i] || case_of_line[i] == last_case) continue;
        last_case = case_of_line[i];
        ++reported;
        ADD_FAILURE() << "case " << case_of_line[i] << ": " << queries[size_t(case_of_line[i])] << "\n ours:  " << ours[i]
                      << "\n model: " << model[i];
    }
}

}  // namespace
}  // namespace objtest
