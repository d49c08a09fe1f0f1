// Value operations of the field scripts: the fixed-point helpers, the
// expression operators, the pad test and the actor vector fields.
#include <climits>

// Set ahead of the includes so that it is already defined when lumo/log.h is read.
#define LUMO_LOG_FILE "src/main/script/values"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/pad_map.h"
#include "lumo/log.h"
#include "render/camera.h"
#include "script/opcodes.h"
#include "script/script.h"

namespace {

// A script that divides by zero gets 0; say so once per run, not per frame.
bool s_warnedDivideByZero;

// One flag serves every caller, so the first zero divisor silences the later ones whatever
// operation they come from.
void WarnDivideByZero(const char* where) {
    if (s_warnedDivideByZero) return;
    s_warnedDivideByZero = true;
    LUMO_LOGW("%s: division by zero in a room script gives 0", where);
}

// Keeps the low 32 bits, so sums and products wrap instead of overflowing: 2147483647 + 1 gives
// -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Number of leading bits equal to bit 31.
int LeadingBitCount(uint32_t v) {
    // Inverting a negative value turns its leading ones into zeros, so one count serves both
    // signs. Zero is kept from __builtin_clz, whose result is undefined there.
    if (v & 0x80000000u) v = ~v;
    return v ? __builtin_clz(v) : 32;
}

}  // namespace

void Script_ResetDivideWarningForTest() { s_warnedDivideByZero = false; }

// The product is formed in 64 bits before the shift: 1.5 * 2.0 is 98304 * 131072 >> 16 = 196608,
// or 3.0.
int32_t Math_FixedMul(int32_t a, int32_t b) { return Wrap((static_cast<int64_t>(a) * b) >> 16); }

// The divisor drops its low 8 bits and the quotient is shifted back up by 8: 3.0 / 2.0 is 196608 /
// 512 = 384, then 98304, or 1.5. Divisors from 0 to 255 therefore count as zero.
int32_t Math_FixedDivide(int32_t a, int32_t b) {
    int32_t d = b >> 8;
    if (d == 0) {
        WarnDivideByZero("Math_FixedDivide");
        return 0;
    }
    return Wrap(static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(a) / d) << 8));
}

// Adds one half, then rounds down: 1.5 gives 2 and -1.5 gives -1. Inputs from 0x7FFF8000 up wrap
// to -32768.
int32_t Math_FixedRoundToInt(int32_t a) { return Wrap(static_cast<int64_t>(a) + 32768) >> 16; }

int32_t Math_FixedRoundToByte(int32_t a) { return Wrap(static_cast<int64_t>(a) + 32768) >> 8; }

// Takes no root: the result is the sum of the squares with 12 fraction bits, so (65536, 0, 0)
// gives 4096.
int32_t Math_SqrtApprox3(int32_t x, int32_t y, int32_t z) {
    int64_t sum = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y + static_cast<int64_t>(z) * z;
    return Wrap(sum >> 20);
}

// Operators 7, 8, 19 and 23 use only the left value. Comparisons and logical operators give 1 or
// 0. An unknown operator leaves the output unwritten.
bool Script_ApplyOperator(int32_t op, int32_t l, int32_t r, int32_t* out) {
    switch (op) {
    case 0: *out = Wrap(static_cast<int64_t>(l) + r); break;
    case 1: *out = Wrap(static_cast<int64_t>(l) - r); break;
    case 2: *out = l | r; break;
    case 3: *out = l & r; break;
    case 4: *out = l ^ r; break;
    case 5: *out = (l != 0 || r != 0); break;
    case 6: *out = (l != 0 && r != 0); break;
    case 7: *out = (l == 0); break;
    case 8: *out = ~l; break;
    case 9: *out = l > r; break;
    case 10: *out = l < r; break;
    case 11: *out = l == r; break;
    case 12: *out = l >= r; break;
    case 13: *out = l <= r; break;
    case 14: *out = l != r; break;
    case 15: *out = Wrap(static_cast<int64_t>(l) * r); break;
    // Dividing in 64 bits lets -2147483648 / -1 wrap, where a 32-bit division would overflow.
    case 16:
        if (r == 0) {
            WarnDivideByZero("expression operator 16");
            *out = 0;
        } else {
            *out = Wrap(static_cast<int64_t>(l) / r);
        }
        break;
    // The count is taken modulo 32, so 33 shifts by 1.
    case 17: *out = static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31)); break;
    case 18: *out = l >> (r & 31); break;
    case 19: *out = l; break;
    case 20: *out = Math_FixedMul(l, r); break;
    case 21: *out = Math_FixedDivide(l, r); break;
    // The remainder takes the sign of the left value: -7 and 3 give -1.
    case 22:
        if (r == 0) {
            WarnDivideByZero("expression operator 22");
            *out = 0;
        } else {
            *out = static_cast<int32_t>(static_cast<int64_t>(l) % r);
        }
        break;
    case 23: *out = Wrap(-static_cast<int64_t>(l)); break;
    default: return false;
    }
    return true;
}

// Kinds 0 to 2 write 1 or 0; kind 3 writes how many frames the button has been held. An unknown
// kind returns before either cell is touched.
bool Script_TestPad(int32_t kind, ScriptOperand mask_cell, ScriptOperand result) {
    uint32_t bits;
    switch (kind) {
    case 0: case 3: bits = g_FieldPadBits; break;
    case 1: bits = g_FieldPadPressed; break;
    case 2: bits = g_FieldPadReleased; break;
    default: return false;
    }
    const uint32_t mask = static_cast<uint32_t>(*mask_cell);
    // Every button in the mask must be set, not just one of them.
    const bool held = (bits & mask) == mask;
    if (kind != 3) {
        *result = held;
        return true;
    }
    if (!held) {
        *result = 0;
        return true;
    }
    int b;
    // Bit 31 alone needs its own case: LeadingBitCount would see a run of one and lead to bit 30.
    if (mask == 0x80000000u) {
        b = 31;
    } else {
        // For a positive mask this finds the highest button: 0x40 has 25 leading zeros, giving bit
        // 6. The count, here 25, then replaces the mask in the script's cell.
        int c = LeadingBitCount(mask);
        b = 31 - c;
        // A zero mask or all ones name no button: nothing held to count.
        if (b < 0) {
            *result = 0;
            return true;
        }
        *mask_cell = c;
    }
    *result = g_FieldPadHeldFrameCounts[b];
    return true;
}

// Operand 1 receives the result and keeps its old value if the operator is unknown. Operands 2 and
// 3 are both read even for one-sided operators, so both need a valid cell.
int Script_EvalExpr(const ScriptOperand* ops) {
    int32_t value;
    if (Script_ApplyOperator(*ops[0], *ops[2], *ops[3], &value)) *ops[1] = value;
    return 1;
}

int Script_DispatchCmd(const ScriptOperand* ops) {
    Script_TestPad(*ops[0], ops[1], ops[2]);
    return 1;
}

int Script_SetEntityVec3(const ScriptOperand* ops) {
    FieldActor* a = g_CurrentEntity;
    const int32_t x = *ops[1], y = *ops[2], z = *ops[3];
    switch (*ops[0]) {
    case 0:
        a->pos_x = x, a->pos_y = y, a->pos_z = z;
        // The base is copied after the floor search so that it takes up any change the search
        // makes to the position.
        Entity_FindFloor(a);
        a->base_x = a->pos_x, a->base_y = a->pos_y, a->base_z = a->pos_z;
        if (a == g_PlayerEntity) g_GeomScroll.flags |= 0x80;
        break;
    case 1: a->base_x = x, a->base_y = y, a->base_z = z; break;
    case 2: a->motion_x = x, a->motion_y = y, a->motion_z = z; break;
    case 3: a->accel_x = x, a->accel_y = y, a->accel_z = z; break;
    case 4: a->gravity_x = x, a->gravity_y = y, a->gravity_z = z; break;
    case 5:
        a->rot_x = static_cast<int16_t>(x), a->rot_y = static_cast<int16_t>(y), a->rot_z = static_cast<int16_t>(z);
        break;
    case 6: a->delta_x = x, a->delta_y = y, a->delta_z = z; break;
    default: break;
    }
    return 1;
}

// Uses the same selectors as Script_SetEntityVec3; an unknown one leaves the three destination
// cells alone.
int Script_GetEntityVec3(const ScriptOperand* ops) {
    const FieldActor* a = g_CurrentEntity;
    int32_t v[3];
    switch (*ops[0]) {
    case 0: v[0] = a->pos_x, v[1] = a->pos_y, v[2] = a->pos_z; break;
    case 1: v[0] = a->base_x, v[1] = a->base_y, v[2] = a->base_z; break;
    case 2: v[0] = a->motion_x, v[1] = a->motion_y, v[2] = a->motion_z; break;
    case 3: v[0] = a->accel_x, v[1] = a->accel_y, v[2] = a->accel_z; break;
    case 4: v[0] = a->gravity_x, v[1] = a->gravity_y, v[2] = a->gravity_z; break;
    case 5: v[0] = a->rot_x, v[1] = a->rot_y, v[2] = a->rot_z; break;
    case 6: v[0] = a->delta_x, v[1] = a->delta_y, v[2] = a->delta_z; break;
    default: return 1;
    }
    *ops[1] = v[0], *ops[2] = v[1], *ops[3] = v[2];
    return 1;
}
