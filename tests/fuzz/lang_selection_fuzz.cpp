// The language selection file ("vn_lang_selection.dat") as the language mod
// reads it at start: the input is the file's bytes, read back through the mod
// host's file calls, then looked up among three packs and, once read, saved
// again beside it.
//
// What must hold: a read takes exactly 52 bytes starting "PLS1" with both
// names ended within their fields, and gives those fields as they are;
// anything else fails with the selection all zero. A pack is found only by
// both of its names, and a read selection saves to the very same 52 bytes,
// which read back to the same selection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "host/vn_files.h"
#include "vn_lang/vn_lang_selection.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-lang-selection");
    return dir;
}

// Nothing here needs to survive a power cut: the file calls commit nothing
// to disk, which keeps the fuzzer off the disk's flush.
int NoSync(int) { return 0; }

bool Ended(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// The three packs a selection is looked up among.
VnLangPack MakePack(const char* lang, const char* name) {
    VnLangPack p{};
    std::strncpy(p.lang, lang, sizeof p.lang - 1);
    std::strncpy(p.name, name, sizeof p.name - 1);
    return p;
}

const VnLangPack kPacks[] = {MakePack("de", "Deutsch"), MakePack("fr", "Francais"), MakePack("de", "Schweiz")};
constexpr int kPackCount = int(sizeof kPacks / sizeof kPacks[0]);

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(Scratch().ok());
    static VnFileOps ops{};
    ops.fsync = NoSync;
    vn_files_set_ops_for_test(&ops);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Scratch() / VN_LANG_SELECTION_FILE;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        Require(out.flush().good());
    }
    VnLangSelection id;
    std::memset(&id, 0xA5, sizeof id);
    const int rc = vn_lang_selection_load(path.c_str(), &id);
    const bool sound = size == size_t(VN_LANG_SELECTION_SIZE) && std::memcmp(data, "PLS1", 4) == 0 &&
                       Ended(reinterpret_cast<const char*>(data + 4), sizeof id.lang) &&
                       Ended(reinterpret_cast<const char*>(data + 20), sizeof id.name);
    Require(rc == (sound ? 0 : -1));
    if (rc != 0) {
        const VnLangSelection zero{};
        Require(std::memcmp(&id, &zero, sizeof id) == 0);
        Require(vn_lang_selection_find(&id, kPacks, kPackCount) == 0);
        return 0;
    }
    Require(std::memcmp(id.lang, data + 4, sizeof id.lang) == 0 && std::memcmp(id.name, data + 20, sizeof id.name) == 0);

    // Found only by both names, the first such pack.
    const int found = vn_lang_selection_find(&id, kPacks, kPackCount);
    int want = 0;
    for (int i = 0; i < kPackCount && want == 0; ++i)
        if (id.lang[0] && std::strcmp(kPacks[i].lang, id.lang) == 0 && std::strcmp(kPacks[i].name, id.name) == 0)
            want = i + 1;
    Require(found == want);

    // Saved again, it is the same file.
    const std::string again = Scratch() / "again.dat";
    Require(vn_lang_selection_save(again.c_str(), &id) == 0);
    const std::vector<uint8_t> written = ReadWhole(again);
    Require(written.size() == size && std::equal(written.begin(), written.end(), data));
    VnLangSelection back;
    Require(vn_lang_selection_load(again.c_str(), &back) == 0 && std::memcmp(&back, &id, sizeof id) == 0);
    return 0;
}
