// Loading the geometry unit's matrix registers through its register
// interface, as the game's own geometry code does (so every later command
// sees exactly the words the game wrote).
#pragma once

#include <cstdint>

#include "lumo/gte.h"

// Two 16-bit values in one register word, the first in the low half.
constexpr uint32_t Gte_PairWord(int16_t low, int16_t high) {
    return static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16;
}

// The rotation registers (control 0-4) = a 3 x 3 matrix in 4.12.
inline void Gte_LoadRotation(const int16_t (&m)[3][3]) {
    Lumo_GteCtrlWrite(0, Gte_PairWord(m[0][0], m[0][1]));
    Lumo_GteCtrlWrite(1, Gte_PairWord(m[0][2], m[1][0]));
    Lumo_GteCtrlWrite(2, Gte_PairWord(m[1][1], m[1][2]));
    Lumo_GteCtrlWrite(3, Gte_PairWord(m[2][0], m[2][1]));
    Lumo_GteCtrlWrite(4, static_cast<uint16_t>(m[2][2]));
}

// The translation registers (control 5-7).
inline void Gte_LoadTranslation(const int32_t (&t)[3]) {
    for (unsigned i = 0; i < 3; ++i) Lumo_GteCtrlWrite(5 + i, static_cast<uint32_t>(t[i]));
}
