#include "files/StationFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvake {
namespace {

namespace fs = std::filesystem;

// How the folder names the files in it: messages and file names show them as
// the observer gave the folder, and bare in the current folder.
TEST(StationFolder, NamesItsFilesAsTheFolderWasGiven) {
  const fs::path here = fs::current_path();
  const struct {
    const char* given;
    const char* dir;
    const char* file;
    fs::path absolute;
  } cases[] = {
      {"", ".", "Create.txt", here},
      {".", ".", "./Create.txt", here / "."},
      {"station", "station", "station/Create.txt", here / "station"},
      {"/var/lib/orvake", "/var/lib/orvake", "/var/lib/orvake/Create.txt", "/var/lib/orvake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const StationFolder folder(c.given);
    EXPECT_EQ(folder.Dir(), fs::path(c.dir));
    EXPECT_EQ(folder.File("Create.txt"), fs::path(c.file));
    EXPECT_EQ(folder.Absolute(), c.absolute);
    EXPECT_EQ(folder.IsCurrent(), *c.given == '\0');
  }
  EXPECT_TRUE(StationFolder().IsCurrent());
}

// What refuses a folder before anything is written in it, in the words the
// observer sees.
TEST(StationFolder, RefusesWhatCannotBeTheStationFolder) {
  std::string pattern = (fs::temp_directory_path() / "orvake-folder-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  ::chmod(root.c_str(), 0700);
  fs::create_directory(root / "sound");
  ::chmod((root / "sound").c_str(), 0700);
  fs::create_directory(root / "shared");
  ::chmod((root / "shared").c_str(), 0777);
  std::ofstream(root / "file") << "x";

  const struct {
    const char* name;
    std::string problem;  // the whole line, or its start for the trust check
  } cases[] = {
      {"sound", ""},
      {"missing", (root / "missing").string() +
                      ": cannot use the station folder: No such file or directory"},
      {"file", (root / "file").string() + ": cannot use the station folder: Not a directory"},
      {"shared", (root / "shared").string() + ": others may write in the folder (mode 0777)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = StationFolder(root / c.name).Problem();
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvake
