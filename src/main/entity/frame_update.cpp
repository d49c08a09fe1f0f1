// The field engine's per-frame update of every actor, in its fixed order:
// frame callbacks, battle or menu, processes, floor, camera, models,
// animation, contacts and the end-of-frame collection.
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "entity/contacts.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "menu/menu.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/render_object.h"
#include "scene/field_resources.h"
#include "script/script.h"

namespace {

constexpr uint32_t kPadItemList = 0x80;
// Game-state bits that keep the item list from opening (and that it sets).
constexpr uint32_t kGameNoItemList = 0x3400;
constexpr uint32_t kGameMenuOpen = 0x9000;
constexpr uint32_t kGamePlayerHidden = 0x40000;

// A view onto the camera's own matrix words, not a copy, so it shows whatever the camera step last
// stored.
RenderMatrix* ViewMatrix() { return reinterpret_cast<RenderMatrix*>(g_GeomScroll.position.matrixWords); }

bool Hidden(const FieldActor* actor) {
    return actor == g_PlayerEntity && (g_GameState.flags & kGamePlayerHidden);
}

// Runs on each frame without a battle, whether or not a menu is open. Both flag words are read
// once up front, so the opening test sees the state from before this frame's changes.
void RunMenuFrame() {
    const uint32_t F = g_GameStateBlock.flags;
    const uint32_t G = g_GameState.flags;
    if (g_PlayerEntity && g_PlayerEntity->state && (g_FieldPadPressed & kPadItemList) && !(F & GSB_SCENE_CHANGE) &&
        !(G & kGameNoItemList)) {
        Inv_OpenIlkaItemList(0);
        Render_BeginSceneLoad();
        g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
        // 0x9000 shares bit 0x1000 with kGameNoItemList (0x3400), so another press cannot open the
        // list again until a menu result clears it.
        g_GameState.flags |= kGameMenuOpen;
    }
    // The cast keeps the sign of the low half, so 0xFFFF is stored as -1, a value
    // Entity_InitWithTimeout tests for. Any non-zero result also takes the field out of menu mode
    // below.
    g_MenuFrameCommand = static_cast<int16_t>(Menu_RunFrameWithArg(&g_BattleMenuActionRecord));
    if (g_MenuFrameCommand != 0) {
        Render_BeginSceneLoad();
        g_GameStateBlock.flags &= ~GSB_MENU_OVER_FIELD;
        g_GameState.flags &= ~kGameMenuOpen;
    }
}

// Aims at the player, else at the first listed actor with a model header, else at the origin.
void FollowWithCamera() {
    Render_StepCameraTransition();
    const FieldActor* focus = g_PlayerEntity;
    if (!focus) {
        for (const FieldActor* a = g_FieldActorListHead; a; a = a->next) {
            if (a->model_state.model_header) {
                focus = a;
                break;
            }
        }
    }
    int32_t point[3] = {0, 0, 0};
    if (focus) {
        point[0] = focus->pos_x;
        // Positions hold the whole part in the upper 16 bits, so the height is shifted to match:
        // pos_y 0 with focusHeight 100 gives -6553600, which is -100.
        point[1] = focus->pos_y - (static_cast<int32_t>(g_GeomScroll.position.focusHeight) << 16);
        point[2] = focus->pos_z;
    }
    Render_SetViewport(point);
}

void BuildModelMatrices() {
    Render_SetGteScreenOffset();
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        // Actors with ACTOR_KEEP_MATRIX keep the matrix they already have, and DrawActors still
        // draws them with it.
        if (a->flags & (ACTOR_NO_MODEL | ACTOR_KEEP_MATRIX)) continue;
        RenderObjectEntity& obj = a->render_object;
        obj.table_value2c = static_cast<uint16_t>(a->rot_x);
        obj.table_value2e = static_cast<uint16_t>(a->rot_y);
        obj.table_value30 = static_cast<uint16_t>(a->rot_z);
        Entity_BuildModelMatrix(a);
    }
}

void DrawActors() {
    Render_SetGteScreenOffset();
    RenderMatrix* view = ViewMatrix();
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        if (Hidden(a)) continue;
        RenderObjectEntity& obj = a->render_object;
        RenderObjectHeader* header = a->model_state.model_header;
        // The header gets the same scale that Entity_BuildModelMatrix uses, where 4096 means 1.0.
        if (header) header->scale = a->move_speed;
        const uint32_t flags = a->flags;
        if (!(flags & ACTOR_NO_MODEL)) {
            // A script may clear 0x40 on an actor that never had a model.
            if (!header) continue;
            Render_InitRoomPrimState(&obj);
            // The pose uses the whole frame only: an anim value of 0x00028000 is frame 2 and a
            // half and poses as frame 2.
            if (a->action_data) Anim_BuildRotationMatrices(&obj, a->action_data, a->anim.parts.frame);
            Render_TransformVertices(&obj);
            Render_TransformSkinnedVertices(&obj, view);
            // An undrawn actor has still had its pose and vertices worked out above; only the
            // morph step, the drawing and the shadow are left out.
            if (!(flags & ACTOR_NOT_DRAWN)) {
                Render_TransformMorphVertices(&obj, view);
                if (flags & (ACTOR_MODEL_FLAG_A | ACTOR_MODEL_FLAG_B)) obj.flags_9C |= 0x01;
                Render_DrawEntity(&obj, view);
                Render_DrawActorShadow(a);
            }
        } else if (flags & ACTOR_FOLLOWS_BOUND) {
            // The bound point is stored as unsigned words, so each is read as signed before the
            // shift: 0xFFFE becomes -2, not 65534. The actor's fractions are lost.
            Render_TransformSkinnedVertices(&obj, view);
            const uint16_t* bound = &obj.rotation_overrides[0].x;
            a->pos_x = static_cast<int32_t>(static_cast<int16_t>(bound[0])) << 16;
            a->pos_y = static_cast<int32_t>(static_cast<int16_t>(bound[1])) << 16;
            a->pos_z = static_cast<int32_t>(static_cast<int16_t>(bound[2])) << 16;
        } else if (!header) {
            obj.hit_body.value0 = static_cast<int16_t>(a->pos_x >> 16);
            obj.hit_body.value1 = static_cast<int16_t>(a->pos_y >> 16);
            obj.hit_body.value2 = static_cast<int16_t>(a->pos_z >> 16);
        }
    }
}

void AdvanceAnimations() {
    // While scripts are frozen only the player animates; the other actors hold their frame.
    if (g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) {
        if (g_PlayerEntity && !Hidden(g_PlayerEntity)) Entity_AdvanceAnim(g_PlayerEntity);
        return;
    }
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        if (a->flags & (ACTOR_ANIM_ADVANCED | ACTOR_NO_MODEL)) continue;
        if (Hidden(a)) continue;
        Entity_AdvanceAnim(a);
    }
}

void EndFrame() {
    // Contacts come before both collections, and the spawn mark is cleared last, so these steps
    // still see which actors are new this frame.
    Scene_UpdateEntityPositions();
    Script_GarbageCollectNodes();
    Entity_CollectGarbage();
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) a->flags &= ~ACTOR_SPAWNED_THIS_FRAME;
}

}  // namespace

void Entity_FrameUpdate() {
    if (g_GameStateBlock.flags & GSB_MENU_OVER_FIELD) {
        if (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) return;
    } else {
        // The next link is read after the callback, so a callback must not free its own actor.
        // Setting ACTOR_DEAD leaves the removal to Entity_CollectGarbage at the end of the frame.
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
            if (a->frame_callback) a->frame_callback(a);
        if (g_GameState.flags & GS_MOVIE_OWNS_DISPLAY) {
            // A movie stops the drawing, but contacts and collection still run for the actors
            // whose callbacks just ran.
            EndFrame();
            return;
        }
    }

    if (g_GameStateBlock.flags & GSB_BATTLE) Battle_Update();
    else RunMenuFrame();

    Pm_RunBatch();
    // The flag is read again because RunMenuFrame may have opened or closed a menu since the test
    // at the top.
    if (!(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD)) Entity_UpdateList();
    // Runs after the floor step, so children take the parent's settled position, and before the
    // camera and matrices that use it.
    Entity_CopyParentPosition();
    FollowWithCamera();
    if (!(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD)) BuildModelMatrices();
    DrawActors();
    Scene_LoadEntityTextures();
    Pm_RunPrimary();
    Render_ResetGteScreenOffset();

    if (g_GameStateBlock.flags & GSB_MENU_OVER_FIELD) return;
    AdvanceAnimations();
    // Read once more, so a menu raised during the animation step also puts off the end-of-frame
    // work.
    if (g_GameStateBlock.flags & GSB_MENU_OVER_FIELD) return;
    EndFrame();
}

void Entity_UpdateList() {
    if ((g_FieldMoveLock & 0x4) && g_PlayerEntity) Entity_ApplyCollisionResponse(g_PlayerEntity);
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (!(a->flags & ACTOR_NO_FLOOR)) Entity_UpdateAndRender(a);
}

// In a chain of parents, a child gets this frame's position only if its parent comes earlier in
// the list. Positions that DrawActors takes from a bound point reach the children on the next
// frame.
void Entity_CopyParentPosition() {
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        const FieldActor* parent = a->parent;
        if (!parent || !(a->flags & ACTOR_COPIES_PARENT_POSITION)) continue;
        a->pos_x = parent->pos_x;
        a->pos_y = parent->pos_y;
        a->pos_z = parent->pos_z;
        a->rot_x = parent->rot_x;
        a->rot_y = parent->rot_y;
        a->rot_z = parent->rot_z;
    }
}
