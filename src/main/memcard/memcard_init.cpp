// Bringing up the card manager at boot: the card events, whose handlers only
// raise flags that the detection step reads, and the card library.
#include <atomic>

#include "libcard/libcard.h"
#include "lumo/kernel.h"
#include "memcard/memcard.h"

namespace {

constexpr int32_t kEventModeCall = 0x1000;  // the handler runs on delivery
constexpr int32_t kSpecIoDone = 0x0004;
constexpr int32_t kSpecError = 0x8000;
constexpr int32_t kSpecTimeout = 0x0100;
constexpr int32_t kSpecNewCard = 0x2000;

// The handlers may run on another thread than the game's: what the card
// layer did before raising the event is published with the flag.
void Raise(std::atomic<int32_t>& flag) { flag.store(1, std::memory_order_release); }

void OnSwIoDone() { Raise(g_MemCardEventF400Spec0004Flag); }
void OnSwRemoved() { Raise(g_MemCardRemovedEventPending); }
void OnSwNewCard() { Raise(g_MemCardEventF400Spec2000Flag); }
void OnHwIoDone() { Raise(g_MemCardEventF000Spec0004Flag); }
void OnHwError() { Raise(g_MemCardEventF000Spec8000Flag); }
void OnHwNewCard() { Raise(g_MemCardEventF000Spec2000Flag); }

struct EventSpec {
    uint32_t desc;
    int32_t spec;
    LumoKernelHandler handler;
};
// In MemCardEventIndex order.
constexpr EventSpec kEvents[MEMCARD_EVENT_COUNT] = {
    {LUMO_CARD_EVENT_SW, kSpecIoDone, OnSwIoDone},  {LUMO_CARD_EVENT_SW, kSpecError, OnSwRemoved},
    {LUMO_CARD_EVENT_SW, kSpecTimeout, OnSwRemoved}, {LUMO_CARD_EVENT_SW, kSpecNewCard, OnSwNewCard},
    {LUMO_CARD_EVENT_HW, kSpecIoDone, OnHwIoDone},  {LUMO_CARD_EVENT_HW, kSpecError, OnHwError},
    {LUMO_CARD_EVENT_HW, kSpecTimeout, OnHwError},  {LUMO_CARD_EVENT_HW, kSpecNewCard, OnHwNewCard},
};

// The kernel has sixteen event slots: opening ours again at every boot of a
// run would use them up.
bool s_eventsOpened;

}  // namespace

void MemCard_InitManager() {
    if (!s_eventsOpened) {
        EnterCriticalSection();
        for (int32_t i = 0; i < MEMCARD_EVENT_COUNT; ++i)
            g_MemCardEventHandles[i] = OpenEvent(kEvents[i].desc, kEvents[i].spec, kEventModeCall, kEvents[i].handler);
        _bu_init();
        for (int32_t handle : g_MemCardEventHandles) EnableEvent(handle);
        ExitCriticalSection();
        s_eventsOpened = true;
    }
    g_MemCardPortStates[0].present = 0;
    g_MemCardPortStates[1].present = 0;
}
