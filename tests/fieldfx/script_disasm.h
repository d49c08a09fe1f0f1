// A disassembler of effect scripts for tests: object-script words and task
// script triples as one line of text each, with every branch's landing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scriptdisasm {

// One decoded word of an object script. The landing is kept as a number beside the text, so a
// caller can follow branches without parsing the line.
struct Line {
    std::string text;
    int target = -1;  // a branch's landing step, else -1
};

// Decodes exactly `count` words and does not stop at an end word, since branches may land beyond
// one. Each word gives one line, so a line's index is its step number, the same numbering `target`
// uses.
inline std::vector<Line> ObjectScript(const uint32_t* words, int count) {
    std::vector<Line> out;
    for (int pc = 0; pc < count; ++pc) {
        const uint32_t w = words[pc];
        const uint32_t top = w >> 16;
        const uint32_t low = w & 0xFFFF;
        const int value = int16_t(low);
        Line line;
        if (w == 0xFFFFFFFFu) {
            line.text = "end";
        } else if (w == 0xFFFFFFFEu) {
            line.text = "nop";
        } else if (w == 0xFFFFFFFDu) {
            line.text = "free all";
        } else if (top == 1) {
            line.text = "start " + std::to_string(low & 0xFF);
        } else if (top == 2) {
            line.text = "wait " + std::to_string(value);
        } else if (top >= 0x10 && top <= 0x5F) {
            // The low four bits of the top half pick the register and the next four the operation:
            // 0x00230005 reads "r3 += 5".
            const std::string r = "r" + std::to_string(top & 0xF);
            switch (top >> 4) {
            case 1: line.text = r + " = " + std::to_string(value); break;
            case 2: line.text = r + " += " + std::to_string(value); break;
            case 3: line.text = r + " -= " + std::to_string(value); break;
            case 4: line.text = r + " = v" + std::to_string(low); break;
            default: line.text = "v" + std::to_string(low) + " = " + r; break;
            }
        } else if ((w >> 28) >= 1 && (w >> 28) <= 3) {
            // The displacement is a signed byte counted from the following word: 0x21FD0040 at
            // step 3 gives 3 + 1 - 3, "if r1 != 64 goto 1". The landing is not checked against
            // `count`.
            const int dd = int8_t((w >> 16) & 0xFF);
            line.target = pc + 1 + dd;
            const std::string r = "r" + std::to_string((w >> 24) & 0xF);
            const std::string go = "goto " + std::to_string(line.target);
            if ((w >> 28) == 3) {
                line.text = go;
            } else {
                line.text = "if " + r + ((w >> 28) == 1 ? " == " : " != ") + std::to_string(value) + " " + go;
            }
        } else {
            line.text = "? " + std::to_string(w);
        }
        out.push_back(line);
    }
    return out;
}

// A task script up to and with its end: (op, id, arg) as text.
inline std::vector<std::string> TaskScript(const uint16_t* words, int limit = 64) {
    std::vector<std::string> out;
    for (int i = 0; i < limit; ++i) {
        // All three words are read before the op is tested, so even the end step needs its full
        // triple in memory.
        const uint16_t op = words[3 * i], id = words[3 * i + 1];
        const int16_t arg = int16_t(words[3 * i + 2]);
        switch (op) {
        case 0: out.push_back("end"); return out;
        case 1: out.push_back("v" + std::to_string(id) + " = " + std::to_string(arg)); break;
        case 2: out.push_back("spawn " + std::to_string(id)); break;
        // Here the variable's number comes from the third word, not from `id`.
        case 3: out.push_back("count down v" + std::to_string(arg)); break;
        // An `arg` of 1 makes `id` a variable number: (4, 3, 1) is "wait v3", (4, 3, 0) is "wait
        // 3".
        case 4: out.push_back(arg == 1 ? "wait v" + std::to_string(id) : "wait " + std::to_string(id)); break;
        case 5: out.push_back("link " + std::to_string(id)); break;
        default: out.push_back("? " + std::to_string(op)); break;
        }
    }
    // Reached only when `limit` steps held no end, so the list then lacks a closing "end".
    return out;
}

}  // namespace scriptdisasm
