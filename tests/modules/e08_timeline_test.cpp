// Event scene E08's four classes against an independent model of their
// timelines (e08_model.py): over random seeds, sends (the strike's chance,
// the fireballs' drift) and player paths, every frame's live slots, the
// particles they hold, the hit, the player's hold and the frame the class
// closes must be the model's.
#include <random>
#include <sstream>

#include "e08_world.h"
#include "long_runs.h"
#include "model_query.h"

namespace modulestest::e08 {
namespace {

constexpr char kModel[] = "tests/modules/e08_model.py";
constexpr int kFrames = 400;

// One case: px and pz are the player's position at frame 0, dx and dz its step per later frame, v1
// and v2 the values sent as variables 1 and 2.
struct E08Run {
    int cls;
    uint32_t seed;
    int32_t px, pz, dx, dz, v1, v2;
};

class E08TimelineTest : public E08World {
protected:
    // Plays one case in a rebuilt world and returns a text line per frame plus a closing "end"
    // line, the form in which the model's answer is compared.
    std::vector<std::string> RunCpp(const E08Run& r) {
        // The fixture is already set up when a case begins, so it is torn down first; the last
        // case leaves a world for the final TearDown.
        TearDown();
        SetUp();
        Lumo_Srand(r.seed);
        int32_t px = r.px, pz = r.pz;
        PlacePlayer(px, pz);
        StartE08(r.cls, r.v1, r.v2);
        std::vector<std::string> lines;
        int closed = 0;
        for (int f = 0; f < kFrames; ++f) {
            if (f > 0) {
                px += r.dx;
                pz += r.dz;
                PlacePlayer(px, pz);
            }
            Frame();
            const bool hit = TakeHit();
            // The closing frame still gets its own line: a class that closes in frame 57 yields 58
            // frame lines, then "end 57".
            if (!Running()) closed = 1;
            std::ostringstream line;
            line << "f " << f << " live=" << LiveText() << " parts=" << Parts(r.cls) << " hit=" << int(hit)
                 << " frozen=" << int(Frozen()) << " closed=" << closed;
            lines.push_back(line.str());
            if (closed) {
                lines.push_back("end " + std::to_string(f));
                return lines;
            }
        }
        // Still running after frame 399, so the class is stopped here; the frame run after the
        // stop is not recorded.
        lines.push_back("end -1");
        Op(roomlibtest::kOpStop, {slot_});
        Frame();
        return lines;
    }
};

TEST_F(E08TimelineTest, EveryClassMatchesTheModelFrameByFrame) {
    std::mt19937 rng(0xE08);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(4, 200);
    std::vector<E08Run> cases;
    std::vector<std::string> queries;
    for (int cls = 0; cls < 4; ++cls) {
        for (int i = 0; i < runs; ++i) {
            E08Run r{cls, uint32_t(pick(0, 0x7FFFFFFF)), 0, 0, pick(-12, 12), pick(-12, 12), 0, 0};
            // Near the owner (the fireballs' and the orbs' reach) or anywhere.
            if (pick(0, 1) == 0) {
                // With the owner at (1200, -2400) this gives x from 300 to 1500 and z from -3100
                // to -1700.
                r.px = kE08OwnerBase[0] + pick(-900, 300);
                r.pz = kE08OwnerBase[2] + pick(-700, 700);
            } else {
                r.px = pick(-3500, 3500);
                r.pz = pick(-3500, 3500);
            }
            if (cls == 2) r.v2 = std::vector<int32_t>{0, 128, 256, 300, pick(0, 256)}[pick(0, 4)];
            if (cls == 3) r.v1 = std::vector<int32_t>{0, 0, 40, pick(0, 400), pick(-50, 50)}[pick(0, 4)];
            cases.push_back(r);
            std::ostringstream q;
            // The model gets the drawn values themselves, with the frame limit third, so both
            // sides play the same case.
            q << r.cls << ' ' << r.seed << ' ' << kFrames << ' ' << r.px << ' ' << r.pz << ' ' << r.dx << ' ' << r.dz
              << ' ' << r.v1 << ' ' << r.v2;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    // The answers form one flat list, so this index runs on across cases, which must be replayed
    // in query order.
    size_t at = 0;
    for (const E08Run& r : cases) {
        SCOPED_TRACE("class " + std::to_string(r.cls) + " seed " + std::to_string(r.seed));
        for (const std::string& line : RunCpp(r)) {
            // A missing or extra line would shift every later comparison, hence the stop at the
            // first mismatch.
            ASSERT_LT(at, model.size());
            ASSERT_EQ(line, model[at]) << "model line " << at;
            ++at;
        }
    }
    // Lines left over would mean the model went on after the last class ended.
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::e08
