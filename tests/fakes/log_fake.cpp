#include "log_fake.h"

#include <string>

namespace {

void RecordLine(int level, const char* message) {
    fakes::Record((std::string(1, "DIWE"[level]) + " " + message).c_str());
}

// Linked as an object, so this runs in every binary that names the group.
const bool s_installed = (Lumo_LogSetObserverForTest(RecordLine), true);

}  // namespace
