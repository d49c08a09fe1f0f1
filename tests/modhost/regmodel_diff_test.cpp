// The content registry against an independent model: random registries
// (tests/modhost/reg_model.py writes them with what must come of them) are
// replayed through the real mod host, one host start per registry, and every
// declaration and submission result, every batch's verdict and reason and
// both published views must be what the model predicts.
//
// VN_LONG_RUNS sets how many registries (a thousand, or all ten thousand with
// "full"), REGMODEL_SEED which; REGMODEL_VERBOSE=1 keeps the host's log lines
// on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "game_double.h"
#include "host/vn_host.h"
#include "host/vn_registry.h"
#include "long_runs.h"
#include "scratch_dir.h"

namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// The full size of a long run. The test hands a tenth of it, 1000, to LongRunCases as the ordinary
// count.
constexpr int kRegistries = 10000;
constexpr int kSeed = 34;
// Later mismatches are still counted, but only the first three are reported in full.
constexpr int kMismatchesShown = 3;

// Unset and empty both give the fallback. Any other text goes through atoi, so a word without
// leading digits reads as 0.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// "~" is NULL; "=" starts a text with %XX escapes.
std::optional<std::string> Decode(const std::string& word) {
    if (word == "~") return std::nullopt;
    std::string out;
    // Starts at 1 to skip the "=", which is not checked. A lone "=" therefore gives an empty
    // string, which stays distinct from the missing value that "~" gives.
    for (size_t i = 1; i < word.size(); ++i) {
        // An escape needs both digits inside the word: in "=%41" the percent sign is at 1 and 1 +
        // 2 < 4, so 'A' is added and i moves on to the last digit. A percent sign too near the end
        // is kept as it is.
        if (word[i] == '%' && i + 2 < word.size()) {
            out += static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

// The reverse of Decode, used on what the registry answers. The output is compared with the
// model's lines as text, so the set of characters left bare must be the same on both sides.
std::string Encode(const char* s) {
    if (!s) return "~";
    std::string out = "=";
    // Read as unsigned because isalnum is undefined for negative values other than EOF, which
    // bytes above 127 would be where char is signed.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        const char c = static_cast<char>(*p);
        if (std::isalnum(*p) || std::strchr("./_:-", c)) {
            out += c;
        } else {
            // Room for the percent sign, two digits and the terminator. A space becomes "%20", so
            // an encoded key never splits into two words.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", *p);
            out += hex;
        }
    }
    return out;
}

// The byte pattern an op's data holds, so a lookup can tell whose copy it is.
uint8_t DataByte(int registry, int op, uint32_t j) {
    // Registry 2, op 3, byte 4 gives 262 + 51 + 28 + 1 = 342, stored as 86. At the same offset,
    // two ops of one registry share a byte only if their numbers differ by a multiple of 256, so a
    // copy taken from the wrong op shows at its first byte.
    return static_cast<uint8_t>(registry * 131 + op * 17 + static_cast<int>(j) * 7 + 1);
}

struct Ref {
    uint8_t domain;
    std::optional<std::string> key;
    uint32_t schema;
};

// One record for the three kinds of op; ParseOp fills only the group that belongs to the kind. The
// has_ flags keep a NULL pointer apart from a list or buffer that is present but empty.
struct Op {
    int mod = 0;
    std::string kind;
    // as
    std::optional<std::string> owner;
    // batch
    std::optional<std::string> name;
    int required = 0;
    bool has_needs = false;
    std::vector<std::string> needs;
    // submit
    std::optional<std::string> batch;
    bool has_entry = false;
    int domain = 0;
    std::optional<std::string> key;
    uint32_t size = 0;
    bool has_data = false;
    uint32_t schema = 0, slot = 0;
    // The count told to the registry. It is read separately from the refs listed below, so the two
    // can disagree and nothing here may assume nrefs == refs.size().
    int nrefs = 0;
    bool has_refs = false;
    std::vector<Ref> refs;
};

struct ModRow {
    std::string id, label;
    // all_on describes the whole registry, though every mod row carries it: the test reads it from
    // the first row only.
    bool on = true, all_on = true;
    int init = 0;
    std::vector<std::string> requires_ids;
};

struct Described {
    int number = -1;
    std::vector<ModRow> mods;
    std::vector<Op> ops;
    std::string expected;  // the lines the registry must answer, joined
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        // find gives npos for the last word. The clamp to the line's size makes the word end
        // there, and i then passes the size and ends the loop.
        const size_t end = std::min(line.find(' ', i), line.size());
        if (end > i) w.emplace_back(line, i, end - i);
        i = end + 1;
    }
    return w;
}

// Reads the words strictly by position. The op's own number in w[1] is not used: everywhere else
// an op is known by its place in Described::ops, so the lines must come in that order.
Op ParseOp(const std::vector<std::string>& w) {
    // op <k> <mod> <kind> ...
    Op op;
    op.mod = std::stoi(w[2]);
    op.kind = w[3];
    size_t i = 4;
    if (op.kind == "as") {
        op.owner = Decode(w[i]);
    } else if (op.kind == "batch") {
        op.name = Decode(w[i++]);
        op.required = std::stoi(w[i++]);
        // "~" in place of the count means a NULL needs list and is the last word read. A count of
        // 0 gives a list that is present but empty.
        if (w[i] != "~") {
            op.has_needs = true;
            const int n = std::stoi(w[i++]);
            for (int k = 0; k < n; ++k) op.needs.push_back(*Decode(w[i++]));
        }
    } else {
        op.batch = Decode(w[i++]);
        // Without "E" the entry is NULL and nothing after this word is read.
        op.has_entry = w[i++] == "E";
        if (op.has_entry) {
            op.domain = std::stoi(w[i++]);
            op.key = Decode(w[i++]);
            op.size = static_cast<uint32_t>(std::stoul(w[i++]));
            op.has_data = w[i++] == "d";
            op.schema = static_cast<uint32_t>(std::stoul(w[i++]));
            op.slot = static_cast<uint32_t>(std::stoul(w[i++]));
            op.nrefs = std::stoi(w[i++]);
            op.has_refs = w[i++] == "r";
            const int listed = std::stoi(w[i++]);
            for (int k = 0; k < listed; ++k) {
                Ref r;
                r.domain = static_cast<uint8_t>(std::stoi(w[i++]));
                r.key = Decode(w[i++]);
                r.schema = static_cast<uint32_t>(std::stoul(w[i++]));
                op.refs.push_back(std::move(r));
            }
        }
    }
    return op;
}

// One registry's block (its lines up to "end") parsed; the expected lines
// are kept as one text, as Observe's lines joined.
Described ParseBlock(const std::string& block) {
    Described cur;
    size_t at = 0;
    while (at < block.size()) {
        // The clamp lets a last line without a newline still be taken whole.
        const size_t eol = std::min(block.find('\n', at), block.size());
        const std::string line(block, at, eol - at);
        at = eol + 1;
        // Handled before the split into words, so the text after the seven characters of "expect "
        // is kept exactly, spaces included.
        if (line.rfind("expect ", 0) == 0) {
            cur.expected.append(line, 7, std::string::npos).append("\n");
            continue;
        }
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (w[0] == "registry") {
            cur.number = std::stoi(w[1]);
        } else if (w[0] == "mod") {
            ModRow m;
            // The row is id, label, on, init result, all_on, then any number of required ids. None
            // of the ids or the label may be "~", since the decoded value is dereferenced
            // unchecked.
            m.id = *Decode(w[1]);
            m.label = *Decode(w[2]);
            m.on = w[3] == "1";
            m.init = std::stoi(w[4]);
            m.all_on = w[5] == "1";
            for (size_t k = 6; k < w.size(); ++k) m.requires_ids.push_back(*Decode(w[k]));
            cur.mods.push_back(std::move(m));
        } else if (w[0] == "op") {
            cur.ops.push_back(ParseOp(w));
        }
    }
    return cur;
}

// The model's file cut into registry blocks (each ends with "end").
std::vector<std::string> SplitBlocks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> blocks;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\nend\n", at);
        // A last block without its "end" is dropped. A file cut short thus yields fewer blocks,
        // which the test's count check reports.
        if (end == std::string::npos) break;
        // The + 1 keeps the newline of the block's last line, and the + 5 below steps over
        // "\nend\n". In "a\nend\nb\nend\n" the first match is at 1, the block is "a\n" and the
        // next one starts at 6.
        blocks.emplace_back(text, at, end + 1 - at);
        at = end + 5;
    }
    return blocks;
}

// The pointer borrows the optional's text, so it is good only while that optional lives unchanged.
const char* Ptr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// One registry replayed: what each op returned, the batches declared (in
// the order the mods declared them) and the data buffers submitted.
class Replay {
public:
    // An op that never runs, because its mod's init was not called, keeps "-" as its result. Only
    // a reference to d is held, so it must outlive the replay.
    explicit Replay(const Described& d) : d_(d), results_(d.ops.size(), "-"), data_(d.ops.size()) {
        for (size_t k = 0; k < d.ops.size(); ++k) {
            const Op& op = d.ops[k];
            if (op.kind == "submit" && op.has_entry && op.has_data) {
                // At least one byte is allocated even for size 0, so an op that has data always
                // passes a real pointer. The buffers are not resized after this, which keeps their
                // addresses valid for the comparison in KeyLine.
                data_[k].resize(std::max<uint32_t>(op.size, 1));
                for (uint32_t j = 0; j < op.size; ++j) data_[k][j] = DataByte(d.number, static_cast<int>(k), j);
            }
        }
    }

    // Called from the mod's init while the host starts. It walks all ops in file order and
    // performs only this mod's, storing each result under the op's overall number.
    void RunMod(int mod) {
        const char* me = d_.mods[static_cast<size_t>(mod)].id.c_str();
        std::string owner = me;
        for (size_t k = 0; k < d_.ops.size(); ++k) {
            const Op& op = d_.ops[k];
            if (op.mod != mod) continue;
            if (op.kind == "as") {
                vn_reg_set_owner_for_test(Ptr(op.owner));
                // Mirrors the owner the registry is told to use, falling back to the mod's own id
                // on NULL, so that Observe can later ask for each batch under the owner that
                // declared it.
                owner = op.owner ? *op.owner : me;
                results_[k] = "0";
            } else if (op.kind == "batch") {
                std::vector<const char*> needs;
                for (const std::string& n : op.needs) needs.push_back(n.c_str());
                // The list ends with a null pointer. It is added even when there are no needs, so
                // an empty list and a NULL list reach the registry as different arguments.
                needs.push_back(nullptr);
                const VnRegResult r = vn_reg_batch(Ptr(op.name), op.required, op.has_needs ? needs.data() : nullptr);
                results_[k] = std::to_string(r);
                // Only batches answered with VN_REG_OK are asked about later. Reading *op.name
                // relies on a NULL name never getting that answer.
                if (r == VN_REG_OK) declared_.emplace_back(owner, *op.name);
            } else {
                std::vector<VnRegRef> refs;
                for (const Ref& r : op.refs) refs.push_back(VnRegRef{r.domain, Ptr(r.key), r.schema});
                VnRegEntry e{};
                e.domain = static_cast<uint8_t>(op.domain);
                e.key = Ptr(op.key);
                e.data = op.has_data ? data_[k].data() : nullptr;
                e.size = op.size;
                // data() of an empty vector may be null, which would turn an empty list into a
                // missing one. The address of kNoRef stands in to keep the two cases apart.
                e.refs = op.has_refs ? (refs.empty() ? &kNoRef : refs.data()) : nullptr;
                e.nrefs = static_cast<uint8_t>(op.nrefs);
                e.schema = op.schema;
                e.unique_slot = op.slot;
                const VnRegResult r = vn_reg_submit(Ptr(op.batch), op.has_entry ? &e : nullptr);
                results_[k] = std::to_string(r);
            }
        }
        // Clears the override, so that an owner set by this mod's last "as" does not carry over
        // into the next mod's init.
        vn_reg_set_owner_for_test(nullptr);
    }

    // The lines the model writes, as the registry answers them.
    std::vector<std::string> Observe() const {
        // Must run after the host start and before vn_registry_reset, since all answers come from
        // the live registry. The order of the lines matters: the test compares them as one text.
        std::vector<std::string> lines;
        std::string r = "r";
        for (const std::string& res : results_) r += " " + res;
        lines.push_back(std::move(r));
        for (const auto& [owner, name] : declared_) {
            char why[VN_REG_WHY_SIZE];
            // Filling the buffer with a non-zero byte makes a missing terminator detectable.
            // Without the check below, Encode would read past the end of the array.
            std::memset(why, 'Z', sizeof why);
            const VnRegResult r = vn_reg_batch_result(owner.c_str(), name.c_str(), why, sizeof why);
            const bool terminated = std::memchr(why, '\0', sizeof why) != nullptr;
            lines.push_back("b " + Encode(owner.c_str()) + " " + Encode(name.c_str()) + " " + std::to_string(r) + " " +
                            (terminated ? Encode(why) : std::string("UNTERMINATED")));
        }
        lines.push_back(std::string("avail ") + (vn_reg_access() == VN_REG_OK ? "1" : "0"));
        for (int d = 0; d < VN_REG_DOMAINS; ++d) ObserveDomain(d, &lines);
        return lines;
    }

private:
    void ObserveDomain(int d, std::vector<std::string>* lines) const {
        const int count = vn_reg_count(d);
        lines->push_back("n " + std::to_string(d) + " " + std::to_string(count));
        for (int i = 0; i < count; ++i) lines->push_back("c " + std::to_string(d) + " " + std::to_string(i) + " " + Encode(vn_reg_key(d, i)));
        // The index just past the last entry must give null. The extra line appears only if it
        // does not.
        if (vn_reg_key(d, count) != nullptr) lines->push_back("c " + std::to_string(d) + " past the end");
        std::set<std::string> accepted;
        // Read until null instead of up to count, so a sorted view that is longer or shorter than
        // the other one shows up as a difference.
        for (int i = 0;; ++i) {
            const char* key = vn_reg_key_sorted(d, i);
            if (!key) break;
            accepted.insert(key);
            lines->push_back(KeyLine(d, key));
        }
        // Keys that were submitted to this domain but not accepted. The set lists each one once,
        // however often it was tried, and in sorted order.
        std::set<std::string> others;
        for (const Op& op : d_.ops)
            if (op.kind == "submit" && op.has_entry && op.domain == d && op.key && !accepted.count(*op.key))
                others.insert(*op.key);
        for (const std::string& key : others) {
            const bool found = vn_reg_find(d, key.c_str(), nullptr, nullptr) != nullptr;
            lines->push_back("x " + std::to_string(d) + " " + Encode(key.c_str()) + (found ? " FOUND" : ""));
        }
    }

    // "k <domain> <key> <owner> <size> <schema> <op>" for an accepted key,
    // with what is wrong with its lookups appended.
    std::string KeyLine(int d, const char* key) const {
        uint32_t size = 0;
        const char* owner = nullptr;
        const void* data = vn_reg_find(d, key, &size, &owner);
        int staged = -1, matches = 0;
        // The same key may have been submitted several times. The accepted one is the submission
        // that was answered VN_REG_PENDING, and exactly one such op must exist for the owner of
        // the data to be known.
        for (size_t k = 0; k < d_.ops.size(); ++k) {
            const Op& op = d_.ops[k];
            if (op.kind == "submit" && op.has_entry && op.domain == d && op.key && *op.key == key &&
                results_[k] == std::to_string(VN_REG_PENDING)) {
                staged = static_cast<int>(k);
                ++matches;
            }
        }
        std::string line = "k " + std::to_string(d) + " " + Encode(key) + " " + Encode(owner) + " " +
                           std::to_string(size) + " ";
        if (matches != 1) return line + "staged " + std::to_string(matches) + " times";
        const Op& op = d_.ops[static_cast<size_t>(staged)];
        line += std::to_string(op.schema) + " " + std::to_string(staged);
        if (!data) return line + " NOT-FOUND";
        // The registry must answer with its own copy, not with the buffer the mod passed in.
        if (op.has_data && data == data_[static_cast<size_t>(staged)].data()) line += " CALLERS-POINTER";
        // Every byte is checked against the pattern of the one pending op, so data from another
        // submission is noticed. For an entry of size 0 there are no bytes to compare, and the
        // lookup must lead to the key's own text instead.
        if (size > 0) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (uint32_t j = 0; j < size; ++j)
                if (bytes[j] != DataByte(d_.number, staged, j)) return line + " WRONG-DATA";
        } else if (std::strcmp(static_cast<const char*>(data), key) != 0) {
            line += " NOT-THE-KEY";
        }
        // A typed lookup must succeed exactly when the schema is not 0. The two lookups after it
        // change one argument each, schema or size, and must both miss.
        const bool typed = vn_reg_find_typed(d, key, op.schema, size) != nullptr;
        if (typed != (op.schema != 0)) line += " TYPED";
        if (vn_reg_find_typed(d, key, op.schema + 1, size) != nullptr) line += " TYPED-OTHER-SCHEMA";
        if (vn_reg_find_typed(d, key, op.schema, size + 1) != nullptr) line += " TYPED-OTHER-SIZE";
        return line;
    }

    static constexpr VnRegRef kNoRef{0, nullptr, 0};
    const Described& d_;
    std::vector<std::string> results_;
    std::vector<std::vector<uint8_t>> data_;
    std::vector<std::pair<std::string, std::string>> declared_;
};

// The model's registries and predictions, made once per process.
const std::vector<std::string>& Registries(int seed, int count, std::string* error) {
    // Callers get a reference to this one vector, so a later call with another seed or count
    // replaces what an earlier caller still refers to.
    static std::vector<std::string> cached;
    static int cached_seed = -1, cached_count = -1;
    if (cached_seed == seed && cached_count == count) return cached;
    cached.clear();
    std::string model;
    const ::testing::AssertionResult found = testcmd::SourceTool("tests/modhost/reg_model.py", &model);
    if (!found) {
        *error = found.message();
        return cached;
    }
    testenv::ScratchDir dir("regmodel");
    const std::string out = dir / "registries.txt";
    const testcmd::Outcome run = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " --seed " +
                                              std::to_string(seed) + " --count " + std::to_string(count) +
                                              " --out " + testcmd::Quote(out));
    const ::testing::AssertionResult ok = testcmd::Succeeded(run);
    if (!ok) {
        *error = ok.message();
        return cached;
    }
    // The blocks are copied into memory here, because the scratch folder with the model's file
    // lasts only for this call.
    cached = SplitBlocks(out);
    cached_seed = seed;
    cached_count = count;
    return cached;
}

// Standard error to /dev/null while it lives: every refused batch is logged
// there, thousands of lines per run.
class QuietStderr {
public:
    QuietStderr() {
        if (EnvInt("REGMODEL_VERBOSE", 0)) return;
        // Text already buffered must go out before descriptor 2 is redirected, or it would be lost
        // to /dev/null. The destructor flushes for the opposite reason, to keep silenced text from
        // appearing after the switch back.
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, 2);
        // Descriptor 2 now holds /dev/null open by itself, so the extra one can go.
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        // A negative value means nothing was redirected, either because logging was asked for or
        // because dup failed.
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// Unlike Words this keeps empty items: "a\n\nb\n" gives "a", "" and "b", and the final newline
// adds no further line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        lines.emplace_back(text, at, eol - at);
        at = eol + 1;
    }
    return lines;
}

std::string Report(const std::string& block, const Described& d, const std::string& seen_text) {
    const std::vector<std::string> expected = Lines(d.expected), seen = Lines(seen_text);
    std::ostringstream out;
    out << "registry " << d.number << " differs from the model\n";
    size_t i = 0;
    while (i < expected.size() && i < seen.size() && expected[i] == seen[i]) ++i;
    out << "first difference at line " << i << ":\n  model:    " << (i < expected.size() ? expected[i] : "(end)")
        << "\n  registry: " << (i < seen.size() ? seen[i] : "(end)") << "\n";
    out << "all differing lines (model / registry):\n";
    // set_difference needs sorted input. Copies are sorted so that the first difference above is
    // still found in the original order.
    std::vector<std::string> a = expected, b = seen;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> only_a, only_b;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    for (const auto& l : only_a) out << "  - " << l << "\n";
    for (const auto& l : only_b) out << "  + " << l << "\n";
    out << "the registry as described:\n";
    for (const auto& l : Lines(block))
        if (l.rfind("expect ", 0) != 0) out << "  " << l << "\n";
    return out.str();
}

TEST(RegModelDiff, RandomRegistriesSealAsTheModelPredicts) {
    const int seed = EnvInt("REGMODEL_SEED", kSeed);
    const int count = vntest::LongRunCases(kRegistries / 10, kRegistries);
    std::string error;
    const std::vector<std::string>& all = Registries(seed, count, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(static_cast<int>(all.size()), count) << "the model wrote fewer registries than asked";

    testenv::ScratchDir dir("regmodel");
    ASSERT_TRUE(dir.ok());
    const std::string prefs = dir / "options.toml";
    int mismatches = 0;
    for (const std::string& block : all) {
        // Declared before the replay, which refers to it until the end of this round.
        const Described d = ParseBlock(block);
        Replay replay(d);
        std::vector<TestMod> mods;
        Toggles toggles = Toggles().AllMods(d.mods.empty() || d.mods[0].all_on);
        for (size_t i = 0; i < d.mods.size(); ++i) {
            const ModRow& row = d.mods[i];
            TestMod m = MakeMod(row.id, row.label, row.requires_ids, row.init);
            // The index is captured by value and the replay by reference. The replay lives through
            // the whole round, so it is still there when vn_host_init calls the inits.
            m.in_init = [&replay, i] { replay.RunMod(static_cast<int>(i)); };
            mods.push_back(std::move(m));
            if (!row.on) toggles.Mod(row.label, false);
        }
        TestModTable table(std::move(mods));
        gamedouble::ResetHost(&table, toggles, dir.path());
        {
            // The braces end the silence right after the host start, so standard error works again
            // for everything that follows.
            QuietStderr quiet;
            VnHookInit init{0, prefs.c_str()};
            vn_host_init(&init);
        }
        // Taken as copies before the reset below, which gives up the registry's own storage.
        std::vector<std::string> lines = replay.Observe();
        // A reset must give back everything the registry held.
        vn_registry_reset();
        // Compared like any other line, so the model's expected text must end with the same count.
        lines.push_back("heap after reset " + std::to_string(vn_reg_heap_bytes_for_test()));
        std::string seen;
        for (const std::string& l : lines) seen.append(l).append("\n");
        if (seen != d.expected) {
            if (++mismatches <= kMismatchesShown) ADD_FAILURE() << Report(block, d, seen);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << count << " registries (seed " << seed << ")";
}

}  // namespace
