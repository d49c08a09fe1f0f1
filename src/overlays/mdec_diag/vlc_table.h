// The decoder table's compact copy, generated at build time from the MPEG-1
// code tables (tools/gen_mdec_vlc_table.py describes its format).
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t g_MdecVlcTableSource[];
extern const size_t g_MdecVlcTableSourceSize;
