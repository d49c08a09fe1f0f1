// The sub-command table of the script's sound opcode (234). The rows are
// generated at build time from tools/data/field_sound_commands.txt by
// tools/gen_field_sound_commands.py, so the numbers are typed once.
#pragma once

#include <cstdint>

// What a row does beyond the driver commands it can call directly.
enum class FieldSoundAction : uint8_t {
    Driver,           // one driver command with the row's arguments
    StartTrack,       // start a disc music track in group 0
    StopTrack,        // end a track's music and release its slot
    StartTrackKeep,   // start a track in group 1, keeping the playing one
    TrackVolume,      // a held track's volume now
    TrackSlide,       // a held track's volume slide
    TrackSetSlide,    // a held track's volume set and slide
    ResetPositional,  // the positional reset
    TableEffect,      // room effect with explicit pan and volume
    Settings,         // positional near/far distances and volumes
    EffectAtActor,    // room effect at the actor running the script
    EffectAtType,     // room effect at the first actor of a type and sub id
    EffectAtPoint,    // room effect at a 16.16 point
    SelectBank,       // the room's sound bank by key
    LoadTrack0,       // load a track into group 0 without starting it
    LoadTrack1,       // the same into group 1
    SecondIds,        // animation sounds use their second id this frame
    AnimEntry,        // append a room animation-sound entry (id twice)
    AnimEntryPair,    // append one with two ids
    CdMix,            // CD audio mix volume
};

// One argument: the input operand it takes (1-4) and its scale (1, 2 or 8).
struct FieldSoundArgument {
    uint8_t operand;
    uint8_t scale;
};

struct FieldSoundCommand {
    int16_t sub;
    FieldSoundAction action;
    const char* name;  // the driver command or the action, as in the data
    uint8_t argc;
    FieldSoundArgument args[4];
    bool output;  // operand a5 receives the result
    // Driver rows: the command with the decoded arguments; null otherwise.
    int32_t (*driver)(const int32_t* args);
};

extern const FieldSoundCommand g_FieldSoundCommands[];
extern const int g_FieldSoundCommandCount;

// The row of a sub-command, or null (rows are in ascending order).
const FieldSoundCommand* FieldSound_FindCommand(int32_t sub);
