// The generator of the script field tables refuses a data file it cannot
// turn into the tables the game reads, naming the file and line, and writes
// the checked-in tables unchanged in meaning (the field tests check those).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "command_fixture.h"
#include "scratch_dir.h"

namespace {

const char* const kHead = "core EnemyCombatant g_BattleEnemyFields\nnumber read write\n";

TEST(ScriptFieldGenerator, RefusesRowsItCannotTableNamingTheLine) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tools/gen_battle_fields.py", &tool));
    testenv::ScratchDir dir("vn-fields");
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"rows out of order", std::string(kHead) + "41 - rank\n40 - hpMirror\n", ":5: field 40 out of order"},
        {"a number past a byte", std::string(kHead) + "256 - hpMirror\n", ":4: field number '256' is not 0 to 255"},
        {"a reading rule on a write", std::string(kHead) + "44 - hpAlive:min0\n", ":4: :min0 is a reading"},
        {"a rule of the wrong column", std::string(kHead) + "80 @motionPhase -\n", ":4: @motionPhase is no read rule"},
        {"a bit range past the word", std::string(kHead) + "77 coreFlags:bits30-32 -\n", ":4: 'bits30-32' is not"},
        {"an unknown reading", std::string(kHead) + "43 atbCharge:s64 -\n", ":4: unknown reading 's64'"},
        {"a core and table that do not belong", "core Combatant g_BattleEnemyFields\nnumber read write\n",
         ":2: 'core TYPE TABLE' needed"},
        {"a missing cell", std::string(kHead) + "43 atbCharge\n", ":4: 2 cells, 3 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / "fields.txt", out = dir / "fields.cpp";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool runs.
        std::ofstream(in) << "# a comment line\n" << c.text;
        const testcmd::Outcome o =
            testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " + testcmd::Quote(in) + " " +
                         testcmd::Quote(out));
        EXPECT_NE(o.status, 0) << o.output;
        // The message must begin with the input's path; a failing exit status alone could come
        // from some other error.
        EXPECT_NE(o.output.find(in + c.message), std::string::npos) << o.output;
    }
}

}  // namespace
