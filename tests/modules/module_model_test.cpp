// The modules' effect models: looked up once by key in the loaded room
// archive, with the texture scroll a previous effect left set back.
#include "fx_class_world.h"
#include "module_world.h"
#include "room_lib/room_module.h"

namespace modulestest::modulemodel {
namespace {

class ModuleModelTest : public ModuleWorld {
protected:
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        ModuleWorld::TearDown();
    }
    roomlibtest::FxRoomArchive archive_{{0x118704, 0x73DE0004}};
};

TEST_F(ModuleModelTest, FoundByKeyWithItsScrollSetBack) {
    archive_.Install();
    FieldTexturedModel* model = RoomLib_ModuleModel(0x73DE0004);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, RoomFx_RoomModel(0x73DE0004));
    FieldFx_ModelScrollUv(model, 5, 9);  // an earlier effect's scroll
    ASSERT_EQ(model->uOffset & 0xFF, 5);
    EXPECT_EQ(RoomLib_ModuleModel(0x73DE0004), model);
    EXPECT_EQ(model->uOffset & 0xFF, 0);
    EXPECT_EQ(model->vOffset & 0xFF, 0);
}

TEST_F(ModuleModelTest, AMissingKeyOrArchiveGivesNull) {
    archive_.Install();
    EXPECT_EQ(RoomLib_ModuleModel(0x73DE0008), nullptr);
    g_GameState.loaded_scene_archive = nullptr;
    EXPECT_EQ(RoomLib_ModuleModel(0x118704), nullptr);
}

}  // namespace
}  // namespace modulestest::modulemodel
