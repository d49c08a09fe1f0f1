// The model fixtures the host's model tests share: room blobs written once
// a run by tests/modhost/model_fixtures.py (through tools/mkdisc/roomblob.py)
// into a scratch folder, with what roomblob.py reads back from each.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "host/vn_model.h"
#include "model_json.h"
#include "scratch_dir.h"

namespace modelfixture {

using modeljson::Json;
using testenv::ScratchDir;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixtures, written once for the whole suite.
struct Fixtures {
    ScratchDir dir{"vn-model"};
    Json expect;
    bool ok = false;
    std::string why;
};
inline void Write(Fixtures* fx) {
    std::string tool;
    if (!testcmd::SourceTool("tests/modhost/model_fixtures.py", &tool)) {
        fx->why = "tests/modhost/model_fixtures.py is missing";
        return;
    }
    const testcmd::Outcome o =
        testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool) + " " + testcmd::Quote(fx->dir.path()));
    if (!o.ok()) {
        fx->why = o.output;
        return;
    }
    fx->ok = modeljson::JsonReader(o.output).Read(&fx->expect);
    if (!fx->ok) fx->why = "unreadable output: " + o.output;
}
inline Fixtures& Shared() {
    static Fixtures f;
    static const bool written = (Write(&f), true);
    (void)written;
    return f;
}

// A case's blobs, owned here.
struct CaseBlobs {
    std::vector<uint8_t> scratch, texture, data;
    VnRoomBlobs blobs{};
    explicit CaseBlobs(const std::string& name) {
        const ScratchDir& d = Shared().dir;
        scratch = ReadFile(d / (name + "/scratch.bin"));
        texture = ReadFile(d / (name + "/texture.bin"));
        data = ReadFile(d / (name + "/data.bin"));
        blobs = {scratch.data(), texture.data(), data.data(), static_cast<uint32_t>(scratch.size()),
                 static_cast<uint32_t>(texture.size()), static_cast<uint32_t>(data.size())};
    }
};

// Decodes a case as the fixture says (slot or player); the model is freed by
// the holder.
struct Decoded {
    VnModel model{};
    int ok = 0;
    explicit Decoded(const std::string& name) {
        CaseBlobs b(name);
        const Json& e = Shared().expect[name];
        ok = e["player"].number ? vn_model_decode_player(&b.blobs, &model)
                                : vn_model_decode(&b.blobs, static_cast<int>(e["slot"].number), &model);
    }
    ~Decoded() { vn_model_free(&model); }
};

}  // namespace modelfixture
