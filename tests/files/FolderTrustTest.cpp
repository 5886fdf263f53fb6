/*
 * Checks which folders FolderTrustProblem takes, by making real folders under a fresh temporary
 * root and giving them modes or an owner. The function answers with an empty string for a folder
 * it takes and with one line of text for one it refuses, so the tests compare with "" or look for
 * parts of that line. The fixture makes the root before a test and removes it with its content
 * afterwards.
 */
#include "files/FolderTrust.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace orvake {
namespace {

namespace fs = std::filesystem;

class FolderTrustTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable buffer and not a literal.
    std::string pattern = (fs::temp_directory_path() / "orvake-trust-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// The station folder and the folder above it, each by mode (and owner):
// only what nobody else can write or swap is taken.
TEST_F(FolderTrustTest, OnlyAFolderNobodyElseCanWriteOrSwapIsTaken) {
  const struct {
    const char* what;
    mode_t above;
    mode_t folder;
    const char* problem;  // a part of the line, or nullptr when taken
  } cases[] = {
      {"private", 0700, 0700, nullptr},
      {"readable by all", 0755, 0755, nullptr},
      {"in a shared folder with the sticky bit (as /tmp)", 01777, 0755, nullptr},
      {"writable by all", 0755, 0777, "others may write in the folder (mode 0777)"},
      {"writable by all, sticky", 0755, 01777, "others may write in the folder (mode 1777)"},
      {"writable by its group", 0755, 0775, "others may write in the folder (mode 0775)"},
      {"in a folder all may write", 0777, 0755, "could put another folder in its place"},
  };
  const fs::path above = root_ / "above";
  const fs::path folder = above / "station";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder);
    ::chmod(folder.c_str(), c.folder);
    ::chmod(above.c_str(), c.above);
    const std::string problem = FolderTrustProblem(folder.string());
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_TRUE(problem.starts_with(folder.string() + ": ")) << problem;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("refused"), std::string::npos) << problem;
      EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
  }
  // A folder that does not exist is no problem of trust; StationFolder::Problem has its own line
  // for a missing one.
  EXPECT_EQ(FolderTrustProblem((root_ / "none").string()), "");
}

TEST_F(FolderTrustTest, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give the folder to another user (chown)";
  }
  const fs::path folder = root_ / "station";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  // The id is given as a number, so no account 4002 has to exist on the machine.
  ASSERT_EQ(::chown(folder.c_str(), 4002, 4002), 0);
  EXPECT_NE(FolderTrustProblem(folder.string()).find("belongs to user 4002"), std::string::npos);
}

}  // namespace
}  // namespace orvake
