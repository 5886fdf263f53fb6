#include "settings/SettingsFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/SettingCell.h"
#include "settings/StationSettings.h"
#include "support/ScopedGuards.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using test::ScopedCurrentPath;
using test::ScopedFileSizeLimit;
using test::ScopedRlimit;

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The line reader on its own.

TEST(SettingsReadLines, SplitsByTheLineRules) {
  // Literals are broken after \x1a because a hex escape swallows each hex digit that follows it,
  // and the c or a after it would become part of the escape.
  const struct {
    std::string bytes;
    // The result has exactly this many entries: missing lines are filled with empty strings, and
    // surplus ones are left out.
    int count;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 3, {"a", "b", "c"}},
      {"a\rb\rc", 3, {"a", "b", "c"}},                      // CR alone ends a line
      {"15\n1000\n800\n", 3, {"15\n1000\n800\n", "", ""}},  // a lone LF is a character
      {"a\n\r\nb", 2, {"a\n", "b"}},
      {"a\r\r\nb", 3, {"a", "", "b"}},  // only the LF right after CR goes
      {"a\r\n\nb", 2, {"a", "\nb"}},
      {"a\r\nb\x1a"
       "c\r\nd",
       3,
       {"a", "b", ""}},  // byte 26 ends the file
      {"\x1a"
       "a\r\nb",
       2,
       {"", ""}},
      {"a\r\n", 3, {"a", "", ""}},  // beyond the end: empty
      {"", 2, {"", ""}},
      {"a\r\nb\r\nc\r\nd\r\n", 2, {"a", "b"}},  // only the lines asked for
      {"a", 0, {}},
      {std::string("x\0y\r\n", 5), 1, {std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes, c.count), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(SettingsReadLines, LinesHaveNoLengthLimit) {
  // This is 1 MiB, far above kMaxSettingsLineBytes. The splitter works on bytes already in memory,
  // and the length limit applies when files are loaded.
  const std::string longLine(1 << 20, 'q');
  EXPECT_EQ(ReadLines(longLine + "\r\nz", 2), (Lines{longLine, "z"}));
}

// ---------------------------------------------------------------------------
// The files on disk.

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and dir_
    // can be set only after the call.
    std::string pattern = (fs::path(::testing::TempDir()) / "orvake-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed cleanup through ec instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const char* name, const std::string& bytes) const {
    // Binary mode keeps CR, LF and byte 26 exactly as given, which the line rules under test
    // depend on.
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  std::string Read(const char* name) const {
    // A file that cannot be opened reads as an empty string, so an empty result alone does not
    // tell a missing file from an empty one.
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Entries() const {
    // Directory iteration has no fixed order, hence the sort. Saves are followed by a look at this
    // list to catch temporary files left behind; entries of subfolders do not appear in it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  // These hold the values that make up the usual "15, 1000, 800" file. Tests that load into the
  // boxes first change one of them, or use boxes of their own, so that a load which did nothing
  // would be noticed.
  SettingCell gain_{1, 100, 15};
  SettingCell f1_{565, 1200, 1000};
  SettingCell f2_{565, 1200, 800};
};

// Runs `body` and returns the SettingsFileError it throws.
template <typename Body>
SettingsFileError Failure(Body body) {
  // Other exception types are not caught here; they pass through and fail the test under their own
  // message.
  try {
    body();
  } catch (const SettingsFileError& e) {
    return e;
  }
  ADD_FAILURE() << "no SettingsFileError thrown";
  // A placeholder with code 0 lets the caller's checks run on after the failure has been recorded.
  return SettingsFileError("", 0);
}

TEST_F(SettingsFiles, StoredValuesMakeTheFifteenByteFileAndComeBack) {
  // The fifteen bytes are 2 + 4 + 3 digits and three CR LF pairs of 2 bytes.
  SaveSettings(StationSettings(gain_, f1_, f2_), dir_);
  EXPECT_EQ(Read("Create.txt"), "15\r\n1000\r\n800\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Create.txt"}));

  // The starting values differ from the saved ones, so the equalities below can hold only if the
  // load set them.
  SettingCell gain(1, 100, 50), f1(565, 1200, 600), f2(565, 1200, 700);
  LoadSettings(StationSettings(gain, f1, f2), dir_);
  EXPECT_EQ(gain.Value(), 15);
  EXPECT_EQ(f1.Value(), 1000);
  EXPECT_EQ(f2.Value(), 800);
}

TEST_F(SettingsFiles, LoadConvertsAndClampsEachLine) {
  // Each line is converted, then clamped, and a stop does not discard the digits. So "20x" gives
  // 20, and "abc" gives 0, which clamps to 1. In the LF-only row the first line is the whole text:
  // the conversion stops at the LF with 15, and the two missing lines convert to 0 and clamp to
  // 565.
  const struct {
    std::string bytes;
    int gain, f1, f2;
  } cases[] = {
      {" 20\r\n1000\r\n800\r\n", 20, 1000, 800},
      {"20 \r\n1000\r\n800\r\n", 20, 1000, 800},  // a stop still gives its value
      {"20x\r\n1000\r\n800\r\n", 20, 1000, 800},
      {"abc\r\n1000\r\n800\r\n", 1, 1000, 800},
      {"\r\n1000\r\n800\r\n", 1, 1000, 800},
      {"0\r\n1000\r\n800\r\n", 1, 1000, 800},
      {"-5\r\n1000\r\n800\r\n", 1, 1000, 800},
      {"-5 \r\n1000\r\n800\r\n", 5, 1000, 800},  // the sign is dropped on a stop
      {"5000\r\n1000\r\n800\r\n", 100, 1000, 800},
      {"$32\r\n1000\r\n800\r\n", 50, 1000, 800},
      {"15\r\n300\r\n1500\r\n", 15, 565, 1200},
      {"15\r\n565\r\n565\r\n", 15, 565, 565},
      {"15\r\n800\r\n1000\r\n", 15, 800, 1000},  // f2 above f1 is kept
      {"15\n1000\n800\n", 15, 565, 565},         // LF-only: one line
      {"30", 30, 565, 565},
      {"", 1, 565, 565},
      {"15\r1000\r800", 15, 1000, 800},
      {"15\r\n1000\x1a\r\n800\r\n", 15, 1000, 565},
      {"15\r\n1000\r\n800\r\nextra\r\n", 15, 1000, 800},
  };
  for (const auto& c : cases) {
    Write("Create.txt", c.bytes);
    // New boxes for each row keep the result of one load from standing in for the next.
    SettingCell gain(1, 100, 15), f1(565, 1200, 1000), f2(565, 1200, 800);
    LoadSettings(StationSettings(gain, f1, f2), dir_);
    EXPECT_EQ(gain.Value(), c.gain) << testing::PrintToString(c.bytes);
    EXPECT_EQ(f1.Value(), c.f1) << testing::PrintToString(c.bytes);
    EXPECT_EQ(f2.Value(), c.f2) << testing::PrintToString(c.bytes);
    // Loading sets the boxes: their text is the clamped decimal value.
    EXPECT_EQ(gain.Text(), std::to_string(c.gain));
  }
}

TEST_F(SettingsFiles, SaveWritesWhatTheBoxesRead) {
  gain_.SetText("");    // no number: its minimum
  f1_.SetText("-");     // no number: its minimum
  f2_.SetText("1500");  // typed, out of range: written as typed
  // The old content is longer than the new, so a save that overwrote in place without cutting the
  // file would leave a visible tail.
  Write("Create.txt", "99\r\n999\r\n999\r\nan older, longer file\r\n");
  SaveSettings(StationSettings(gain_, f1_, f2_), dir_);
  EXPECT_EQ(Read("Create.txt"), "1\r\n565\r\n1500\r\n");

  SettingCell gain(1, 100, 15), f1(565, 1200, 1000), f2(565, 1200, 800);
  LoadSettings(StationSettings(gain, f1, f2), dir_);
  EXPECT_EQ(f2.Value(), 1200);  // comes back clamped

  SettingCell wide(INT_MIN, INT_MAX, INT_MIN);
  SaveSettings(StationSettings(wide, f1_, f2_), dir_);
  // The first line is 11 characters for the number plus CR LF, 13 in all.
  EXPECT_EQ(Read("Create.txt").substr(0, 13), "-2147483648\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Create.txt"}));
}

// A table with a fourth row, as a new setting would add: the station's three
// and one more whose line older files do not have.
constexpr std::array kFourSpecs = {kSettingSpecs[0], kSettingSpecs[1], kSettingSpecs[2],
                                   SettingSpec{"hold", "s", 0, 60, 10}};

// The value and the cells come from the table: a new row is a new box, and
// Create.txt gets its line. A file that ends before the new line gives the
// new setting its stored value; the first three read as they always have.
// The value holds one box per row: three boxes for four rows do not compile.
static_assert(!std::is_constructible_v<BasicStationSettings<kFourSpecs>, SettingCell&, SettingCell&,
                                       SettingCell&>);
static_assert(std::is_constructible_v<BasicStationSettings<kFourSpecs>, SettingCell&, SettingCell&,
                                      SettingCell&, SettingCell&>);

TEST_F(SettingsFiles, ANewRowIsANewBoxAndAFileWithoutItsLineGivesItsStoredValue) {
  BasicSettingCells<kFourSpecs> fresh;
  for (std::size_t i = 0; i < kFourSpecs.size(); ++i) {
    EXPECT_EQ(fresh.Cell(i).Value(), kFourSpecs[i].stored) << kFourSpecs[i].name;
    EXPECT_EQ(fresh.Cell(i).MinValue(), kFourSpecs[i].min) << kFourSpecs[i].name;
    EXPECT_EQ(fresh.Cell(i).MaxValue(), kFourSpecs[i].max) << kFourSpecs[i].name;
    EXPECT_EQ(&fresh.Settings().Box(i), &fresh.Cell(i)) << kFourSpecs[i].name;
  }

  const struct {
    std::string bytes;
    std::array<int, 4> values;
  } cases[] = {
      {"20\r\n900\r\n700\r\n", {20, 900, 700, 10}},  // today's three-line file
      {"20\r\n900\r\n700", {20, 900, 700, 10}},
      {"20\r\n900\r\n700\r\n42\r\n", {20, 900, 700, 42}},
      {"20\r\n900\r\n700\r\n99", {20, 900, 700, 60}},          // clamped by its box
      {"20\r\n900\r\n700\r\n\r\n", {20, 900, 700, 0}},         // there but empty: its minimum
      {"20\r\n900\r\n700\x1a\r\n42\r\n", {20, 900, 700, 10}},  // byte 26 ends the file
      {"30", {30, 565, 565, 10}},
      {"", {1, 565, 565, 10}},
  };
  for (const auto& c : cases) {
    Write("Create.txt", c.bytes);
    BasicSettingCells<kFourSpecs> cells;
    cells.Cell(3).SetValue(33);  // not what the file or the table gives
    LoadSettings(cells.Settings(), dir_);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(cells.Cell(i).Value(), c.values[i])
          << kFourSpecs[i].name << " from " << testing::PrintToString(c.bytes);
    }
  }

  BasicSettingCells<kFourSpecs> cells;
  cells.Cell(3).SetValue(25);
  SaveSettings(cells.Settings(), dir_);
  EXPECT_EQ(Read("Create.txt"), "15\r\n1000\r\n800\r\n25\r\n");
}

TEST_F(SettingsFiles, StationHeaderGivesPrefixAndFiveLines) {
  // The longest line that is still accepted; one byte more is refused, as a later test shows.
  const std::string longLine(kMaxSettingsLineBytes, 'h');
  const struct {
    std::string bytes;
    std::string prefix;
    std::array<std::string, 5> lines;
  } cases[] = {
      {"ST1_\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7 ignored\r\n",
       "ST1_",
       {"l2", "l3", "l4", "l5", "l6"}},
      {"pre\r\nl2\r\nl3\r\n", "pre", {"l2", "l3", "", "", ""}},
      {"pre\r\nl2\r\nab\x1a"
       "cd\r\nl4\r\n",
       "pre",
       {"l2", "ab", "", "", ""}},
      {"\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\n", "", {"l2", "l3", "l4", "l5", "l6"}},
      {" data/ST \r\n\xb0 N\r\n", " data/ST ", {"\xb0 N", "", "", "", ""}},  // byte for byte
      {"", "", {"", "", "", "", ""}},
      {"p\r\n" + longLine + "\r\nx", "p", {longLine, "x", "", "", ""}},
      // Lines after the sixth are never read, however long.
      {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n" + std::string(1 << 20, 'z'),
       "1",
       {"2", "3", "4", "5", "6"}},
  };
  for (const auto& c : cases) {
    Write("Header.txt", c.bytes);
    const StationHeader header = LoadStationHeader(dir_);
    EXPECT_EQ(header.FilePrefix, c.prefix);
    EXPECT_EQ(header.HeaderLines, c.lines);
  }
}

TEST_F(SettingsFiles, DefaultFolderIsTheWorkingDirectory) {
  Write("Header.txt", "here\r\n");
  {
    // The working directory belongs to the whole process, so the change is confined to this block
    // by a guard.
    ScopedCurrentPath here(dir_);
    SaveSettings(StationSettings(gain_, f1_, f2_));
    SettingCell gain(1, 100, 2), f1(565, 1200, 600), f2(565, 1200, 600);
    LoadSettings(StationSettings(gain, f1, f2));
    EXPECT_EQ(gain.Value(), 15);
    EXPECT_EQ(LoadStationHeader().FilePrefix, "here");
    fs::remove(dir_ / "Create.txt");
    // The message names the file as it was looked up.
    EXPECT_EQ(Failure([&] { LoadSettings(StationSettings(gain, f1, f2)); }).what(),
              std::string("Create.txt: File not found"));
  }
  // The file was removed inside the block, so the empty result shows that the failed load did not
  // create one.
  EXPECT_EQ(Read("Create.txt"), "");
}

// ---------------------------------------------------------------------------
// Failures: each carries the file name, the meaning and the system's code.

TEST_F(SettingsFiles, MissingFilesAreNotFoundAndLeaveTheBoxesAlone) {
  gain_.SetValue(42);
  const SettingsFileError e =
      Failure([&] { LoadSettings(StationSettings(gain_, f1_, f2_), dir_); });
  EXPECT_EQ(e.Code(), ENOENT);
  EXPECT_EQ(std::string(e.what()), (dir_ / "Create.txt").string() + ": File not found");
  EXPECT_EQ(gain_.Text(), "42");

  const SettingsFileError h = Failure([&] { LoadStationHeader(dir_); });
  EXPECT_EQ(h.Code(), ENOENT);
  EXPECT_EQ(std::string(h.what()), (dir_ / "Header.txt").string() + ": File not found");
}

TEST_F(SettingsFiles, BadFoldersAreInvalidFileNames) {
  Write("plain", "a regular file");
  const struct {
    fs::path folder;
    int code;
    const char* meaning;
  } cases[] = {
      {dir_ / "no-such-folder", ENOENT, "Invalid file name: a folder of the path does not exist"},
      {dir_ / "no" / "such" / "folders", ENOENT,
       "Invalid file name: a folder of the path does not exist"},
      {dir_ / "plain", ENOTDIR, "Invalid file name: a folder of the path does not exist"},
      {dir_ / std::string(300, 'n'), ENAMETOOLONG, "Invalid file name: the name is too long"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"Create.txt", "Header.txt"}) {
      const SettingsFileError e = Failure([&] {
        if (std::string(name) == "Create.txt") {
          LoadSettings(StationSettings(gain_, f1_, f2_), c.folder);
        } else {
          LoadStationHeader(c.folder);
        }
      });
      EXPECT_EQ(e.Code(), c.code) << c.folder;
      EXPECT_EQ(std::string(e.what()), (c.folder / name).string() + ": " + c.meaning);
    }
    const SettingsFileError s =
        Failure([&] { SaveSettings(StationSettings(gain_, f1_, f2_), c.folder); });
    EXPECT_EQ(s.Code(), c.code) << c.folder;
    EXPECT_EQ(std::string(s.what()), (c.folder / "Create.txt").string() + ": " + c.meaning);
  }
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_F(SettingsFiles, TooManyOpenFiles) {
  Write("Create.txt", "15\r\n1000\r\n800\r\n");
  // The lowest free descriptor becomes the first one refused.
  const int lowestFree = ::dup(0);
  // dup returns the lowest free descriptor number; closing it again leaves that number free for
  // the limit set below.
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  // What a load and a save throw: its code and message.
  struct Thrown {
    // Code 0 stands for a call that threw nothing.
    int code = 0;
    std::string message;
  };
  const auto load = [&](const fs::path& folder) {
    try {
      LoadSettings(StationSettings(gain_, f1_, f2_), folder);
    } catch (const SettingsFileError& e) {
      return Thrown{e.Code(), e.what()};
    }
    return Thrown{};
  };
  const auto save = [&](const fs::path& folder) {
    try {
      SaveSettings(StationSettings(gain_, f1_, f2_), folder);
    } catch (const SettingsFileError& e) {
      return Thrown{e.Code(), e.what()};
    }
    return Thrown{};
  };
  // The sanitizer runtime needs a free descriptor to check a type the first
  // time it meets it; let the same code meet every type it will meet (the
  // error and its bases, the boxes' type read by the save before it opens
  // anything) before none is left.
  EXPECT_EQ(load(dir_ / "missing").code, ENOENT);
  // These calls fail because their folder is missing, so the warm-up does not touch Create.txt.
  EXPECT_NE(save(dir_ / "missing").code, 0);
  Thrown loaded;
  Thrown saved;
  {
    // RLIMIT_NOFILE is one more than the highest number a new descriptor may get. With 0 to 2
    // open, dup gave 3, and a limit of 3 refuses the next open while the descriptors already open
    // keep working.
    ScopedRlimit tight(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
    loaded = load(dir_);
    saved = save(dir_);
  }
  // The checks wait until the guard has restored the limit, because Read and the test's own
  // reporting may need a descriptor too.
  const int loadCode = loaded.code;
  const int saveCode = saved.code;
  const std::string& loadMessage = loaded.message;
  EXPECT_EQ(loadCode, EMFILE);
  EXPECT_EQ(loadMessage, (dir_ / "Create.txt").string() + ": Too many open files");
  EXPECT_EQ(saveCode, EMFILE);
  EXPECT_EQ(Read("Create.txt"), "15\r\n1000\r\n800\r\n");
}

TEST_F(SettingsFiles, AccessDenied) {
  fs::path folder;
  if (::geteuid() != 0) {
    folder = dir_ / "locked";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    // Permission bits do not stop root; sysfs refuses new files to everyone.
    folder = "/sys";
    if (!fs::is_directory(folder)) {
      GTEST_SKIP() << "no unwritable folder for root here";
    }
  }
  const SettingsFileError e =
      Failure([&] { SaveSettings(StationSettings(gain_, f1_, f2_), folder); });
  if (e.Code() != EACCES && e.Code() != EPERM && e.Code() != EROFS) {
    GTEST_SKIP() << "the folder refused with " << e.what();
  }
  EXPECT_EQ(std::string(e.what()), (folder / "Create.txt").string() + ": File access denied");
}

// A Create.txt the user made read-only stays as it is, even for root, and a
// linked Create.txt is saved into the file the link leads to.
TEST_F(SettingsFiles, ReadOnlyCreateTxtIsRefusedAndALinkStaysALink) {
  const std::string previous = "42\r\n700\r\n900\r\n";
  Write("Create.txt", previous);
  fs::permissions(dir_ / "Create.txt", fs::perms::owner_read | fs::perms::group_read);
  const SettingsFileError e =
      Failure([&] { SaveSettings(StationSettings(gain_, f1_, f2_), dir_); });
  EXPECT_EQ(std::string(e.what()), (dir_ / "Create.txt").string() + ": File access denied");
  EXPECT_EQ(Read("Create.txt"), previous);
  EXPECT_EQ(fs::status(dir_ / "Create.txt").permissions(),
            fs::perms::owner_read | fs::perms::group_read);

  fs::remove(dir_ / "Create.txt");
  fs::create_directory(dir_ / "station");
  Write("station/kept.txt", previous);
  fs::create_symlink("station/kept.txt", dir_ / "Create.txt");
  SaveSettings(StationSettings(gain_, f1_, f2_), dir_);
  EXPECT_TRUE(fs::is_symlink(dir_ / "Create.txt"));
  EXPECT_EQ(Read("station/kept.txt"), "15\r\n1000\r\n800\r\n");
}

TEST_F(SettingsFiles, UnreadableFileIsAnIoErrorWithTheCode) {
  fs::create_directory(dir_ / "Create.txt");  // opens, but cannot be read
  fs::create_directory(dir_ / "Header.txt");
  gain_.SetValue(42);
  const SettingsFileError e =
      Failure([&] { LoadSettings(StationSettings(gain_, f1_, f2_), dir_); });
  EXPECT_EQ(e.Code(), EISDIR);
  EXPECT_EQ(std::string(e.what()), (dir_ / "Create.txt").string() + ": I/O error " +
                                       std::to_string(EISDIR) + ": " + std::strerror(EISDIR));
  EXPECT_EQ(gain_.Text(), "42");  // nothing set before all lines were read
  EXPECT_EQ(Failure([&] { LoadStationHeader(dir_); }).Code(), EISDIR);
}

TEST_F(SettingsFiles, FailedRenameKeepsWhatWasThere) {
  fs::create_directory(dir_ / "Create.txt");
  Write("Create.txt/keep", "x");
  const SettingsFileError e =
      Failure([&] { SaveSettings(StationSettings(gain_, f1_, f2_), dir_); });
  EXPECT_EQ(e.Code(), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "Create.txt"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Create.txt"}));  // temporary file gone
}

// A file size limit makes the write itself fail, as a full disk would.
TEST_F(SettingsFiles, FailedWriteKeepsThePreviousFile) {
  const std::string previous = "42\r\n700\r\n900\r\n";
  Write("Create.txt", previous);
  // The complete file would be 15 bytes. A limit of 0 refuses the first byte, while 4 has room for
  // "15" and its CR LF, so the second round covers a save that fails partway.
  for (rlim_t limit : {rlim_t{0}, rlim_t{4}}) {
    int code = 0;
    std::string message;
    {
      ScopedFileSizeLimit tight(limit);
      try {
        SaveSettings(StationSettings(gain_, f1_, f2_), dir_);
      } catch (const SettingsFileError& e) {
        code = e.Code();
        message = e.what();
      }
    }

    // Checked after the guard is gone, since the limit covers the files this process writes, a
    // test report among them.
    EXPECT_EQ(code, EFBIG) << "limit " << limit;
    EXPECT_EQ(message, (dir_ / "Create.txt").string() + ": I/O error " + std::to_string(EFBIG) +
                           ": " + std::strerror(EFBIG));
    EXPECT_EQ(Read("Create.txt"), previous);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Create.txt"}));
  }
}

}  // namespace
}  // namespace orvake

namespace orvake {
namespace {

// Files that are no plain file, or whose lines never end, are refused with
// the file's name instead of blocking or filling the memory.
TEST_F(SettingsFiles, HostileFilesAreRefusedWithTheirName) {
  // One byte over the limit, the shortest line that must be refused.
  const std::string tooLong(kMaxSettingsLineBytes + 1, '7');
  const struct {
    const char* what;
    // std::function gives lambdas of different types one field type. Two of them refer to tooLong
    // by reference, so it must outlive the table.
    std::function<void(const fs::path&)> make;
    std::string message;
  } cases[] = {
      {"FIFO without a writer", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
       ": not a regular file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       ": not a regular file"},
      {"first line without an end",
       [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << tooLong; },
       ": line 1 is longer than 65536 bytes"},
      {"third line too long",
       [&](const fs::path& p) {
         // This line is properly ended, unlike the one in the row before, so the refusal depends
         // on length and not on a missing end. Lines are counted from 1 in the message.
         std::ofstream(p, std::ios::binary) << "1\r\n2\r\n" + tooLong + "\r\n";
       },
       ": line 3 is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {kSettingsFileName, kHeaderFileName}) {
      const fs::path file = dir_ / name;
      // mkfifo and create_symlink fail if the name is taken. Removing a link deletes the link
      // itself, not the device it leads to.
      fs::remove(file);
      c.make(file);
      const SettingsFileError e = Failure([&] {
        // The names are compared as text, because == between two char pointers would compare
        // addresses.
        if (std::string(name) == kSettingsFileName) {
          LoadSettings(StationSettings(gain_, f1_, f2_), dir_);
        } else {
          LoadStationHeader(dir_);
        }
      });
      EXPECT_EQ(std::string(e.what()), file.string() + c.message);
      fs::remove(file);
    }
  }
  // A line of exactly the limit is read.
  Write("Create.txt", std::string(kMaxSettingsLineBytes - 2, ' ') + "42\r\n900\r\n700\r\n");
  // The first line is 65534 spaces and two digits, 65536 bytes without its CR LF, so the line end
  // does not count towards the limit. The leading spaces are skipped and 42 is read.
  LoadSettings(StationSettings(gain_, f1_, f2_), dir_);
  EXPECT_EQ(gain_.Value(), 42);
}

}  // namespace
}  // namespace orvake
