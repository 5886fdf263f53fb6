/*
 * Runs the file writers against a real temporary folder and checks both the bytes and the names
 * left in it. ReplaceFile writes in one call and returns a failure with its step and errno value,
 * or nothing on success; StreamingFile takes text in pieces, shows it under its name only at
 * Commit() and throws FileError. Since TempFolder::Names() lists hidden names too, comparing it
 * with the expected set exposes a forgotten temporary file.
 */
#include "files/SafeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace orvake {
namespace {

namespace fs = std::filesystem;

// A folder for one test, removed with its content when the object goes out of scope, also after a
// failed ASSERT, which returns from the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvake-files-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The owner's rights are added back first, since a folder without them could not be emptied.
    // The error_code forms keep the destructor from throwing.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }

  // Every name in the folder, hidden ones included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  fs::path path_;
};

std::string Read(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, with no error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Only a view of the string's memory: it holds as long as the string does. A temporary passed
// inside a call lives until that call is done.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

unsigned ModeOf(const fs::path& path) {
  // Zeroed, so that a failed stat gives mode 0. The mask keeps the setuid, setgid and sticky bits
  // beside the permissions, and links are followed.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, NewAndExistingFilesGetExactlyTheBytesAndNothingElseRemains) {
  TempFolder dir;
  const std::string name = (dir / "Create.txt").string();
  ASSERT_FALSE(ReplaceFile(name, Bytes("15\r\n")));
  EXPECT_EQ(Read(name), "15\r\n");
  ASSERT_FALSE(ReplaceFile(name, Bytes("20\r\n1000\r\n800\r\n")));
  EXPECT_EQ(Read(name), "20\r\n1000\r\n800\r\n");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"Create.txt"});
}

// What a user set on a file survives its replacement, and what the user
// forbade is refused instead of being undone by a rename.
TEST(ReplaceFile, KeepsTheUsersProtectionModeAndLinks) {
  TempFolder dir;
  const fs::path readOnly = dir / "readonly.txt";
  Write(readOnly, "old");
  ::chmod(readOnly.c_str(), 0444);
  // A rename asks for write permission on the folder and not on the file, so mode 0444 has to be
  // respected by a check of its own, before the rename.
  const auto refused = ReplaceFile(readOnly.string(), Bytes("new"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->step, ReplaceFailure::Step::kCreate);
  EXPECT_EQ(refused->error, EACCES);
  EXPECT_EQ(Read(readOnly), "old");
  EXPECT_EQ(ModeOf(readOnly), 0444u);

  const fs::path privateFile = dir / "private.txt";
  Write(privateFile, "old");
  ::chmod(privateFile.c_str(), 0600);
  ASSERT_FALSE(ReplaceFile(privateFile.string(), Bytes("new")));
  EXPECT_EQ(Read(privateFile), "new");
  EXPECT_EQ(ModeOf(privateFile), 0600u);

  fs::create_directory(dir / "real");
  Write(dir / "real" / "target.txt", "old");
  // The link's text is relative and counts from the link's own folder, not from the current one of
  // the test.
  fs::create_symlink("real/target.txt", dir / "link.txt");
  ASSERT_FALSE(ReplaceFile((dir / "link.txt").string(), Bytes("through the link")));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(Read(dir / "real" / "target.txt"), "through the link");
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"link.txt", "private.txt", "readonly.txt", "real"}));
}

// A link that another user planted under a file's name (as in a folder
// others may write) is not followed, whoever runs the program: the file it
// leads to keeps its bytes, and the link stays.
TEST(ReplaceFile, AnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give a link to another user (lchown)";
  }
  constexpr uid_t kOtherUser = 4002;
  TempFolder dir;
  Write(dir / "private.txt", "root only");
  ::chmod((dir / "private.txt").c_str(), 0600);
  // Root may write the target whatever its mode, so the refusal can only come from who owns the
  // link.
  fs::create_symlink(dir / "private.txt", dir / "Create.txt");
  // lchown changes the link itself, where chown would give away the file it leads to.
  ASSERT_EQ(::lchown((dir / "Create.txt").c_str(), kOtherUser, kOtherUser), 0);

  const auto failure = ReplaceFile((dir / "Create.txt").string(), Bytes("1\r\n565\r\n"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceFailure::Step::kCreate);
  EXPECT_EQ(failure->error, EACCES);
  try {
    StreamingFile f((dir / "Create.txt").string());
    ADD_FAILURE() << "a streaming file through the link";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(dir / "private.txt"), "root only");
  EXPECT_TRUE(fs::is_symlink(dir / "Create.txt"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"Create.txt", "private.txt"}));
}

// The temporary name must not grow with the target's: a target at the file
// system's name limit is still written.
TEST(ReplaceFile, NameAtTheLengthLimitIsWritten) {
  TempFolder dir;
  // 255 bytes is the usual limit for one name. At 249 a suffix of 7 bytes or more on the target's
  // name would already pass it (249 + 7 = 256).
  for (const std::size_t length : {249u, 255u}) {
    const std::string name = (dir / std::string(length, 'n')).string();
    ASSERT_FALSE(ReplaceFile(name, Bytes("chart"))) << length;
    EXPECT_EQ(Read(name), "chart");
  }
}

TEST(ReplaceFile, FailuresNameTheirStepAndLeaveNothing) {
  TempFolder dir;
  struct Case {
    const char* what;
    std::string name;
    ReplaceFailure::Step step;
    int error;
  };
  fs::create_directory(dir / "folder");
  Write(dir / "folder" / "inside", "x");
  // The first case fails before there is any file. The second fails at the rename, since a file
  // cannot take a folder's place; by then a temporary file has a name, and the listing at the end
  // proves that it was removed.
  const std::vector<Case> cases = {
      {"missing folder", (dir / "missing" / "x.png").string(), ReplaceFailure::Step::kCreate,
       ENOENT},
      {"a folder in the way", (dir / "folder").string(), ReplaceFailure::Step::kRename, EISDIR},
  };
  for (const Case& c : cases) {
    const auto failure = ReplaceFile(c.name, Bytes("data"));
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->step, c.step) << c.what;
    EXPECT_EQ(failure->error, c.error) << c.what;
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"folder"});
}

TEST(WriteAll, FullDeviceGivesNoSpace) {
  // Linux opens /dev/full like any device, but every write to it fails with ENOSPC, so no disk has
  // to be filled.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<std::uint8_t> bytes(100000, 0x55);
  EXPECT_EQ(WriteAll(fd, bytes), ENOSPC);
  ::close(fd);
}

TEST(StreamingFile, AppearsWholeOnCommitAndNotAtAllOtherwise) {
  TempFolder dir;
  Write(dir / "keep.csv", "old\n");
  {
    StreamingFile f((dir / "keep.csv").string());
    f.Write("half a row");
  }  // abandoned
  EXPECT_EQ(Read(dir / "keep.csv"), "old\n");
  {
    StreamingFile f((dir / "new.csv").string());
    f.Write("a,b\n");
    // Larger than one write piece, between two short writes, so that order and completeness are
    // checked across piece borders.
    f.Write(std::string(3 * kWritePieceBytes, 'x'));
    f.Write("\n1,2\n");
    EXPECT_FALSE(fs::exists(dir / "new.csv"));
    f.Commit();
  }
  EXPECT_EQ(Read(dir / "new.csv"), "a,b\n" + std::string(3 * kWritePieceBytes, 'x') + "\n1,2\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"keep.csv", "new.csv"}));

  try {
    StreamingFile f((dir / "no-such-folder" / "x.csv").string());
    ADD_FAILURE() << "created";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("x.csv: cannot create the file"), std::string::npos)
        << e.what();
  }
}

// A writer killed in the middle of its file leaves no trace in the folder.
TEST(StreamingFile, KilledWriterLeavesNothingBehind) {
  TempFolder dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL runs no destructor, so nothing in the child can clean up: the folder stays empty
    // only if the unfinished file has no name in it. It also keeps the child's copy of dir from
    // removing the folder, which would hide a leftover.
    StreamingFile f((dir / "echoes.csv").string());
    f.Write(std::string(4 * kWritePieceBytes, 'x'));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(dir.Names().empty());
}

TEST(RemoveStaleTemporaries, RemovesOnlyOurOwnLeftovers) {
  TempFolder dir;
  // Only the first two fit: ".orvake-", six characters, ".tmp". The others have five characters,
  // no leading dot, a longer ending or another name altogether; the folder made below fits by name
  // but is no file.
  for (const char* name : {".orvake-Ab12Cd.tmp", ".orvake-zzzzzz.tmp", ".orvake-short.tmp",
                           "orvake-Ab12Cd.tmp", ".orvake-Ab12Cd.tmpx", "STN2612162150.png"}) {
    Write(dir / name, "x");
  }
  fs::create_directory(dir / ".orvake-dirdir.tmp");
  EXPECT_EQ(RemoveStaleTemporaries(dir.Path().string()), 2);
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{".orvake-short.tmp", "orvake-Ab12Cd.tmp", ".orvake-Ab12Cd.tmpx",
                                   "STN2612162150.png", ".orvake-dirdir.tmp"}));
}

}  // namespace
}  // namespace orvake
