// Loads the resident pack from a disc image the way a game run does (mount,
// game state, resident data) and prints every pack accessor's answer to a
// fixed list of queries as one JSON object, for a check against the tables
// the disc was written from.
//
//   resident_driver IMAGE
//
// Exit status 0 when the pack was loaded, 1 otherwise (with a line on stderr).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asset/resident.h"
#include "battle/battle.h"
#include "boot/field/boot.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "draw/resident_pack.h"

namespace {

// Every helper below appends to this one buffer, so the order of calls in main is the order of
// keys in the object. It is printed once at the very end, so a run that fails while loading leaves
// standard output empty.
std::string out;

void Bytes(const uint8_t* p, size_t n) {
    out += '[';
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(p[i]);
    out += ']';
}

// A game text up to its end mark, or null.
void Text(const uint8_t* t) {
    if (!t) {
        out += "null";
        return;
    }
    // The end mark is neither counted nor printed, so a text holding only 0xFF becomes [], which
    // stays distinct from null. The scan has no other bound and relies on the text having its
    // mark.
    size_t n = 0;
    while (t[n] != 0xFF) ++n;
    Bytes(t, n);
}

// A zero-ended name, or null.
void Name(const uint8_t* t) {
    if (!t) {
        out += "null";
        return;
    }
    size_t n = 0;
    while (t[n] != 0) ++n;
    Bytes(t, n);
}

// Null is tested before n is used, so a refused table prints null whatever count is passed with
// it.
void Ints(const int32_t* p, int n) {
    if (!p) {
        out += "null";
        return;
    }
    out += '[';
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(p[i]);
    out += ']';
}

// "key":[f(first), ..., f(last)]
template <typename F>
void Range(const char* key, int first, int last, F f) {
    // The first index is written beside the answers, so answers[k] belongs to index first + k: for
    // a range from -1, answers[0] is index -1 and answers[1] is index 0.
    out += std::string("\"") + key + "\":{\"first\":" + std::to_string(first) + ",\"answers\":[";
    for (int i = first; i <= last; ++i) {
        if (i != first) out += ',';
        // f must append exactly one JSON value, null included, or the later answers shift to wrong
        // indices.
        f(i);
    }
    // The trailing comma means another key must follow the last Range call; "levelExp" does, and
    // the keys after it bring their own leading comma.
    out += "]},";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    // The final 0 keeps a value the caller has already set.
    setenv("LUMO_HEADLESS", "1", 0);
    static VnDisc disc;
    if (!vn_disc_open(&disc, argv[1])) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], disc.error);
        return 1;
    }
    // The reader is bound to this disc object before anything is loaded through it, and the disc
    // is closed only after the answers are printed.
    CdRom_BindImage(&disc, nullptr);
    if (Asset_OpenVnImage() != 0) {
        std::fprintf(stderr, "no game image on %s\n", argv[1]);
        return 1;
    }
    Boot_InitGameState();
    const int loaded = Scene_LoadSceneData();
    if (loaded != 0) {
        std::fprintf(stderr, "Scene startup failed: %d\n", loaded);
        return 1;
    }

    out += "{\"valid\":[";
    for (int t = 0; t < RESIDENT_TABLE_COUNT; ++t) out += (t ? "," : "") + std::to_string(ResidentPack_TableValid(t));
    out += "],";
    using Lookup = const uint8_t* (*)(int32_t);
    const struct {
        const char* key;
        Lookup lookup;
    } tables[] = {{"text0", Text_LookupTable0},
                  {"text4", Text_LookupTable4},
                  {"text8", Text_LookupTable8},
                  {"text12", Text_LookupTableC},
                  {"text16", Text_LookupTable10}};
    for (const auto& t : tables) Range(t.key, -1, 300, [&](int i) { Text(t.lookup(i)); });
    Range("editable4", -1, 45, [](int i) { Text(Text_LookupEditableName(4, i)); });
    Range("editable8", -1, 260, [](int i) { Text(Text_LookupEditableName(8, i)); });
    Range("editable12", 0, 3, [](int i) { Text(Text_LookupEditableName(12, i)); });
    Range("locationText", -2, 452, [](int m) { Text(Text_LookupMapLocationText(m)); });
    Range("locationName", -2, 452, [](int m) { Name(Text_GetMapLocationName(m)); });
    Range("glyphs", -1, 100, [](int i) {
        const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(i);
        if (g) {
            Bytes(reinterpret_cast<const uint8_t*>(g), sizeof *g);
        } else {
            out += "null";
        }
    });
    Range("glyphMetrics", -1, 230, [](int i) { out += std::to_string(Draw_LookupGlyphMetrics(i)); });
    Range("items", -1, 256, [](int i) {
        const ItemDataRecord* r = Item_LookupBaseData(i);
        if (r) {
            Bytes(reinterpret_cast<const uint8_t*>(r), sizeof *r);
        } else {
            out += "null";
        }
    });
    Range("statGrowth", -1, 7, [](int c) { Ints(Ilka_GetStatGrowthTable(c), kStatGrowthThresholds); });
    Range("levelStats", -3, 120, [](int n) {
        const IlkaLevelStats* s = Ilka_LookupLevelStats(n);
        if (!s) {
            out += "null";
            return;
        }
        // The fields have different widths, so they are widened to int32_t here. A reader knows
        // them only by position, and the 10 passed to Ints must match the list.
        const int32_t v[] = {s->hp,           s->offense,       s->defense,      s->battleStat22,
                             s->inventoryCapacity, s->battleMaxAtk, s->battleAtbRate, s->battleAtbStep,
                             s->statusStep3C, s->statusStep3E};
        Ints(v, 10);
    });
    out += "\"levelExp\":";
    Ints(Ilka_GetLevelExpTable(), Ilka_GetLevelExpCount());
    out += ",\"spells\":";
    const VorlaneSpellEntry* spells = Ilka_GetVorlaneSpellUnlockTable();
    int32_t spell_words[2 * kVorlaneSpellCount];
    // Without a table the loop does not run and spell_words stays unset; the call below then
    // passes null instead of the array. Otherwise spell s fills words 2s (unlock key) and 2s + 1
    // (cost).
    for (int s = 0; spells && s < kVorlaneSpellCount; ++s) {
        spell_words[2 * s] = spells[s].unlockKey;
        spell_words[2 * s + 1] = spells[s].cost;
    }
    Ints(spells ? spell_words : nullptr, 2 * kVorlaneSpellCount);
    out += ",\"saveIcon\":";
    const uint8_t* icon = Text_GetSaveIconData();
    if (icon) {
        Bytes(icon, 192);
    } else {
        out += "null";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    vn_disc_close(&disc);
    return 0;
}
