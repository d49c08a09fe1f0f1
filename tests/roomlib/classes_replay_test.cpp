// The actor-control classes A-E replayed against the independent integer
// model (actor_classes_model.py): random configurations run frame by frame
// on FxWorld must give the model's positions, status, state, script word,
// heading and animation position, the player's position, heading and flags
// (the shove moves the player), and the answers to the query ops 19 and 24.
#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "fx_world.h"
#include "long_runs.h"
#include "room_lib/classes.h"

namespace roomlibtest {
namespace {

// One opcode for the class under test. A negative frame means before the first frame runs. With
// query 1 the class gets the addresses of three cells holding a, b and c; otherwise it gets the
// three values themselves.
struct Send {
    int frame, op, query;
    int32_t a, b, c;
};
// A change made to the world just before its frame runs. The key picks the field and v[0] is the
// value, except for "other_pos", where v[0] is the index of the actor to move and v[1] to v[3] are
// its new position.
struct Event {
    int frame;
    std::string key;
    int64_t v[4];
};
// The model's answer after one frame. These records also drive the replay: a frame is run for each
// of them, in their order.
struct Expect {
    int frame;
    int32_t x, y, z;
    int status, state, signal, rot_y;
    int32_t anim;
    int32_t px, py, pz, prot_y;
    uint32_t pflags;
};
// What the two first cells of query send `send` hold after it.
struct Reply {
    int frame, send;
    int32_t a, b;
};
// One test case as the model printed it. The actor numbers are 64 bits wide so that they hold both
// full unsigned flag words and the negative action byte that stands for "no action linked".
struct Config {
    std::string cls;
    int frames = 0, stop_at = -1;
    int64_t actor[17] = {};
    int32_t player[6] = {};
    std::vector<std::array<int32_t, 6>> others;
    std::vector<Send> sends;
    std::vector<Event> events;
    std::vector<Expect> expects;
    std::vector<Reply> replies;
};

// Reads the model's text line by line. A "config" line opens a new configuration and the lines
// after it add to that one, so their order decides where they belong. Unknown tags are passed
// over, and fields absent from the end of a line stay 0.
std::vector<Config> Parse(const std::string& text) {
    std::vector<Config> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "config") {
            out.emplace_back();
            l >> out.back().cls >> out.back().frames >> out.back().stop_at;
        } else if (out.empty()) {
            // Text before the first "config" line has no configuration to go to, and out.back() on
            // an empty vector would be undefined.
            continue;
        } else if (tag == "actor") {
            for (int64_t& v : out.back().actor) l >> v;
        } else if (tag == "player") {
            for (int32_t& v : out.back().player) l >> v;
        } else if (tag == "other") {
            std::array<int32_t, 6> o{};
            for (int32_t& v : o) l >> v;
            out.back().others.push_back(o);
        } else if (tag == "send") {
            Send s{};
            l >> s.frame >> s.op >> s.query >> s.a >> s.b >> s.c;
            out.back().sends.push_back(s);
        } else if (tag == "event") {
            Event e{};
            l >> e.frame >> e.key;
            for (int64_t& v : e.v) l >> v;
            out.back().events.push_back(e);
        } else if (tag == "expect") {
            Expect e{};
            l >> e.frame >> e.x >> e.y >> e.z >> e.status >> e.state >> e.signal >> e.rot_y >> e.anim >> e.px >>
                e.py >> e.pz >> e.prot_y >> e.pflags;
            out.back().expects.push_back(e);
        } else if (tag == "reply") {
            Reply r{};
            l >> r.frame >> r.send >> r.a >> r.b;
            out.back().replies.push_back(r);
        }
    }
    return out;
}

// A name other than A to D gives class E.
int EntryOf(const std::string& cls) {
    if (cls == "A") return kRoomActorClassA;
    if (cls == "B") return kRoomActorClassB;
    if (cls == "C") return kRoomActorClassC;
    if (cls == "D") return kRoomActorClassD;
    return kRoomActorClassE;
}

class ClassesReplayTest : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        saved_head_ = g_FieldActorListHead;
    }
    void TearDown() override {
        // Replay points the list head at a vector local to it, so the saved head goes back before
        // the base class tears its world down.
        g_FieldActorListHead = saved_head_;
        FxWorld::TearDown();
    }

    // One configuration; the first frame that differs, or "".
    std::string Replay(const Config& cfg) {
        // Tearing down before setting up keeps the calls paired: the framework's own SetUp is
        // closed here, and its final TearDown closes the last SetUp made here.
        TearDown();
        SetUp();
        const int64_t* a = cfg.actor;
        owner_.pos_x = int32_t(a[0]);
        owner_.pos_y = int32_t(a[1]);
        owner_.pos_z = int32_t(a[2]);
        owner_.rot_x = int16_t(a[3]);
        owner_.rot_y = int16_t(a[4]);
        owner_.rot_z = int16_t(a[5]);
        owner_.mode = uint8_t(a[6]);
        owner_.flags = uint32_t(a[7]);
        owner_.anim.fixed = int32_t(a[8]);
        owner_.anim_prev = int32_t(a[9]);
        owner_.action = uint8_t(a[10]);
        const int32_t anim_speed = int32_t(a[11]);
        owner_.base_x = int32_t(a[12]);
        owner_.base_y = int32_t(a[13]);
        owner_.base_z = int32_t(a[14]);
        owner_state_.core_flags = uint32_t(a[15]);
        uint8_t action_byte = uint8_t(a[16]);
        // A negative number leaves the owner without an action byte; otherwise the class works on
        // the local byte above.
        owner_state_.action_state = a[16] < 0 ? nullptr : &action_byte;
        player_.pos_x = cfg.player[0];
        player_.pos_y = cfg.player[1];
        player_.pos_z = cfg.player[2];
        player_.mode = uint8_t(cfg.player[3]);
        player_.rot_y = int16_t(cfg.player[4]);
        player_.flags = uint32_t(cfg.player[5]);
        std::vector<FieldActor> others(cfg.others.size());
        for (size_t i = 0; i < others.size(); ++i) {
            // Zeroes the fields that the configuration does not give.
            std::memset(static_cast<void*>(&others[i]), 0, sizeof others[i]);
            const auto& o = cfg.others[i];
            others[i].type_id = uint8_t(o[0]);
            others[i].sub_id = uint8_t(o[1]);
            others[i].flags = uint32_t(o[2]);
            others[i].pos_x = o[3];
            others[i].pos_y = o[4];
            others[i].pos_z = o[5];
            // The vector got its full size beforehand, so these element addresses stay valid; the
            // last actor ends the list with null.
            others[i].next = i + 1 < others.size() ? &others[i + 1] : nullptr;
        }
        g_FieldActorListHead = others.empty() ? nullptr : &others[0];

        int32_t signal = 0;
        Bind(70, &g_RoomActorClassTable[EntryOf(cfg.cls)]);
        const int32_t slot = Start(70);
        if (slot < kPmPrimarySlots) return "no slot";
        std::string wrong_reply;
        auto send = [&](const Send& s, size_t index) {
            int32_t cells[3] = {s.a, s.b, s.c};
            if (s.query == 1) {
                // Op 25 links the script word, which the class goes on writing in later frames, so
                // it gets the address of `signal`, alive for the whole replay. The cells end with
                // this call and serve queries that are answered at once.
                intptr_t p[3] = {reinterpret_cast<intptr_t>(s.op == 25 ? &signal : &cells[0]),
                                 reinterpret_cast<intptr_t>(&cells[1]), reinterpret_cast<intptr_t>(&cells[2])};
                Pm_SendCmd(slot, 1, s.op, p[0], p[1], p[2]);
            } else {
                Pm_SendCmd(slot, 0, s.op, s.a, s.b, s.c);
            }
            for (const Reply& r : cfg.replies) {
                // Replies are matched by the index of the send, not by frame. The first mismatch
                // is kept and later ones are ignored.
                if (r.send != int(index) || !wrong_reply.empty() || (cells[0] == r.a && cells[1] == r.b)) continue;
                std::ostringstream why;
                why << "frame " << r.frame << ": query op " << s.op << " left " << cells[0] << " " << cells[1]
                    << "; the model: " << r.a << " " << r.b;
                wrong_reply = why.str();
            }
        };
        for (size_t i = 0; i < cfg.sends.size(); ++i)
            if (cfg.sends[i].frame < 0) send(cfg.sends[i], i);
        bool live = true;
        // Each round applies the events, runs the frame, advances the animation, makes the sends
        // and a possible stop, and then compares. A send of frame f therefore meets its first
        // Frame call in round f + 1, though what it changes at once already shows in the
        // comparison of round f.
        for (const Expect& want : cfg.expects) {
            const int f = want.frame;
            for (const Event& e : cfg.events) {
                if (e.frame != f) continue;
                if (e.key == "mode") owner_.mode = uint8_t(e.v[0]);
                if (e.key == "flags_or") owner_.flags |= uint32_t(e.v[0]);
                if (e.key == "flags_clear") owner_.flags &= ~uint32_t(e.v[0]);
                if (e.key == "core_flags_or") owner_state_.core_flags |= uint32_t(e.v[0]);
                if (e.key == "core_flags_clear") owner_state_.core_flags &= ~uint32_t(e.v[0]);
                if (e.key == "anim") owner_.anim.fixed = int32_t(e.v[0]);
                if (e.key == "anim_prev") owner_.anim_prev = int32_t(e.v[0]);
                if (e.key == "player_y") player_.pos_y = int32_t(e.v[0]);
                if (e.key == "player_mode") player_.mode = uint8_t(e.v[0]);
                if (e.key == "player_flags_or") player_.flags |= uint32_t(e.v[0]);
                if (e.key == "signal") signal = int32_t(e.v[0]);
                if (e.key == "other_pos") {
                    // The index is used as it comes, so the model must name an actor listed in its
                    // "other" lines.
                    FieldActor& o = others[size_t(e.v[0])];
                    o.pos_x = int32_t(e.v[1]);
                    o.pos_y = int32_t(e.v[2]);
                    o.pos_z = int32_t(e.v[3]);
                }
            }
            Frame();
            // The old position is kept first, so the next frame sees both ends of the advance:
            // 0x40000 at speed 0x18000 leaves 0x40000 as previous and 0x58000 as current. The sum
            // is unsigned because it may wrap, which signed arithmetic must not.
            owner_.anim_prev = owner_.anim.fixed;
            owner_.anim.fixed = int32_t(uint32_t(owner_.anim.fixed) + uint32_t(anim_speed));
            const PmSlotHeader* h = Slot(slot);
            // Once false it stays false, so a slot that was freed or stopped gets no further sends
            // and counts as status 0 and state 0, whatever its header holds.
            live = live && h->state != PM_STATE_FREE;
            if (live) {
                for (size_t i = 0; i < cfg.sends.size(); ++i)
                    if (cfg.sends[i].frame == f) send(cfg.sends[i], i);
                if (cfg.stop_at == f) {
                    Op(kOpStop, {slot});
                    live = false;
                }
            }
            const int state = live ? h->state : 0;
            const int status = live ? h->field03 : 0;
            if (!wrong_reply.empty()) {
                // The pointer leads to a byte local to this function, so it is cleared before the
                // return.
                owner_state_.action_state = nullptr;
                return wrong_reply;
            }
            // Headings are cut to 12 bits, so -1 is compared as 4095; the model's headings are
            // taken as printed and must already lie in 0 to 4095. The flags are compared bit for
            // bit through the signed cast.
            const int32_t got[13] = {owner_.pos_x,  owner_.pos_y,       owner_.pos_z,      status,
                                     state,         signal,             owner_.rot_y & 0xFFF, owner_.anim.fixed,
                                     player_.pos_x, player_.pos_y,      player_.pos_z,     player_.rot_y & 0xFFF,
                                     int32_t(player_.flags)};
            const int32_t exp[13] = {want.x,  want.y,      want.z,  want.status, want.state,
                                     want.signal, want.rot_y, want.anim, want.px, want.py,
                                     want.pz, want.prot_y, int32_t(want.pflags)};
            static const char* const kNames[13] = {"pos x", "pos y",    "pos z",    "status",   "state",
                                                   "signal", "rot_y",   "anim",     "player x", "player y",
                                                   "player z", "player rot_y", "player flags"};
            // The report names the first field that differs and then prints all 13 from both
            // sides.
            for (int i = 0; i < 13; ++i) {
                if (got[i] == exp[i]) continue;
                std::ostringstream why;
                why << "frame " << f << ": " << kNames[i] << " " << got[i] << ", the model " << exp[i] << " (got";
                for (int j = 0; j < 13; ++j) why << ' ' << kNames[j] << ' ' << got[j];
                why << "; the model";
                for (int j = 0; j < 13; ++j) why << ' ' << kNames[j] << ' ' << exp[j];
                why << ')';
                owner_state_.action_state = nullptr;
                return why.str();
            }
        }
        owner_state_.action_state = nullptr;
        return "";
    }

    FieldActor* saved_head_ = nullptr;
};

TEST_F(ClassesReplayTest, MatchTheModelFrameByFrame) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/roomlib/classes_replay.py", &tool));
    const int count = vntest::LongRunCases(40, 500);
    for (const char* cls : {"A", "B", "C", "D", "E"}) {
        const std::string command = std::string(testcmd::kPython) + " " + tool + " 63 " +
                                    std::to_string(count) + " " + cls;
        const testcmd::Outcome run = testcmd::Run(command);
        ASSERT_TRUE(run.ok()) << command << ": " << run.output;
        const std::vector<Config> configs = Parse(run.output);
        // Output cut short would otherwise pass with fewer configurations than asked for.
        ASSERT_EQ(int(configs.size()), count) << cls;
        int failures = 0;
        // At most five differing configurations are reported for a class; the count starts again
        // with the next class.
        for (size_t i = 0; i < configs.size() && failures < 5; ++i) {
            const std::string diff = Replay(configs[i]);
            if (!diff.empty()) {
                ++failures;
                ADD_FAILURE() << "class " << cls << " configuration " << i << ": " << diff;
            }
        }
    }
}

}  // namespace
}  // namespace roomlibtest
