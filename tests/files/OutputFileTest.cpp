#include "files/OutputFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "support/OutputNodes.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using test::FifoReader;
using test::NodeKind;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "orvake-output-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// More than one write piece, so the stream is written before Commit too.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 3 * kWritePieceBytes; ++i)
    text += "row " + std::to_string(i) + "\n";
  return text;
}

// Both ways of writing an output, through one signature.
enum class Way { kWhole, kPieces };

std::string WriteBy(Way way, const fs::path& path, const std::string& text) {
  if (way == Way::kWhole)
    return WriteOutput(path.string(), Bytes(text));
  try {
    OutputFile file(path.string());
    for (std::size_t at = 0; at < text.size(); at += 1000)
      file.Write(std::string_view(text).substr(at, 1000));
    file.Commit();
  } catch (const FileError& e) {
    return e.what();
  }
  return {};
}

class OutputNodeTest : public ::testing::TestWithParam<std::tuple<Way, NodeKind>> {};

// A FIFO gets every byte and stays a FIFO; a null device node takes them and
// stays a device. No temporary file is left beside either.
TEST_P(OutputNodeTest, StreamIntoTheNodeAndLeaveItInPlace) {
  const auto [way, kind] = GetParam();
  if (const std::string why = test::NodeUnavailable(kind); !why.empty())
    GTEST_SKIP() << why;
  Folder folder;
  const fs::path node = folder / "out";
  if (!test::MakeNode(node, kind)) {
    if (kind == NodeKind::kNullDevice && errno == EPERM)
      GTEST_SKIP() << "this root may not make device nodes (no CAP_MKNOD)";
    FAIL() << std::strerror(errno);
  }
  const std::string text = LongText();
  if (kind == NodeKind::kFifo) {
    FifoReader reader(node);
    ASSERT_TRUE(reader.Opened());
    EXPECT_EQ(WriteBy(way, node, text), "");
    EXPECT_TRUE(reader.SawEnd());
    EXPECT_EQ(reader.Bytes(), text);
  } else {
    EXPECT_EQ(WriteBy(way, node, text), "");
  }
  EXPECT_TRUE(test::IsNode(node, kind));
  EXPECT_EQ(folder.Names(), std::set<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputNodeTest,
    ::testing::Combine(::testing::Values(Way::kWhole, Way::kPieces),
                       ::testing::Values(NodeKind::kFifo, NodeKind::kNullDevice)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Way::kWhole ? "Whole" : "Pieces") +
             (std::get<1>(info.param) == NodeKind::kFifo ? "Fifo" : "NullDevice");
    });

// What may not be written comes back at once with its reason, and the name
// is left as it was: a FIFO nobody reads (waiting would never end), a
// folder, a socket.
TEST(OutputFile, RefusesWhatCannotTakeTheOutput) {
  Folder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "folder");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"fifo", "no program reads the FIFO"},
      {"folder", "is a folder"},
      {"socket", "is not a regular file, a character device or a FIFO"},
  };
  for (const Case& c : cases) {
    for (const Way way : {Way::kWhole, Way::kPieces}) {
      const fs::path path = folder / c.name;
      EXPECT_EQ(WriteBy(way, path, "text\n"), path.string() + ": " + c.problem);
    }
  }
  ::close(sock);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"fifo", "folder", "socket"}));
  EXPECT_TRUE(test::IsNode(folder / "fifo", NodeKind::kFifo));
}

// A regular file, and a link of ours to one, are still replaced whole: the
// new text, the old mode, the link still a link.
TEST(OutputFile, ReplacesARegularFileWhole) {
  Folder folder;
  for (const Way way : {Way::kWhole, Way::kPieces}) {
    const fs::path file = folder / "log.csv";
    const fs::path link = folder / "link.csv";
    std::ofstream(file) << "old text that is longer than the new one\n";
    ::chmod(file.c_str(), 0640);
    fs::create_symlink("log.csv", link);
    EXPECT_EQ(WriteBy(way, link, "new\n"), "");
    EXPECT_EQ(Read(file), "new\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"link.csv", "log.csv"}));
    fs::remove(file);
    fs::remove(link);
  }
}

// A FIFO whose reader goes away mid-way: the write fails with the reason
// (SIGPIPE is ignored by every program), no file takes the FIFO's place.
TEST(OutputFile, AReaderThatLeavesFailsTheWrite) {
  Folder folder;
  const fs::path node = folder / "out";
  ASSERT_TRUE(test::MakeNode(node, NodeKind::kFifo));
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  std::string problem;
  {
    auto reader = std::make_unique<FifoReader>(node);
    OutputFile file(node.string());
    reader.reset();
    file.Write(LongText());
    try {
      file.Commit();
    } catch (const FileError& e) {
      problem = e.what();
    }
  }
  std::signal(SIGPIPE, old);
  EXPECT_EQ(problem, node.string() + ": cannot write the file: Broken pipe");
  EXPECT_TRUE(test::IsNode(node, NodeKind::kFifo));
}

// Two outputs of one run are the same file by identity, not by text.
TEST(SameOutput, ComparesFilesNotTexts) {
  Folder folder;
  const fs::path here = folder.Path();
  fs::create_directory(here / "sub");
  std::ofstream(here / "a.wav") << "x";
  fs::create_hard_link(here / "a.wav", here / "hard.wav");
  fs::create_symlink("a.wav", here / "soft.wav");
  ASSERT_EQ(::mkfifo((here / "fifo").c_str(), 0600), 0);
  const std::string d = here.string();
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {d + "/a.wav", d + "/a.wav", true},
      {d + "/a.wav", d + "/./a.wav", true},
      {d + "/a.wav", d + "/sub/../a.wav", true},
      {d + "/a.wav", d + "/hard.wav", true},
      {d + "/a.wav", d + "/soft.wav", true},
      {d + "/fifo", d + "/./fifo", true},
      {d + "/new.csv", d + "/sub/../new.csv", true},  // neither there yet
      {d + "/a.wav", d + "/b.wav", false},
      {d + "/new.csv", d + "/sub/new.csv", false},
      {d + "/a.wav", d + "/sub", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameOutput(c.a, c.b), c.same) << c.a << " and " << c.b;
  // A relative name and the absolute one.
  const fs::path cwd = fs::current_path();
  fs::current_path(here);
  EXPECT_TRUE(SameOutput("a.wav", "./a.wav"));
  EXPECT_TRUE(SameOutput("a.wav", d + "/a.wav"));
  EXPECT_TRUE(SameOutput("x.csv", "sub/../x.csv"));
  fs::current_path(cwd);
}

// Two streams into one character device (the null device, a terminal) do
// not overwrite each other: allowed.
TEST(SameOutput, OneCharacterDeviceTakesTwoStreams) {
  if (const std::string why = test::NodeUnavailable(NodeKind::kNullDevice); !why.empty())
    GTEST_SKIP() << why;
  Folder folder;
  ASSERT_TRUE(test::MakeNode(folder / "null", NodeKind::kNullDevice));
  EXPECT_FALSE(SameOutput((folder / "null").string(), (folder / "./null").string()));
}

}  // namespace
}  // namespace orvake
