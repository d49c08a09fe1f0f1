/*
 * Converts six-character scene names to 32-bit codes and back, and reads the decimal digits inside
 * them. Encoder and parser share one shift table, so their bit positions must change together.
 */
#include "text/scene_code.h"

const char g_Base32CharTable[33] = "0123456789abcdefghiklmnoprstuvwy";

namespace {
constexpr int kShift[6] = {27, 22, 17, 12, 7, 2};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

int Text_EncodeBase32(char* out, uint32_t code) {
    for (int i = 0; i < 6; ++i) out[i] = Upper(g_Base32CharTable[(code >> kShift[i]) & 31]);
    out[6] = '\0';
    return 0;
}

uint32_t Text_ParseBase32Id(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 6; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - 48;
        } else {
            // Letters: skip the alphabet's gaps (j, q, x).
            digit = c - 90 + (c < 'k') + (c < 'r') + (c <= 'x');
        }
        // For 'm' the digit is 109 - 90 + 0 + 1 + 1 = 21, its table index.
        code |= uint32_t(digit & 31) << kShift[i];
    }
    return code;
}

int32_t Text_ParseMapNumber(const char* text) {
    return 100 * (text[2] - 48) + 10 * (text[3] - 48) + (text[4] - 48);
}

// Code 0xA80830C8 spells M0431I, giving 431; the four characters must be digits.
int32_t Text_DecodeBase32(uint32_t code) {
    char text[7];
    Text_EncodeBase32(text, code);
    return 1000 * (text[1] - 48) + 100 * (text[2] - 48) + 10 * (text[3] - 48) + (text[4] - 48);
}
