// Least bodies of the CHD reader until it is written: every CHD is refused.
#include "cdrom/chd.h"
#include "lumo/standin.h"

LUMO_STANDIN chd_error chd_open_file(FILE*, int, chd_file*, chd_file** chd) {
    if (chd) *chd = nullptr;
    return CHDERR_INVALID_FILE;
}
LUMO_STANDIN void chd_close(chd_file*) {}
LUMO_STANDIN const chd_header* chd_get_header(const chd_file*) { return nullptr; }
LUMO_STANDIN chd_error chd_read(chd_file*, uint32_t, void*) { return CHDERR_INVALID_FILE; }
LUMO_STANDIN chd_error chd_get_metadata(chd_file*, uint32_t, uint32_t, void*, uint32_t, uint32_t*, uint32_t*,
                                        uint8_t*) {
    return CHDERR_INVALID_FILE;
}
