// The field script's instruction encoding, for tests that assemble room
// scripts: a header word (opcode, operand count and the first five operands'
// modes), a tail word (the other operands' modes) and one word per operand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace scripttest {

struct Operand {
    uint32_t mode;
    uint32_t value;
};
inline Operand Lit(int32_t v) { return {0, static_cast<uint32_t>(v)}; }
inline Operand Local(uint32_t i) { return {1, i}; }
inline Operand Var(uint32_t i) { return {2, i}; }
inline Operand Table(uint32_t i) { return {3, i}; }
inline Operand Flag(uint32_t i) { return {4, i}; }

// Appends one instruction to `code`; `tail_extra` goes into the tail word's
// bits above the modes.
inline void EncodeInstruction(std::vector<uint32_t>& code, uint32_t opcode, std::initializer_list<Operand> ops,
                              uint32_t tail_extra = 0) {
    uint32_t header = opcode | static_cast<uint32_t>(ops.size()) << 13;
    uint32_t tail = tail_extra;
    int k = 0;
    for (const Operand& op : ops) {
        if (k < 5) header |= op.mode << (17 + 3 * k);
        else tail |= op.mode << (3 * (k - 5));
        ++k;
    }
    code.push_back(header);
    code.push_back(tail);
    for (const Operand& op : ops) code.push_back(op.value);
}

}  // namespace scripttest
