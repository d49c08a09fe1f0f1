// Tests that start and stop the GL renderer keep every library loaded so far
// (the GL driver among them) loaded for good. Tear-down unloads the driver,
// and memory it still held would be reported as leaked from an unknown module
// that no suppression can name.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

namespace testenv {

inline void PinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace testenv
