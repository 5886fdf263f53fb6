#include "settings/SettingsFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

#include "files/SafeFile.h"
#include "settings/NumberConversion.h"

namespace orvake {

namespace fs = std::filesystem;

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfFile = 26;

constexpr int kHeaderLineCount = 6;

bool FolderExists(const StationFolder& folder) {
  struct stat st {};
  return ::stat(folder.Dir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the operating system's code means for the user, in a few words.
std::string Meaning(int code, const StationFolder& folder) {
  switch (code) {
    case ENOENT:
      if (FolderExists(folder)) {
        return "File not found";
      }
      return "Invalid file name: a folder of the path does not exist";
    case ENOTDIR:
      return "Invalid file name: a folder of the path does not exist";
    case ENAMETOOLONG:
      return "Invalid file name: the name is too long";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(code) + ": " + std::strerror(code);
  }
}

[[noreturn]] void ThrowInOut(const fs::path& file, const StationFolder& folder, int code) {
  throw SettingsFileError(file.string() + ": " + Meaning(code, folder), code);
}

// A settings text opened for reading. Every operation is checked; the
// destructor only cleans up after a failure that has already been reported.
class InputFile {
 public:
  InputFile(const char* name, const StationFolder& folder)
      : path_(folder.File(name)), folder_(folder) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below like every other file that is not a plain file.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      ThrowInOut(path_, folder_, errno);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ThrowInOut(path_, folder_, errno);
    }
    // A folder fails at the first read, as it always did.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      throw SettingsFileError(path_.string() + ": not a regular file", EINVAL);
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Reads just far enough to hold the first `count` lines, each at most
  // kMaxSettingsLineBytes long: the bytes, for the line rules to split.
  std::string ReadBytes(int count) {
    std::string bytes;
    char chunk[4096];
    int lineEnds = 0;
    std::size_t lineStart = 0;  // where the line being read begins in `bytes`
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        ThrowInOut(path_, folder_, errno);
      }
      if (n == 0) {
        break;
      }
      std::string_view got(chunk, static_cast<std::size_t>(n));
      const bool ended = got.find(kEndOfFile) != std::string_view::npos;
      if (ended) {
        got = got.substr(0, got.find(kEndOfFile));
      }
      for (char c : got) {
        bytes.push_back(c);
        if (c == kCarriageReturn) {
          if (++lineEnds >= count) {
            return bytes;
          }
          lineStart = bytes.size();
        } else if (c == kLineFeed && lineEnds > 0 && bytes.size() == lineStart + 1) {
          lineStart = bytes.size();  // the LF of a CR LF belongs to the line end
        } else if (bytes.size() - lineStart > kMaxSettingsLineBytes) {
          throw SettingsFileError(path_.string() + ": line " + std::to_string(lineEnds + 1) +
                                      " is longer than " + std::to_string(kMaxSettingsLineBytes) +
                                      " bytes",
                                  EFBIG);
        }
      }
      if (ended) {
        break;
      }
    }
    return bytes;
  }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      ThrowInOut(path_, folder_, errno);
    }
  }

 private:
  fs::path path_;
  StationFolder folder_;
  int fd_ = -1;
};

}  // namespace

namespace {

// The lines of a settings text by the line rules, and how many of them the
// text reaches: a line is there when the text holds any byte of it or its
// line end.
struct SplitText {
  std::vector<std::string> lines;
  std::size_t present = 0;
};

SplitText Split(std::string_view bytes, int count) {
  SplitText split;
  split.lines.resize(static_cast<std::size_t>(std::max(count, 0)));
  const std::size_t eof = bytes.find(kEndOfFile);
  if (eof != std::string_view::npos) {
    bytes = bytes.substr(0, eof);
  }
  std::size_t pos = 0;
  for (auto& line : split.lines) {
    if (pos >= bytes.size()) {
      break;
    }
    ++split.present;
    const std::size_t end = bytes.find(kCarriageReturn, pos);
    if (end == std::string_view::npos) {
      line.assign(bytes.substr(pos));
      pos = bytes.size();
      break;
    }
    line.assign(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (pos < bytes.size() && bytes[pos] == kLineFeed) {
      ++pos;
    }
  }
  return split;
}

}  // namespace

std::vector<std::string> ReadLines(std::string_view bytes, int count) {
  return Split(bytes, count).lines;
}

void LoadSettingBoxes(std::span<const SettingSpec> specs, std::span<SettingBox* const> boxes,
                      const StationFolder& folder) {
  if (boxes.size() != specs.size()) {
    throw std::logic_error("LoadSettingBoxes: " + std::to_string(boxes.size()) +
                           " boxes for a table of " + std::to_string(specs.size()) + " settings");
  }
  InputFile file(kSettingsFileName, folder);
  const SplitText text =
      Split(file.ReadBytes(static_cast<int>(specs.size())), static_cast<int>(specs.size()));
  // A conversion that stops early still gives its value; the box clamps it.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const bool missing = i >= text.present;
    boxes[i]->SetValue(missing && specs[i].storedWhenMissing ? specs[i].stored
                                                             : ConvertNumber(text.lines[i]).value);
  }
  file.Close();
}

StationHeader LoadStationHeader(const StationFolder& folder) {
  InputFile file(kHeaderFileName, folder);
  std::vector<std::string> lines = ReadLines(file.ReadBytes(kHeaderLineCount), kHeaderLineCount);
  file.Close();
  StationHeader header;
  header.FilePrefix = std::move(lines[0]);
  std::move(lines.begin() + 1, lines.end(), header.HeaderLines.begin());
  return header;
}

void SaveSettingBoxes(std::span<SettingBox* const> boxes, const StationFolder& folder) {
  const fs::path target = folder.File(kSettingsFileName);
  std::string text;
  for (const SettingBox* box : boxes) {
    text += std::to_string(box->Value()) + "\r\n";
  }
  // On any failure the previous Create.txt stays as it was.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const auto failure = ReplaceFile(target.string(), bytes)) {
    ThrowInOut(target, folder, failure->error);
  }
}

}  // namespace orvake
