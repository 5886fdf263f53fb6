/*
 * Turns one finished clip into a WAV and a picture on disk. Write takes the folder and the file
 * stem from the echo's UTC start, finds a stem free for both files, then encodes and stores the
 * sound before the picture. The WAV is built whole in memory from small byte-appending helpers, so
 * its chunk sizes are known before its first byte goes out. Split supplies the calendar fields for
 * the file names and for the time texts alike. Failures to make the folder, find a name or store a
 * file leave as FileError.
 */
#include "clips/ClipWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "clips/ClipPicture.h"
#include "files/SafeFile.h"

namespace orvake::clips {

namespace {

namespace fs = std::filesystem;
constexpr int kLastNumber = 9999;

// Lowest byte first whatever the host's byte order, as RIFF wants: the value 16 in 4 bytes becomes
// 16, 0, 0, 0.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

// `id` must hold at least four characters; its terminating zero is not copied.
void PutId(std::vector<std::uint8_t>& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

// One INFO entry: its text with a terminating zero, padded to an even size.
void PutInfo(std::vector<std::uint8_t>& out, const char* id, const std::string& text) {
  PutId(out, id);
  // The size counts the terminating zero but not the padding: "ORVAKE" is told as 7 and takes 8
  // bytes.
  PutLe(out, static_cast<std::uint32_t>(text.size() + 1), 4);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  if ((text.size() + 1) % 2 != 0) {
    out.push_back(0);
  }
}

struct UtcParts {
  std::tm fields{};
  std::int64_t micros = 0;  // within the second
};

UtcParts Split(Instant t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::int64_t seconds = us / 1000000;
  std::int64_t rest = us % 1000000;
  // Division truncates toward zero, so an instant before 1970 leaves a negative rest: -1 us gives
  // 0 s and -1, turned here into -1 s and 999999 us.
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  UtcParts parts;
  const auto s = static_cast<std::time_t>(seconds);
  // The reentrant form fills our own fields; gmtime's shared buffer would be overwritten between
  // writer threads.
  gmtime_r(&s, &parts.fields);
  parts.micros = rest;
  return parts;
}

std::string DateText(const std::tm& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
  return text;
}

std::string TimeStem(const std::tm& f) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

// The link itself is looked at, not its target, so a dangling link still counts as a taken name.
bool OnDisk(const fs::path& file) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

std::string Reason(int error) {
  return std::strerror(error);
}

void WriteWhole(const fs::path& file, std::span<const std::uint8_t> bytes) {
  if (const auto failure = ReplaceFile(file.string(), bytes)) {
    throw FileError(file.string() + ": cannot write the clip: " + Reason(failure->error));
  }
}

}  // namespace

std::string UtcMicros(Instant t) {
  const UtcParts p = Split(t);
  char text[64];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d.%06lldZ", DateText(p.fields).c_str(),
                p.fields.tm_hour, p.fields.tm_min, p.fields.tm_sec,
                static_cast<long long>(p.micros));
  return text;
}

std::string UtcMillis(Instant t) {
  // Rounded before the split so that a carry reaches every field: 23:59:59.9996 becomes
  // 00:00:00.000 of the next day.
  const auto ms = std::chrono::round<std::chrono::milliseconds>(t);
  const UtcParts p = Split(ms);
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d.%03lld", DateText(p.fields).c_str(),
                p.fields.tm_hour, p.fields.tm_min, p.fields.tm_sec,
                static_cast<long long>(p.micros / 1000));
  return text;
}

std::vector<std::uint8_t> EncodeClipWav(const Clip& clip, const ClipLabel& label) {
  const std::string first = UtcMicros(clip.firstSample);
  std::string comment = "station=" + label.station + " first_sample_utc=" + first +
                        " band_hz=" + std::to_string(label.bandLowHz) + "-" +
                        std::to_string(label.bandHighHz);
  if (label.onset) {
    char error[32];
    std::snprintf(error, sizeof error, "%.1f", label.onsetErrorMs);
    comment += " onset_utc=" + UtcMicros(*label.onset) + " onset_error_ms=" + error;
  }
  std::vector<std::uint8_t> info;
  PutId(info, "INFO");
  PutInfo(info, "INAM", label.station + " echo " + UtcMicros(clip.echoStart));
  PutInfo(info, "IART", label.station);
  PutInfo(info, "ICRD", first);
  PutInfo(info, "ISFT", "ORVAKE");
  PutInfo(info, "ICMT", comment);

  const auto dataBytes = static_cast<std::uint32_t>(clip.samples.size());
  // A chunk of odd length is followed by one zero that its own size leaves out: 3 samples are told
  // as 3 but take 4 bytes, and the RIFF size counts all 4.
  const std::uint32_t pad = dataBytes % 2;
  std::vector<std::uint8_t> out;
  out.reserve(64 + info.size() + clip.samples.size());
  PutId(out, "RIFF");
  // Everything after these first 8 bytes: "WAVE" (4), the fmt chunk (8 + 16), the LIST header (8)
  // with its entries, and the data header (8) with samples and pad. A chunk added below must be
  // added here too.
  PutLe(out, static_cast<std::uint32_t>(4 + 24 + 8 + info.size() + 8 + dataBytes + pad), 4);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);            // PCM
  PutLe(out, 1, 2);            // mono
  PutLe(out, kClipRateHz, 4);  // samples per second
  PutLe(out, kClipRateHz, 4);  // bytes per second
  PutLe(out, 1, 2);            // bytes per sample
  PutLe(out, 8, 2);            // bits per sample
  PutId(out, "LIST");
  // No pad is needed after the list, since "INFO" and each padded entry have even lengths.
  PutLe(out, static_cast<std::uint32_t>(info.size()), 4);
  out.insert(out.end(), info.begin(), info.end());
  PutId(out, "data");
  PutLe(out, dataBytes, 4);
  out.insert(out.end(), clip.samples.begin(), clip.samples.end());
  if (pad != 0) {
    out.push_back(0);
  }
  return out;
}

ClipWriter::ClipWriter(fs::path dir) : dir_(std::move(dir)) {}

WrittenClip ClipWriter::Write(const Clip& clip, const ClipLabel& label) {
  const UtcParts start = Split(clip.echoStart);
  const fs::path folder = dir_ / DateText(start.fields);
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec) {
    throw FileError(folder.string() + ": cannot make the clips' folder: " + ec.message());
  }
  const std::string stem = TimeStem(start.fields);
  WrittenClip written;
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    const fs::path wav = folder / (name + ".wav");
    const fs::path png = folder / (name + ".png");
    // Both names must be free so the pair shares one stem; a sound left without its picture keeps
    // its stem taken.
    if (!OnDisk(wav) && !OnDisk(png)) {
      written = {wav, png};
      break;
    }
  }
  // Still empty only when the loop ran out without finding a free pair.
  if (written.wav.empty()) {
    throw FileError((folder / (stem + ".wav")).string() +
                    ": cannot write the clip: every numbered name of it is taken");
  }
  WriteWhole(written.wav, EncodeClipWav(clip, label));
  const std::vector<std::uint8_t> picture =
      EncodeClipPicture(clip.samples, clip.firstSample, label.gain);
  WriteWhole(written.png, picture);
  return written;
}

}  // namespace orvake::clips
