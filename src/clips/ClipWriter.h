#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clips/SampleBuffer.h"
#include "error/Error.h"

namespace orvake::clips {

// What a clip's file tells besides its sound.
struct ClipLabel {
  std::string station;  // the station prefix
  int bandLowHz = 0;    // the echo band
  int bandHighHz = 0;
  int gain = 15;  // the gain box: the picture's colours are the chart's at it
  // The echo's onset and its error, when they are known.
  std::optional<Instant> onset;
  double onsetErrorMs = 0.0;
};

// "YYYY-MM-DDTHH:MM:SS.ffffffZ": the UTC instant to the microsecond (truncated).
std::string UtcMicros(Instant t);
// "YYYY-MM-DD HH:MM:SS.mmm": the UTC instant to the millisecond (rounded).
std::string UtcMillis(Instant t);

// The whole WAV file of a clip: RIFF/WAVE, PCM unsigned 8-bit mono at
// kClipRateHz, then a LIST/INFO chunk and the data. INFO holds INAM
// ("<station> echo <UTC start>"), IART (the station), ICRD (the instant of the
// first sample, UtcMicros), ISFT ("ORVAKE") and ICMT, one line of
// "key=value" pairs separated by spaces: station, first_sample_utc,
// band_hz ("LOW-HIGH") and, when known, onset_utc and onset_error_ms.
std::vector<std::uint8_t> EncodeClipWav(const Clip& clip, const ClipLabel& label);

// The files of one clip as written.
struct WrittenClip {
  std::filesystem::path wav;
  std::filesystem::path png;
};

// Writes each echo's clip as DIR/YYYY-MM-DD/HHMMSS.wav, the UTC date and
// second of the echo's logged start, with its picture HHMMSS.png beside it.
// Each file appears whole or not at all (ReplaceFile); nothing on disk is
// ever replaced: when either name is taken, both get the first free "-2" ..
// "-9999" before the extension.
class ClipWriter {
 public:
  explicit ClipWriter(std::filesystem::path dir);

  // Throws FileError "<file>: cannot write the clip: <reason>"; a clip whose
  // picture fails keeps its written sound.
  WrittenClip Write(const Clip& clip, const ClipLabel& label);

  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace orvake::clips
