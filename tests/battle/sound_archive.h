// The sound archive the battle and effect tests play their sounds from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace battletest {

// A sound archive of `bytes` bytes with `count` effects whose ids run from
// `first_id`, each effect block holding its own id so that what played can be
// told from the record.
inline void BuildSoundArchive(std::vector<uint8_t>& archive, size_t bytes, int first_id, int count) {
    archive.assign(bytes, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&archive[at], &v, 4); };
    put(4, 64);
    uint32_t list = 128, body = 128 + 12 * count;
    put(64 + 44, uint32_t(count) << 22 | list);
    for (int i = 0; i < count; ++i) {
        put(list, 8);
        put(list + 4, body);
        put(list + 8, uint32_t(first_id + i) << 16);
        list += 12;
        const uint16_t id = uint16_t(first_id + i);
        std::memcpy(&archive[body], &id, 2);
        put(body + 4, 0xFFFFFFFFu);
        body += 16;
    }
}

}  // namespace battletest
