// A resident data pack holding only its text area, for tests of code that
// looks texts up: table k of `tables` is text table k, each text written
// 0xFF-ended. The validator refuses the empty tables after it and keeps the
// texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "draw/resident_pack.h"

namespace texttest {

inline void InstallTextOnlyPack(const std::vector<std::vector<std::string>>& tables) {
    std::vector<uint8_t> area(4 * kResidentTextTables);
    for (int k = 0; k < kResidentTextTables; ++k) {
        const int32_t at = int32_t(area.size());
        std::memcpy(&area[4 * size_t(k)], &at, 4);
        static const std::vector<std::string> kNone;
        const auto& texts = size_t(k) < tables.size() ? tables[size_t(k)] : kNone;
        const int head = 2 + 2 * int(texts.size());
        area.push_back(uint8_t(texts.size()));
        area.push_back(0);
        std::vector<uint8_t> body;
        for (const std::string& t : texts) {
            const int16_t offset = int16_t(head + body.size());
            area.push_back(uint8_t(offset & 0xFF));
            area.push_back(uint8_t(offset >> 8));
            body.insert(body.end(), t.begin(), t.end());
            body.push_back(0xFF);
        }
        area.insert(area.end(), body.begin(), body.end());
    }
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    int32_t directory[RESIDENT_TABLE_COUNT];
    const int32_t text_at = int32_t(sizeof(ResidentTableDirectory));
    for (int t = 0; t < RESIDENT_TABLE_COUNT; ++t) directory[t] = text_at + (t > RESIDENT_TEXT ? int32_t(area.size()) : 0);
    directory[RESIDENT_RESERVED] = 0;
    std::memcpy(&g_ResidentDataPack.directory, directory, sizeof directory);
    std::memcpy(g_ResidentDataPack.tables, area.data(), area.size());
    ResidentPack_Validate();
}

}  // namespace texttest
