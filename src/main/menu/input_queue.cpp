// The menu's pad handling: the status word, the event queue, repeat timing
// and the hand-over of one event a frame to the widget tree.
#include "menu/input_queue.h"

#include "field/pad_map.h"
#include "menu/widget.h"

MenuQueueEntry g_MenuEventQueuePool[kMenuQueuePoolSize];
MenuQueueEntry* g_MenuEventQueueFreeList;
MenuQueueEntry* g_MenuEventQueueHead;
MenuQueueEntry* g_MenuEventQueueTail;
int32_t g_MenuInputActive;
int32_t g_MenuInputPollingPaused;
int32_t g_MenuInputPausePending;
uint32_t g_MenuInputHeldStatusMask;
int32_t g_MenuInputRepeatTimer;
int32_t g_MenuDrawPhase = 1;

namespace {

// The entry link is a slot number plus one, so a zeroed record ends a list.
MenuQueueEntry* EntryAt(uint32_t link) {
    if (link == kMenuQueueNoLink || link > static_cast<uint32_t>(kMenuQueuePoolSize)) return nullptr;
    return &g_MenuEventQueuePool[link - 1];
}

uint32_t LinkOf(const MenuQueueEntry* entry) {
    return entry ? static_cast<uint32_t>(entry - g_MenuEventQueuePool) + 1 : kMenuQueueNoLink;
}

struct PadBitMap {
    uint32_t field;
    uint32_t menu;
};

// The field pad word already has confirm and cancel swapped into place.
constexpr PadBitMap kPadBitMap[] = {
    {0x8u, kMenuPadUp},
    {0x20u, kMenuPadDown},
    {0x40u, kMenuPadLeft},
    {0x10u, kMenuPadRight},
    {0x10000000u, kMenuPadTriangle},
    {0x20000000u, kMenuPadConfirm},
    {0x40000000u, kMenuPadCancel},
    {0x80000000u, kMenuPadSquare},
    {0x4000000u, kMenuPadL1},
    {0x8000000u, kMenuPadR1},
    {0x1000000u, kMenuPadL2},
    {0x2000000u, kMenuPadR2},
    {0x2u, kMenuPadSelect},
    {0x4u, kMenuPadStart},
};

}  // namespace

void MenuInput_InitQueue() {
    for (int32_t i = 0; i < kMenuQueuePoolSize; ++i) {
        g_MenuEventQueuePool[i] = MenuQueueEntry{};
        g_MenuEventQueuePool[i].next = (i + 1 < kMenuQueuePoolSize) ? static_cast<uint32_t>(i + 2) : kMenuQueueNoLink;
    }
    g_MenuEventQueueFreeList = &g_MenuEventQueuePool[0];
    g_MenuEventQueueHead = nullptr;
    g_MenuEventQueueTail = nullptr;
    g_MenuInputActive = 0;
    g_MenuInputPollingPaused = 0;
    g_MenuInputHeldStatusMask = 0;
}

void Queue_Enqueue(int32_t type, uint32_t flags) {
    MenuQueueEntry* entry = g_MenuEventQueueFreeList;
    if (!entry) return;  // a full queue drops the event
    g_MenuEventQueueFreeList = EntryAt(entry->next);
    entry->next = kMenuQueueNoLink;
    entry->payload.input.type = type;
    entry->payload.input.flags = flags;
    if (!g_MenuEventQueueTail) {
        // A head without a tail means the links were broken; the stranded
        // entries are given up and a new queue starts with this one.
        if (g_MenuEventQueueHead) Inv_BoundsCheckAssertStub(kMenuGuardQueueMismatch);
        g_MenuEventQueueHead = entry;
    } else {
        g_MenuEventQueueTail->next = LinkOf(entry);
    }
    g_MenuEventQueueTail = entry;
}

int32_t Queue_DequeueByMask(int32_t mask, MenuQueueEntry* out) {
    MenuQueueEntry* previous = nullptr;
    for (MenuQueueEntry* entry = g_MenuEventQueueHead; entry; previous = entry, entry = EntryAt(entry->next)) {
        if ((entry->payload.input.type & mask) == 0) continue;
        if (previous) {
            previous->next = entry->next;
        } else {
            g_MenuEventQueueHead = EntryAt(entry->next);
        }
        if (g_MenuEventQueueTail == entry) g_MenuEventQueueTail = previous;
        if (out) {
            *out = *entry;
            out->next = kMenuQueueNoLink;
        }
        entry->next = LinkOf(g_MenuEventQueueFreeList);
        g_MenuEventQueueFreeList = entry;
        return 1;
    }
    if (out) {
        out->next = kMenuQueueNoLink;
        out->payload.values.value0 = 0;
        out->payload.values.value1 = 0;
    }
    return 0;
}

void MenuInput_EnqueueStatusChanges(int32_t fast) {
    if (g_MenuInputPollingPaused) return;
    const uint32_t word = Draw_RemapStatusFlags();
    if (!g_MenuInputActive) {
        // A button still held from the previous screen must not act here.
        if (word == 0) g_MenuInputActive = 1;
        return;
    }
    const uint32_t released = g_MenuInputHeldStatusMask & ~word;
    if (released) Queue_Enqueue(kMenuQueueRelease, released);

    if (word == g_MenuInputHeldStatusMask) {
        g_MenuInputRepeatTimer -= kMenuRepeatTimerStep;
        if (g_MenuInputRepeatTimer >= 0) {
            g_MenuDrawPhase = 1;
        } else {
            const bool fires = (fast && g_MenuInputRepeatTimer < kMenuRepeatFastBelow) ||
                               (g_MenuInputRepeatTimer % 4 == 0);
            g_MenuDrawPhase = g_MenuInputRepeatTimer <= kMenuRepeatLongHold ? kMenuRepeatLongStep : 1;
            // Cancel never repeats: one hold must not close several screens.
            if (fires && word != 0 && (word & kMenuPadCancel) == 0) Queue_Enqueue(kMenuQueueRepeat, word);
        }
    } else {
        g_MenuInputRepeatTimer = kMenuRepeatStartTimer;
        g_MenuDrawPhase = 1;
        const uint32_t pressed = word & ~g_MenuInputHeldStatusMask;
        if (pressed) Queue_Enqueue(kMenuQueuePress, pressed);
    }
    g_MenuInputHeldStatusMask = word;
}

void MenuInput_DispatchQueuedEvents() {
    MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    MenuInput_EnqueueStatusChanges(current ? current->flags : 0);

    MenuQueueEntry event{};
    if (!Queue_DequeueByMask(kMenuQueuePress | kMenuQueueRepeat | kMenuQueueRelease, &event)) return;
    uint32_t bits = event.payload.input.flags;
    switch (event.payload.input.type) {
    case kMenuQueuePress:
        break;
    case kMenuQueueRepeat:
        bits |= kMenuEventRepeat;
        break;
    default:
        // Confirm acts on the release so that the press cannot also reach
        // the screen it opens.
        if ((bits & kMenuPadConfirm) == 0) return;
        bits = kMenuEventConfirm;
        break;
    }
    // The pool bounds the chain, so a looped parent link cannot hang the frame.
    int32_t steps = 0;
    for (MenuWidgetNode* node = current; node && steps < kMenuWidgetPoolSize; node = node->parent, ++steps) {
        if (node->update && node->update(node, bits) != 0) break;
    }
}

void MenuInput_SetPollingPaused(int32_t paused) { g_MenuInputPollingPaused = paused; }

uint32_t Draw_RemapStatusFlags() {
    const uint32_t pad = g_FieldPadBits;
    uint32_t word = 0;
    for (const PadBitMap& map : kPadBitMap) {
        if (pad & map.field) word |= map.menu;
    }
    return word;
}

uint32_t MenuInput_GetStatusFlags() { return g_MenuInputActive ? Draw_RemapStatusFlags() : 0; }

int32_t MenuInput_HasConfirm() { return (MenuInput_GetStatusFlags() & kMenuPadConfirm) ? 1 : 0; }

int32_t MenuInput_HasNavigationRepeat() {
    return (MenuInput_GetStatusFlags() & (kMenuPadUp | kMenuPadDown)) ? 1 : 0;
}

int32_t MenuInput_GetRepeatStep() { return g_MenuDrawPhase; }
