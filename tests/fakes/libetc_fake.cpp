#include "libetc_fake.h"

#include <string>

int VSync(int mode) {
    fakes::Record(("VSync(" + std::to_string(mode) + ")").c_str());
    if (fakes::LibetcMock::current) return fakes::LibetcMock::current->VSync(mode);
    return 0;
}
int32_t GetVideoMode() { return 0; }
// Counts up from the seed: never the same twice in a row, never 0 from seed 0.
namespace {
uint32_t s_randState;
}  // namespace
int Lumo_Rand() { return static_cast<int>(++s_randState & 0x7FFF); }
void Lumo_Srand(uint32_t seed) { s_randState = seed; }
// No pad on the layer: nothing is copied, every kind query answers a digital pad.
uint8_t* Lumo_PadsGet(int, uint8_t* dst, int) { return dst; }
void Lumo_PadsSet(int, const uint8_t*, int) {}
LumoControllerKind Lumo_PadsSetKind(int, int, LumoControllerKind) { return LUMO_CTRL_DIGITAL_PAD; }
void PadInit(int) { fakes::Record("PadInit"); }
// No DMA completion is ever delivered: a handler is never installed.
LumoDmaCallback DMACallback(int, LumoDmaCallback) { return nullptr; }
void Lumo_DmaComplete(int) {}
// No card is ever listed here and formatting fails, as it does on the host.
DIRENTRY* firstfile(const char*, DIRENTRY*) { return nullptr; }
DIRENTRY* nextfile(DIRENTRY*) { return nullptr; }
int32_t format(const char*) { return 0; }
