/*
 * Logs the script sprite calls of the field effects, with all their numbers for a spawn, and draws
 * nothing.
 */
#include "fieldfx_fake.h"

void FieldFx_ClearScriptSprites() { fakes::Record("FieldFx_ClearScriptSprites"); }
void FieldFx_UpdateScriptSprites() { fakes::Record("FieldFx_UpdateScriptSprites"); }
void FieldFx_SpawnScriptSprite(const int16_t* position, int32_t mode, int32_t size, int32_t frame_delay, int32_t r,
                               int32_t g, int32_t b) {
    // Without a position the entry has six numbers instead of nine, so the two cases differ in the
    // log.
    if (position == nullptr) {
        fakes::RecordArgs("FieldFx_SpawnScriptSprite", {mode, size, frame_delay, r, g, b});
        return;
    }
    fakes::RecordArgs("FieldFx_SpawnScriptSprite",
                      {position[0], position[1], position[2], mode, size, frame_delay, r, g, b});
}
