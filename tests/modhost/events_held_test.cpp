// A mod whose save record was kept unread (a newer version than this build
// knows) is held: its services are not found and its event handlers sit out
// until a new game releases it, while other mods' services stay.
#include <gtest/gtest.h>

#include "host/vn_services.h"
#include "load_fixture.h"

namespace {

using loadtest::Block;
using loadtest::ProbeRecord;

const int kTableA = 1;
const int kTableB = 2;
int g_heard = 0;

int Heard(void*, void*) {
    ++g_heard;
    return 0;
}

class EventsHeldTest : public loadtest::LoadTest {};

TEST_F(EventsHeldTest, AKeptRecordHidesItsOwnersServicesAndEventsUntilANewGame) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    Start(loadtest::ModRecords{{&rec.rec}}, loadtest::ModRecords{});
    game_.Loaded();
    ASSERT_EQ(vn_service_publish("held.service", 1, &kTableA, "mod_a"), 0);
    ASSERT_EQ(vn_service_publish("free.service", 1, &kTableB, "mod_b"), 0);
    const int event = vn_event_id("phone.call_start");
    ASSERT_EQ(vn_hook_add(event, Heard, nullptr, 0, "mod_a"), 0);
    g_heard = 0;

    // A readable record of this build's version holds nothing.
    Block same = loadtest::VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}});
    Read(same);
    EXPECT_EQ(vn_service_get("held.service", 1), &kTableA);
    EXPECT_EQ(vn_event_emit(event, nullptr), 0);
    EXPECT_EQ(g_heard, 1);

    Block newer = loadtest::VnmcBlock({{"mod_a.rec", 3, loadtest::Bytes(0x21)}});
    Read(newer);
    ASSERT_EQ(vn_save_owner_available("mod_a"), 0);
    EXPECT_EQ(vn_service_get("held.service", 1), nullptr);
    EXPECT_EQ(vn_service_get("free.service", 1), &kTableB);
    EXPECT_NE(vn_service_get("economy_shop", 1), nullptr);
    EXPECT_EQ(vn_event_emit(event, nullptr), 0);
    EXPECT_EQ(g_heard, 1) << "a held mod's event handler ran";
    // While it is held the lookup finds nothing, so the same name may be
    // published again; the first entry still decides.
    EXPECT_EQ(vn_service_publish("held.service", 1, &kTableB, "mod_b"), 0);
    EXPECT_EQ(vn_service_get("held.service", 1), nullptr);

    ASSERT_EQ(NewGame(), 0);
    EXPECT_EQ(vn_service_get("held.service", 1), &kTableA);
    EXPECT_EQ(vn_event_emit(event, nullptr), 0);
    EXPECT_EQ(g_heard, 2);
}

}  // namespace
