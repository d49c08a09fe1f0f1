// The localise rule on the real host started on a test language mod that
// publishes an "interface_text" service: when a translation is taken, and the
// format guard that keeps a pack's text from being a printf format that reads
// arguments the caller did not pass.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game_double.h"
#include "host/ui/vn_ui_raster.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_l10n.h"
#include "host/vn_registry.h"
#include "host/vn_services.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_api.h"

namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// The test pack: English text to its translation.
std::map<std::string, std::string> g_pack;

const char* Localize(const char* english) {
    const auto found = g_pack.find(english);
    return found == g_pack.end() ? nullptr : found->second.c_str();
}

const VnInterfaceTextApi kWithLocalize = {Localize, nullptr, nullptr};
const VnInterfaceTextApi kWithoutLocalize = {nullptr, nullptr, nullptr};

class L10nTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_pack.clear();
        vn_hooks_reset();
    }
    void TearDown() override {
        vn_reg_readonly_end();
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        g_pack.clear();
    }
    // Starts the host on a language mod publishing `api` (none for NULL).
    void Start(const VnInterfaceTextApi* api) {
        TestMod lang = MakeMod("vn_lang", "Language packs");
        lang.in_init = [api] {
            if (api != nullptr) {
                ASSERT_EQ(vn_service_publish(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION, api, "vn_lang"), 0);
            }
        };
        table_ = std::make_unique<TestModTable>(std::vector<TestMod>{std::move(lang)});
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }

    testenv::ScratchDir dir_{"vn-l10n"};
    std::unique_ptr<TestModTable> table_;
};

struct GuardCase {
    const char* source;
    const char* translation;
    bool taken;
};

TEST_F(L10nTest, ATranslationIsTakenOnlyWithTheSourcesConversions) {
    Start(&kWithLocalize);
    const GuardCase cases[] = {
        {"Plain", "Simple", true},
        {"%d items", "%d objets", true},
        {"%d items", "%s objets", false},
        {"Name: %s", "Nom : %s", true},
        {"%d of %d", "%d sur %d", true},
        {"%d of %d", "%d sur", false},
        {"%d", "%d %d", false},
        {"100%%", "100 %%", true},
        {"Speed %d%%", "%d%% de vitesse", true},
        {"%5.2f km", "%5.2f km", true},
        {"%5.2f km", "%5.3f km", false},
        {"%-08.*ld", "[%-08.*ld]", true},
        // A '%' that begins no conversion in the English source is passed over.
        {"%q %d", "%d", true},
        // A pack's text is taken only when every '%' in it is "%%" or a whole
        // conversion: printf is not asked to read a stray one.
        {"Done", "Fini %q", false},
        {"Done", "Fini %!", false},
        {"Done", "Fini %", false},
        {"%d", "%d %", false},
        {"%d", "%d %5", false},
        {"%s", "%s %q", false},
        // %n writes through an argument: never from a pack, and not even
        // when the English text has it too.
        {"Count", "%n", false},
        {"%n", "%n", false},
        {"%d%n", "%d%n", false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.source << "\" -> \"" << c.translation << "\"");
        g_pack[c.source] = c.translation;
        const char* shown = vn_l10n_ui(c.source);
        if (c.taken) {
            EXPECT_EQ(shown, g_pack[c.source].c_str());
        } else {
            EXPECT_EQ(shown, c.source);
        }
    }
}

TEST_F(L10nTest, TheSourceStandsWhenThereIsNoTranslation) {
    Start(&kWithLocalize);
    const char* english = "Untranslated";
    EXPECT_EQ(vn_l10n_ui(english), english);
    EXPECT_EQ(vn_l10n_ui(nullptr), nullptr);
}

TEST_F(L10nTest, TheSourceStandsWithoutTheServiceOrItsOperation) {
    g_pack["Yes"] = "Oui";
    const char* english = "Yes";
    for (const VnInterfaceTextApi* api : {static_cast<const VnInterfaceTextApi*>(nullptr), &kWithoutLocalize}) {
        Start(api);
        EXPECT_EQ(vn_l10n_ui(english), english);
        TearDown();
        g_pack["Yes"] = "Oui";
    }
}

TEST_F(L10nTest, OverlayTextIsMeasuredAndDrawnTranslated) {
    Start(&kWithLocalize);
    ASSERT_EQ(vn_ui_font_ready(), 1);
    const float english_width = vn_ui_text_width("Mods", 20);
    g_pack["Mods"] = "Modifications";
    const float width = vn_ui_text_width("Mods", 20);
    EXPECT_EQ(width, vn_ui_text_width("Modifications", 20));
    EXPECT_GT(width, english_width);

    VnSurface a{nullptr, 0, 0}, b{nullptr, 0, 0};
    ASSERT_EQ(vn_ui_surface_begin(&a, 200, 40), 1);
    ASSERT_EQ(vn_ui_surface_begin(&b, 200, 40), 1);
    vn_ui_draw_text(&a, 100, 30, 20, "Mods", vn_ui_text, VN_ALIGN_CENTRE);
    vn_ui_draw_text(&b, 100, 30, 20, "Modifications", vn_ui_text, VN_ALIGN_CENTRE);
    EXPECT_EQ(std::vector<uint8_t>(a.pixels, a.pixels + 200 * 41 * 4), std::vector<uint8_t>(b.pixels, b.pixels + 200 * 41 * 4));
    // A translation the guard refuses leaves the English text.
    const float refused_width = vn_ui_text_width("%d mods", 20);
    g_pack["%d mods"] = "%s modifications";
    EXPECT_EQ(vn_ui_text_width("%d mods", 20), refused_width);
    EXPECT_EQ(vn_l10n_ui("%d mods"), std::string("%d mods"));
    vn_ui_surface_free(&a);
    vn_ui_surface_free(&b);
}

}  // namespace
