#include "orka_fake.h"

#include <string>

namespace {
void RecordArg(const char* name, int arg) { fakes::Record((std::string(name) + "(" + std::to_string(arg) + ")").c_str()); }
}  // namespace

void Spu_InitHardware() { fakes::Record("Spu_InitHardware"); }
void Spu_Shutdown() { fakes::Record("Spu_Shutdown"); }
void Orka_Cmd_98_9A_9C(int32_t which) { RecordArg("Orka_Cmd_98_9A_9C", which); }
void Orka_Cmd_99_9B_9D(int32_t which) { RecordArg("Orka_Cmd_99_9B_9D", which); }
void Orka_Cmd_D8(int32_t value) { RecordArg("Orka_Cmd_D8", value); }
void Orka_Cmd_F0() { fakes::Record("Orka_Cmd_F0"); }
void Orka_Cmd_F1() { fakes::Record("Orka_Cmd_F1"); }
FAKE_RET(OrkaMock, int32_t, Orka_Cmd_24, (void* block, uint32_t tag, int32_t pan, int32_t volume),
         (block, tag, pan, volume), -1)
FAKE_RET(OrkaMock, int32_t, Spu_UploadSampleBlockBlocking, (void* block, int32_t wait), (block, wait), 0)
