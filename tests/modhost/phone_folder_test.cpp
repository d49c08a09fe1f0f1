// The call folder on a real temporary folder: first start, an unedited old
// copy, an edited copy, entries that are not call files, files too large,
// and the copy surviving a process killed in the middle of an update.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "scratch_dir.h"
#include "vn_phone/vn_phone.h"
#include "vn_phone/vn_phone_testing.h"

namespace phone_folder {

const std::string kBuiltin = "# game calls\n[vn1/a]\ncaller = Mom\nthem: Hello.\n[vn1/b]\ncaller = Dad\nilka: Hi.\n";
const std::string kOlder = "# game calls\n[vn1/a]\ncaller = Mom\nthem: Old.\n";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string stamped(const std::string& text) {
  char line[256];
  vn_phone_copy_stamp(line, sizeof(line), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return line + text;
}

int state_of(const std::string& text) {
  return vn_phone_copy_state(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             reinterpret_cast<const uint8_t*>(kBuiltin.data()), kBuiltin.size());
}

class PhoneFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    vn_phone_service_clear_for_tests();
    ASSERT_TRUE(dir.ok());
  }
  void TearDown() override { vn_phone_service_clear_for_tests(); }
  int load() { return vn_phone_packs_load_folder(store.get(), folder.c_str(), kBuiltin.data(), kBuiltin.size()); }
  testenv::ScratchDir dir{"vn-phone"};
  std::string folder = dir / "vn_calls";
  std::unique_ptr<VnPhoneStore> store = std::make_unique<VnPhoneStore>();
};

TEST_F(PhoneFolder, MissingFolderIsWrittenOnce) {
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(slurp(folder + "/vn1.txt"), stamped(kBuiltin));
  EXPECT_EQ(vn_phone_calls_count(), 2);
  struct stat before;
  ASSERT_EQ(stat((folder + "/vn1.txt").c_str(), &before), 0);
  EXPECT_EQ(load(), 0);
  struct stat after;
  ASSERT_EQ(stat((folder + "/vn1.txt").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(vn_phone_calls_count(), 2);  // the reload replaced, not added
  EXPECT_FALSE(std::ifstream(folder + "/vn1.txt.new").good());
}

TEST_F(PhoneFolder, UneditedOldCopyIsUpdated) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  put(folder + "/vn1.txt", stamped(kOlder));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(slurp(folder + "/vn1.txt"), stamped(kBuiltin));
  EXPECT_EQ(vn_phone_calls_count(), 2);
}

TEST_F(PhoneFolder, EditedCopyIsKeptAndTheNewOneWrittenBeside) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string mine = stamped(kOlder) + "[vn1/mine]\ncaller = Me\nthem: Mine.\n";
  put(folder + "/vn1.txt", mine);
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(slurp(folder + "/vn1.txt"), mine);
  EXPECT_EQ(slurp(folder + "/vn1.txt.new"), stamped(kBuiltin));
  EXPECT_EQ(vn_phone_calls_count(), 2);  // the player's two calls; the .new file never loads
  EXPECT_NE(vn_phone_calls_api()->find("vn1/mine"), nullptr);
  struct stat before, after;
  ASSERT_EQ(stat((folder + "/vn1.txt.new").c_str(), &before), 0);
  EXPECT_EQ(load(), 0);
  ASSERT_EQ(stat((folder + "/vn1.txt.new").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(PhoneFolder, DeletedCopyLoadsTheBuiltInAndOtherFilesInByteOrder) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  put(folder + "/b.TXT", "[m/x]\ncaller = B\nthem: b\n");
  put(folder + "/a.txt", "[m/x]\ncaller = A\nthem: a\n");
  put(folder + "/.hidden.txt", "[m/h]\ncaller = H\nthem: h\n");
  put(folder + "/.txt", "[m/t]\ncaller = T\nthem: t\n");
  put(folder + "/notes.md", "[m/n]\ncaller = N\nthem: n\n");
  ASSERT_EQ(mkdir((folder + "/x.txt").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((folder + "/y.txt").c_str(), 0644), 0);
  put(folder + "/big.txt", std::string(600 * 1024, '#'));
  // The second [m/x] (in b.TXT) is refused, the built-in text comes first.
  EXPECT_EQ(load(), 3);
  EXPECT_FALSE(std::ifstream(folder + "/vn1.txt").good());
  EXPECT_EQ(vn_phone_calls_count(), 3);
  EXPECT_STREQ(vn_phone_call_at(0)->key, "vn1/a");
  EXPECT_STREQ(vn_phone_calls_api()->find("m/x")->caller, "A");
  EXPECT_EQ(vn_phone_calls_api()->find("m/h"), nullptr);
}

TEST_F(PhoneFolder, OtherModsCallsSurviveAReload) {
  static VnPhoneLine line[] = {{1, "hi"}};
  static VnPhoneCall theirs{"other/x", "O", 0, line, 1, 1, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, nullptr};
  ASSERT_EQ(vn_phone_calls_api()->add(&theirs), 0);
  load();
  load();
  EXPECT_EQ(vn_phone_calls_count(), 3);
  EXPECT_EQ(vn_phone_call_at(0), &theirs);
}

// A child updates an old unedited copy and is killed after each of the file
// calls the update makes; the copy is always whole: the old or the new one,
// and it never reads as changed by the player.
TEST_F(PhoneFolder, KilledUpdateLeavesAWholeCopy) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (useconds_t delay : {0u, 50u, 200u, 500u, 1000u, 3000u, 10000u}) {
    put(folder + "/vn1.txt", stamped(kOlder));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      vn_phone_packs_load_folder(store.get(), folder.c_str(), kBuiltin.data(), kBuiltin.size());
      _exit(0);
    }
    usleep(delay);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string copy = slurp(folder + "/vn1.txt");
    EXPECT_TRUE(copy == stamped(kOlder) || copy == stamped(kBuiltin)) << delay;
    int s = state_of(copy);
    EXPECT_TRUE(s == VN_COPY_UPDATE || s == VN_COPY_CURRENT) << delay;
  }
}

}  // namespace phone_folder
