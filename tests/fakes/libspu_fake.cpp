/*
 * Logs sound library calls as text in one shared SpuLibraryState and answers them by simple fixed
 * rules. A transfer takes two steps: SpuSetTransferStartAddr stores an accepted address, then
 * SpuWrite or SpuRead copies at that address. The callback must be installed before completion
 * runs, or nothing is notified. When completion is held back the copy has already been made, so
 * only the notice comes late.
 */
#include "libspu_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lumo/spu.h"

namespace fakes {

SpuLibraryState& SpuLibrary() {
    static SpuLibraryState state;
    return state;
}

// Also turns hold_completion off and forgets the callback, so a test sets both again after a
// reset.
void ResetSpuLibrary() { SpuLibrary() = SpuLibraryState{}; }

// The callback stays installed after it runs, so each call notifies again.
void CompleteSpuTransfer() {
    if (SpuLibrary().callback != nullptr) SpuLibrary().callback();
}

}  // namespace fakes

namespace {

void Call(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Call(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fakes::SpuLibrary().calls.emplace_back(line);
}

// Both bounds are themselves accepted as start addresses.
constexpr uint64_t kTransferLow = 0x1010;
constexpr uint64_t kTransferHigh = 0x7FFF8;

}  // namespace

void SpuInit() { fakes::Record("SpuInit"); }
void SpuStart() { Call("SpuStart"); }
void SpuQuit() {
    Call("SpuQuit");
    fakes::SpuLibrary().callback = nullptr;
}

// Rounds down to a multiple of 8, so 0x1017 becomes 0x1010. An address out of range, such as
// 0x100F, answers 0 and leaves the earlier address in force.
uint64_t SpuSetTransferStartAddr(uint64_t addr) {
    Call("SpuSetTransferStartAddr(0x%llX)", static_cast<unsigned long long>(addr));
    if (addr < kTransferLow || addr > kTransferHigh) return 0;
    fakes::SpuLibrary().transfer_address = static_cast<uint32_t>(addr & ~uint64_t{7});
    return fakes::SpuLibrary().transfer_address;
}

int64_t SpuSetTransferMode(int64_t mode) {
    Call("SpuSetTransferMode(%lld)", static_cast<long long>(mode));
    return mode == 1 ? 1 : 0;
}

// The log and the result show the size after the cut to SPU_TRANSFER_MAX. The address does not
// advance, so a second write without a new start address lands on the first. The callback runs
// before this returns, so one that starts another transfer nests inside it.
uint64_t SpuWrite(uint8_t* addr, uint64_t size) {
    fakes::SpuLibraryState& s = fakes::SpuLibrary();
    if (size > SPU_TRANSFER_MAX) size = SPU_TRANSFER_MAX;
    Call("SpuWrite(0x%X,%llu)", s.transfer_address, static_cast<unsigned long long>(size));
    Lumo_SpuMemWrite(s.transfer_address, addr, static_cast<uint32_t>(size));
    if (!s.hold_completion) fakes::CompleteSpuTransfer();
    return size;
}

// hold_completion delays the callback for reads as well as writes.
uint64_t SpuRead(uint8_t* addr, uint64_t size) {
    fakes::SpuLibraryState& s = fakes::SpuLibrary();
    if (size > SPU_TRANSFER_MAX) size = SPU_TRANSFER_MAX;
    Call("SpuRead(0x%X,%llu)", s.transfer_address, static_cast<unsigned long long>(size));
    Lumo_SpuMemRead(s.transfer_address, addr, static_cast<uint32_t>(size));
    if (!s.hold_completion) fakes::CompleteSpuTransfer();
    return size;
}

// Hands back the callback it replaces, so a caller can restore it later.
SpuTransferCallbackProc SpuSetTransferCallback(SpuTransferCallbackProc func) {
    Call("SpuSetTransferCallback(%s)", func != nullptr ? "set" : "none");
    const SpuTransferCallbackProc previous = fakes::SpuLibrary().callback;
    fakes::SpuLibrary().callback = func;
    return previous;
}

// Copies the whole record whatever the mask says; a test checks the mask to know which fields were
// meant.
void SpuSetCommonAttr(SpuCommonAttr* attr) {
    Call("SpuSetCommonAttr(0x%llX)", static_cast<unsigned long long>(attr->mask));
    fakes::SpuLibrary().last_common = *attr;
}

int64_t SpuSetReverb(int64_t on) {
    Call("SpuSetReverb(%lld)", static_cast<long long>(on));
    return on != 0 ? 1 : 0;
}

// Keeps only the low byte of the mode, so 0x104 is stored as 4; the other attributes are dropped.
int64_t SpuSetReverbModeParam(SpuReverbAttr* attr) {
    Call("SpuSetReverbModeParam(%d)", attr->mode);
    fakes::SpuLibrary().reverb_mode = attr->mode & 0xFF;
    return 0;
}

int64_t SpuSetReverbModeType(int64_t mode) {
    Call("SpuSetReverbModeType(0x%llX)", static_cast<unsigned long long>(mode));
    fakes::SpuLibrary().reverb_mode = static_cast<int32_t>(mode & 0xFF);
    return 0;
}

// Clears the record first, so every field except the mode reads back as zero.
void SpuGetReverbModeParam(SpuReverbAttr* attr) {
    Call("SpuGetReverbModeParam");
    std::memset(attr, 0, sizeof *attr);
    attr->mode = fakes::SpuLibrary().reverb_mode;
}

void SpuSetReverbModeDepth(int16_t left, int16_t right) { Call("SpuSetReverbModeDepth(%d,%d)", left, right); }

int64_t SpuClearReverbWorkArea(int64_t mode) {
    Call("SpuClearReverbWorkArea(%lld)", static_cast<long long>(mode));
    return 0;
}

// Answers the clock clamped to 0..63: -1 gives 0 and 70 gives 63, while the log keeps the number
// asked for.
int64_t SpuSetNoiseClock(int64_t n) {
    Call("SpuSetNoiseClock(%lld)", static_cast<long long>(n));
    return n < 0 ? 0 : (n > 63 ? 63 : n);
}

int64_t SpuSetIRQ(int64_t on_off) {
    Call("SpuSetIRQ(%lld)", static_cast<long long>(on_off));
    return on_off;
}

SpuIRQCallbackProc SpuSetIRQCallback(SpuIRQCallbackProc func) {
    Call("SpuSetIRQCallback(%s)", func != nullptr ? "set" : "none");
    return nullptr;
}

// A voice outside 0..23 reads as level 0 instead of indexing past the table.
void SpuGetVoiceEnvelope(int voice, int16_t* envx) {
    *envx = voice >= 0 && voice < 24 ? fakes::SpuLibrary().envelope[voice] : 0;
}

int64_t SpuInitMalloc(int64_t num, char*) {
    Call("SpuInitMalloc(%lld)", static_cast<long long>(num));
    return num > 0 ? num : 0;
}

void SpuNGetVoiceAttr() {}
void _spu_Fw1ts() {}
