/*
 * Stands in for the sound driver: calls are logged and answered at once, and no sound is produced.
 * Commands that take only integers go through RecordArgs and answer 0 whatever a test installs.
 * The sequencer and upload calls log first and then ask the installed OrkaMock, with a fixed
 * answer when there is none. The one piece of state kept here is the block-size source, which
 * Orka_SetBlockBytesSource stores, Orka_BlockBytes calls and InstalledBlockBytesSource shows to a
 * test.
 */
#include "orka_fake.h"

#include "orka/orka_internal.h"

#include <initializer_list>
#include <string>

namespace {
// Builds one log entry from the name and the arguments in the order given, with commas and no
// spaces: "Orka_Cmd_21" with {3, 7} gives "Orka_Cmd_21(3,7)", and a negative value keeps its sign.
// Tests compare this text, so a change of format breaks their expectations. The constant 0 lets a
// simple command return this call as its whole body.
int32_t RecordArgs(const char* name, std::initializer_list<int32_t> args) {
    std::string s = name;
    s += '(';
    bool first = true;
    for (int32_t a : args) {
        if (!first) s += ',';
        s += std::to_string(a);
        first = false;
    }
    s += ')';
    fakes::Record(s.c_str());
    return 0;
}
// Stays set from one test to the next until Orka_SetBlockBytesSource is called again.
OrkaBlockBytesSource s_blockBytesSource = nullptr;
}  // namespace

OrkaBlockBytesSource fakes::InstalledBlockBytesSource() { return s_blockBytesSource; }

// Hands back the source that was in place, so a caller can install its own for a while and restore
// the old one afterwards. Passing null removes the source.
OrkaBlockBytesSource Orka_SetBlockBytesSource(OrkaBlockBytesSource source) {
    const OrkaBlockBytesSource previous = s_blockBytesSource;
    s_blockBytesSource = source;
    return previous;
}

// The real queue, when a test links it, asks the replaced commands' source.
uint32_t Orka_BlockBytes(const void* block) {
    // The source is never called with a null block. Without a source, or for a null block, the
    // size is 0.
    return s_blockBytesSource != nullptr && block != nullptr ? s_blockBytesSource(block) : 0;
}

void Spu_InitHardware() { fakes::Record("Spu_InitHardware"); }
void Spu_Shutdown() { fakes::Record("Spu_Shutdown"); }
FAKE_RET(OrkaMock, int32_t, Orka_Cmd_10, (void* block), (block), -1)
int32_t Orka_Cmd_11(int32_t song) { return RecordArgs("Orka_Cmd_11", {song}); }
// Only the volume goes into the log; the block reaches a test through the mock alone. Without a
// mock the answer is -1, unlike the 0 of the integer commands, so a test that needs another result
// must install one.
int32_t Orka_Cmd_19_Then_C0(void* block, int32_t volume) {
    RecordArgs("Orka_Cmd_19_Then_C0", {volume});
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Orka_Cmd_19_Then_C0(block, volume);
    return -1;
}
int32_t Orka_Cmd_21(int32_t id, int32_t tag) { return RecordArgs("Orka_Cmd_21", {id, tag}); }
FAKE_RET(OrkaMock, int32_t, Orka_Cmd_24, (void* block, uint32_t tag, int32_t pan, int32_t volume),
         (block, tag, pan, volume), -1)
int32_t Orka_Cmd_40() {
    // Logged without parentheses because it bypasses RecordArgs: a test looks for "Orka_Cmd_40",
    // not "Orka_Cmd_40()".
    fakes::Record("Orka_Cmd_40");
    return 0;
}
int32_t Orka_Cmd_80_81_82(int32_t mode) { return RecordArgs("Orka_Cmd_80_81_82", {mode}); }
int32_t Orka_Cmd_90(int32_t mask) { return RecordArgs("Orka_Cmd_90", {mask}); }
int32_t Orka_Cmd_92(int32_t value) { return RecordArgs("Orka_Cmd_92", {value}); }
int32_t Orka_Cmd_98_9A_9C(int32_t which) { return RecordArgs("Orka_Cmd_98_9A_9C", {which}); }
int32_t Orka_Cmd_99_9B_9D(int32_t which) { return RecordArgs("Orka_Cmd_99_9B_9D", {which}); }
int32_t Orka_Cmd_A0(int32_t id, int32_t tag, int32_t v) { return RecordArgs("Orka_Cmd_A0", {id, tag, v}); }
int32_t Orka_Cmd_A1(int32_t id, int32_t tag, int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_A1", {id, tag, d, v}); }
int32_t Orka_Cmd_A2(int32_t id, int32_t tag, int32_t v) { return RecordArgs("Orka_Cmd_A2", {id, tag, v}); }
int32_t Orka_Cmd_A3(int32_t id, int32_t tag, int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_A3", {id, tag, d, v}); }
int32_t Orka_Cmd_A4(int32_t id, int32_t tag, int32_t v) { return RecordArgs("Orka_Cmd_A4", {id, tag, v}); }
int32_t Orka_Cmd_A5(int32_t id, int32_t tag, int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_A5", {id, tag, d, v}); }
int32_t Orka_Cmd_A8(int32_t v) { return RecordArgs("Orka_Cmd_A8", {v}); }
int32_t Orka_Cmd_A9(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_A9", {d, v}); }
int32_t Orka_Cmd_AA(int32_t v) { return RecordArgs("Orka_Cmd_AA", {v}); }
int32_t Orka_Cmd_AB(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_AB", {d, v}); }
int32_t Orka_Cmd_AC(int32_t v) { return RecordArgs("Orka_Cmd_AC", {v}); }
int32_t Orka_Cmd_AD(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_AD", {d, v}); }
int32_t Orka_Cmd_C0_WithSlot(int32_t song, int32_t v) { return RecordArgs("Orka_Cmd_C0_WithSlot", {song, v}); }
// The entry follows the parameter order, so song 5, d 30 and v 127 read
// "Orka_Cmd_C1_WithSlot(5,30,127)".
int32_t Orka_Cmd_C1_WithSlot(int32_t song, int32_t d, int32_t v) {
    return RecordArgs("Orka_Cmd_C1_WithSlot", {song, d, v});
}
int32_t Orka_Cmd_C2_WithSlot(int32_t song, int32_t d, int32_t s, int32_t t) {
    return RecordArgs("Orka_Cmd_C2_WithSlot", {song, d, s, t});
}
int32_t Orka_Cmd_D0(int32_t v) { return RecordArgs("Orka_Cmd_D0", {v}); }
int32_t Orka_Cmd_D1(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_D1", {d, v}); }
int32_t Orka_Cmd_D2(int32_t d, int32_t s, int32_t t) { return RecordArgs("Orka_Cmd_D2", {d, s, t}); }
int32_t Orka_Cmd_D4(int32_t v) { return RecordArgs("Orka_Cmd_D4", {v}); }
int32_t Orka_Cmd_D5(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_D5", {d, v}); }
int32_t Orka_Cmd_D6(int32_t d, int32_t s, int32_t t) { return RecordArgs("Orka_Cmd_D6", {d, s, t}); }
int32_t Orka_Cmd_D8(int32_t v) { return RecordArgs("Orka_Cmd_D8", {v}); }
int32_t Orka_Cmd_D9(int32_t d, int32_t v) { return RecordArgs("Orka_Cmd_D9", {d, v}); }
int32_t Orka_Cmd_DA(int32_t d, int32_t s, int32_t t) { return RecordArgs("Orka_Cmd_DA", {d, s, t}); }
int32_t Orka_Cmd_F0() {
    fakes::Record("Orka_Cmd_F0");
    return 0;
}
int32_t Orka_Cmd_F1() {
    fakes::Record("Orka_Cmd_F1");
    return 0;
}
int32_t Spu_UploadSampleBlockBlocking(const void* block, int32_t wait) {
    // The entry is the bare name. A test that cares about wait or the block has to check them on
    // the mock.
    fakes::Record("Spu_UploadSampleBlockBlocking");
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Spu_UploadSampleBlockBlocking(block, wait);
    return 0;
}
// Leaves no entry, so a bank check made before an upload does not disturb a test's expected list
// of calls.
int32_t Spu_CheckSampleBlock(const void* block, uint32_t bytes) {
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Spu_CheckSampleBlock(block, bytes);
    return 0;
}
int32_t Spu_SetStreamModeA() {
    fakes::Record("Spu_SetStreamModeA");
    return 0;
}
int32_t Spu_SetStreamModeB() {
    fakes::Record("Spu_SetStreamModeB");
    return 0;
}
int32_t Orka_StepNoteSequencer(const uint8_t* chunk, int32_t available) {
    // Logged before the mock is asked, so this entry comes ahead of anything the mock's action
    // records.
    RecordArgs("Orka_StepNoteSequencer", {available});
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Orka_StepNoteSequencer(chunk, available);
    return 0;
}
// Both bank and available are logged, so uploads to different banks can be told apart without a
// mock.
int32_t Spu_UploadStreamBlockA(int32_t bank, const uint8_t* chunk, int32_t available) {
    RecordArgs("Spu_UploadStreamBlockA", {bank, available});
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Spu_UploadStreamBlockA(bank, chunk, available);
    return 0;
}
int32_t Spu_UploadStreamBlockB(int32_t slot, const void* block) {
    RecordArgs("Spu_UploadStreamBlockB", {slot});
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Spu_UploadStreamBlockB(slot, block);
    return 0;
}
// Not logged, so a loop that polls the status adds no entries. Without a mock the answer is 0 on
// each call; a test that needs the status to change must script it on the mock.
int32_t Spu_GetTransferStatus() {
    if (fakes::OrkaMock::current) return fakes::OrkaMock::current->Spu_GetTransferStatus();
    return 0;
}
