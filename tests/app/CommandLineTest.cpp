/*
 * Checks how an argument list becomes either a set of station options or a one-line error, and how
 * a wanted minimum of free space is weighed against a disk's size. Most tests pass a list through
 * Parse and look first at the result's options, which test false after a refusal; after that they
 * read the fields, or the error text instead. Refused and accepted values sit in separate tables
 * that meet at the limits, so moving a limit means looking at both. The free-space test calls its
 * function directly, with made-up disk figures and then with a real disk.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvake {
namespace {

// The list holds the arguments without a program name: an empty list is valid, while a bare word
// such as "station" is refused. The vector ends with the call, but the views in it point at string
// literals, which last for the whole run.
CommandLineResult Parse(std::vector<std::string_view> args) {
  return ParseStationCommandLine(args);
}

TEST(StationCommandLine, ReadsEveryOption) {
  // Covers both ways to give a value: as the next argument (--dir) and after an equals sign
  // (--input=).
  const auto r = Parse({"--headless", "--dir", "/var/lib/orvake", "--input=alsa:plughw:1,0",
                        "--http", "127.0.0.1:8080"});
  // An ASSERT, because it leaves the test at once: the lines below dereference options, which must
  // not happen when it is empty.
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_TRUE(r.options->headless);
  EXPECT_EQ(r.options->dir, "/var/lib/orvake");
  EXPECT_EQ(r.options->input.kind, "alsa");
  // Only the first colon parts kind from name: "alsa:plughw:1,0" gives "alsa" and "plughw:1,0",
  // which keeps its own colon.
  EXPECT_EQ(r.options->input.name, "plughw:1,0");
  ASSERT_TRUE(r.options->http);
  EXPECT_EQ(r.options->http->HostPort(), "127.0.0.1:8080");

  const auto none = Parse({});
  ASSERT_TRUE(none.options);
  EXPECT_FALSE(none.options->headless);
  EXPECT_EQ(none.options->dir, "");
  EXPECT_EQ(none.options->input.kind, "");
  EXPECT_FALSE(none.options->http);

  // A kind without a colon leaves the name empty. "pulse:" with nothing after it is refused in the
  // next test, so an empty name here means that none was given.
  const auto pulse = Parse({"--input", "pulse"});
  ASSERT_TRUE(pulse.options);
  EXPECT_EQ(pulse.options->input.kind, "pulse");
  EXPECT_EQ(pulse.options->input.name, "");
}

TEST(StationCommandLine, RefusesWrongCommandLinesWithOneLine) {
  // Numeric limits are tried one step outside: rates 2399 and 1536001, channels 0 and 33, I/Q
  // rates 47999 and 3200001, days 0 and 36501. The values just inside are accepted in the later
  // tests, so the two sides pin each limit exactly.
  const struct {
    std::vector<std::string_view> args;
    // The exact text expected, or nullptr where the wording is left open and any non-empty single
    // line will do.
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"station"}, "unexpected argument \"station\""},
      {{"--dir"}, "--dir needs a value"},
      {{"--dir="}, "--dir needs a value"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"-dir", "a"}, "unknown option \"-dir\""},
      {{"--dir", "a", "--dir", "b"}, "--dir given twice"},
      {{"--input", "oss"},
       "--input \"oss\" is not pulse, pulse:SOURCE, alsa, alsa:DEVICE, pipe:COMMAND, stdin, demo "
       "or demo:SEED"},
      {{"--input", "pulse:"},
       "--input \"pulse:\" is not pulse, pulse:SOURCE, alsa, alsa:DEVICE, pipe:COMMAND, stdin, "
       "demo or demo:SEED"},
      {{"--input", "alsa:hw\n0"}, nullptr},
      {{"--http", "8080"}, nullptr},
      {{"--http", "localhost:0"}, nullptr},
      {{"--http", "localhost:65536"}, nullptr},
      {{"--http", "::1:80"}, nullptr},
      {{"--headless", "--headless"}, "--headless given twice"},
      {{"--input", "pipe:"}, nullptr},
      {{"--input", "pipe:  "}, nullptr},
      {{"--input", "stdin:x"}, nullptr},
      {{"--input", "demo:x"}, nullptr},
      {{"--input", "demo", "--input-format", "u8:8192"},
       "--input-format is for --input pipe:COMMAND or stdin"},
      {{"--input-format", "s16le:48000"}, "--input-format is for --input pipe:COMMAND or stdin"},
      {{"--input", "pulse", "--input-format", "u8:8192"},
       "--input-format is for --input pipe:COMMAND or stdin"},
      {{"--input", "stdin", "--input-format", "s24le:48000"},
       "--input-format \"s24le:48000\": the encoding is not u8, s16le, s32le, f32le, cu8, cs8, "
       "cs16le or cf32le"},
      {{"--input", "stdin", "--input-format", "s16le:2399"},
       "--input-format \"s16le:2399\": the rate must be 2400 to 1536000 samples/s"},
      {{"--input", "stdin", "--input-format", "s16le:1536001"}, nullptr},
      {{"--input", "stdin", "--input-format", "s16le:48000:0"},
       "--input-format \"s16le:48000:0\": the channels must be 1 to 32"},
      {{"--input", "stdin", "--input-format", "s16le:48000:33"}, nullptr},
      {{"--input", "stdin", "--input-format", "s16le"}, nullptr},
      {{"--input", "stdin", "--input-format", "s16le:48000:1:1"}, nullptr},
      {{"--input", "stdin", "--input-format", "cu8:47999"},
       "--input-format \"cu8:47999\": the I/Q rate must be 48000 to 3200000 samples/s"},
      {{"--input", "stdin", "--input-format", "cf32le:3200001"}, nullptr},
      {{"--input", "stdin", "--input-format", "cs16le:240000:2"},
       "--input-format \"cs16le:240000:2\": an I/Q layout is IQ:RATE, without CHANNELS"},
      {{"--input", "stdin", "--iq-shift", "10"},
       "--iq-shift is for I/Q input (--input-format cu8:RATE ...)"},
      {{"--input", "stdin", "--input-format", "cu8:240000", "--iq-shift", "1e3"},
       "--iq-shift \"1e3\" is not a number of hertz (-100000 to 100000)"},
      {{"--input", "stdin", "--input-format", "cu8:240000", "--iq-shift", "100000.5"}, nullptr},
      {{"--input", "stdin", "--input-format", "cu8:240000", "--iq-shift", "nan"}, nullptr},
      {{"--input", "stdin", "--input-format", "s16le:48k"}, nullptr},
      {{"--input", "stdin", "--input-format", "s16le:\n48000"},
       "--input-format \"s16le:?48000\": the rate must be 2400 to 1536000 samples/s"},
      {{"--list-inputs", "--list-inputs"}, "--list-inputs given twice"},
      {{"--keep-charts", "0"}, "--keep-charts \"0\" is not a number of days (1 to 36500)"},
      {{"--keep-charts", "-3"}, nullptr},
      {{"--keep-charts", "1.5"}, nullptr},
      {{"--keep-charts", "36501"}, nullptr},
      {{"--keep-charts"}, "--keep-charts needs a value"},
      {{"--keep-charts", "4", "--keep-charts", "5"}, "--keep-charts given twice"},
      {{"--min-free", "500X"}, nullptr},
      {{"--min-free", "0M"}, "--min-free \"0M\" is not a size such as 500M or 2G"},
      {{"--min-free", "2GB"}, nullptr},
      {{"--min-free", "G"}, nullptr},
      {{"--min-free", "99999999999T"}, nullptr},
      {{"--min-free"}, "--min-free needs a value"},
      {{"--clips="}, "--clips needs a value"},
      {{"--clips"}, "--clips needs a value"},
      {{"--clips", "a", "--clips", "b"}, "--clips given twice"},
  };
  for (const auto& c : cases) {
    const auto r = Parse(c.args);
    // front() needs a non-empty list, so a new row must hold at least one argument.
    EXPECT_FALSE(r.options) << c.args.front();
    // This must hold even when the refused argument itself contains a line break: "s16le:\n48000"
    // is quoted back as "s16le:?48000".
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    // The null test has to come first, since comparing a std::string with a null pointer is
    // undefined.
    if (c.error != nullptr) {
      EXPECT_EQ(r.error, c.error);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
  // An IPv6 address needs its brackets, which set its colons apart from the one before the port;
  // "::1:80" is refused above. HostPort gives the brackets back.
  const auto v6 = Parse({"--http", "[::1]:8080"});
  ASSERT_TRUE(v6.options) << v6.error;
  ASSERT_TRUE(v6.options->http);
  EXPECT_EQ(v6.options->http->HostPort(), "[::1]:8080");
  // Only the port: the loopback address, so nothing is exposed by accident.
  const auto portOnly = Parse({"--http", ":8080"});
  ASSERT_TRUE(portOnly.options);
  EXPECT_EQ(portOnly.options->http->HostPort(), "127.0.0.1:8080");
}

// Nothing is removed unless asked for; sizes are binary multiples.
TEST(StationCommandLine, ReadsChartRetentionAndFreeSpace) {
  // Zero days and a zero size are refused as values in the table above, so a limit that tests
  // false here was not given at all.
  const auto none = Parse({"--headless"});
  ASSERT_TRUE(none.options);
  EXPECT_FALSE(none.options->keepChartsDays);
  EXPECT_FALSE(none.options->minFreeBytes);
  EXPECT_TRUE(none.options->clipsDir.empty());
  const auto clips = Parse({"--clips", "clips"});
  ASSERT_TRUE(clips.options) << clips.error;
  EXPECT_EQ(clips.options->clipsDir, "clips");
  // A size without a suffix is in bytes, and a suffix multiplies by a power of 1024: 500M is 500 *
  // 2^20 = 524288000. The small k in 750k is accepted too. The day counts include both ends of the
  // range, 1 and 36500.
  const struct {
    std::vector<std::string_view> args;
    int days;
    std::uint64_t bytes;
  } cases[] = {
      {{"--keep-charts", "400", "--min-free", "500M"}, 400, 500ull << 20},
      {{"--keep-charts=1", "--min-free=2G"}, 1, 2ull << 30},
      {{"--keep-charts", "36500", "--min-free", "750k"}, 36500, 750ull << 10},
      {{"--keep-charts", "7", "--min-free", "1T"}, 7, 1ull << 40},
      {{"--keep-charts", "30", "--min-free", "123456789"}, 30, 123456789},
  };
  for (const auto& c : cases) {
    const auto r = Parse(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->keepChartsDays, c.days);
    EXPECT_EQ(r.options->minFreeBytes, c.bytes);
  }
}

// A --min-free that the station folder's disk cannot even hold is refused
// at start (1T on a 252 GB disk would remove every chart as it is saved).
TEST(StationCommandLine, RefusesAMinFreeAboveTheDisksSize) {
  // The 64-bit type is needed for the products below: 252 * 2^30 is about 270 billion, far beyond
  // 32 bits.
  constexpr std::uint64_t kGiB = 1ull << 30;
  // DiskSpace takes the free bytes first and the total second, and only the total decides. The
  // limit lies at equality: 252 GiB on a 252 GiB disk is refused, one byte less is accepted even
  // with nothing free.
  const struct {
    std::uint64_t minFree;
    std::optional<DiskSpace> disk;
    const char* problem;  // "" for none
  } cases[] = {
      {1ull << 40, DiskSpace{100 * kGiB, 252 * kGiB},
       "--min-free 1.0 TiB is more than the station folder's disk holds (252.0 GiB): it could "
       "never be kept free"},
      {252 * kGiB, DiskSpace{100 * kGiB, 252 * kGiB},
       "--min-free 252.0 GiB is more than the station folder's disk holds (252.0 GiB): it could "
       "never be kept free"},
      {5ull << 20, DiskSpace{2ull << 20, 20ull << 20}, ""},  // more than is free now: fine
      {252 * kGiB - 1, DiskSpace{0, 252 * kGiB}, ""},
      {1ull << 40, std::nullopt, ""},  // a disk that cannot be asked: left to the station
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MinFreeProblem(c.minFree, c.disk), c.problem) << c.minFree;
  }
  // The real disk of a folder.
  const auto here = ReadDiskSpace("/");
  ASSERT_TRUE(here);
  // Both checks derive from the total just read, so they do not depend on how large or how full
  // the disk of the test machine is.
  EXPECT_NE(MinFreeProblem(here->totalBytes, here), "");
  EXPECT_EQ(MinFreeProblem(here->totalBytes / 2, here), "");
}

TEST(StationCommandLine, ReadsRawInputsAndTheirFormat) {
  using F = WaveConverter::SampleFormat;
  // The README's RTL-SDR station: the command is one argument, spaces and all.
  const auto sdr = Parse({"--headless", "--input", "pipe:rtl_fm -M usb -f 143.049M -s 48000 -",
                          "--input-format", "s16le:48000"});
  ASSERT_TRUE(sdr.options) << sdr.error;
  EXPECT_EQ(sdr.options->input.kind, "pipe");
  EXPECT_EQ(sdr.options->input.name, "rtl_fm -M usb -f 143.049M -s 48000 -");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(sdr.options->input.raw, (RawFormat{F::Int16, 48000, 1}));

  // The format may come first; without it, s16le:48000:1.
  const auto stdinFirst = Parse({"--input-format=f32le:96000:2", "--input=stdin"});
  // An --input-format without a raw input is refused, yet here it comes before its --input.
  // Whether the two fit can therefore be judged only once the whole list has been read.
  ASSERT_TRUE(stdinFirst.options) << stdinFirst.error;
  EXPECT_EQ(stdinFirst.options->input.kind, "stdin");
  EXPECT_EQ(stdinFirst.options->input.raw, (RawFormat{F::Float32, 96000, 2}));
  // The shift begins with a dash and still counts as the value of --iq-shift, not as another
  // option.
  const auto shifted =
      Parse({"--input", "stdin", "--input-format", "cu8:240000", "--iq-shift", "-37.5"});
  ASSERT_TRUE(shifted.options) << shifted.error;
  EXPECT_EQ(shifted.options->input.raw.iqShiftHz, -37.5);
  // A shift that was not given stays nullopt, which keeps it distinct from a given shift of 0.
  const auto unshifted = Parse({"--input", "stdin", "--input-format", "cu8:240000"});
  ASSERT_TRUE(unshifted.options) << unshifted.error;
  EXPECT_EQ(unshifted.options->input.raw.iqShiftHz, std::nullopt);  // not fixed
  const auto plain = Parse({"--input", "stdin"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->input.raw, (RawFormat{F::Int16, 48000, 1}));

  // Plain encodings set the sample format and default to one channel. The I/Q ones are all
  // expected as Int16 with 2 channels, and the fourth field alone tells them apart:
  // "cf32le:240000" becomes Int16, 240000, 2, kCf32le.
  const struct {
    const char* text;
    RawFormat format;
  } formats[] = {
      {"u8:8192", {F::UInt8, 8192, 1}},
      {"s32le:2400:32", {F::Int32, 2400, 32}},
      {"s16le:1536000:1", {F::Int16, 1536000, 1}},
      {"cu8:2400000", {F::Int16, 2400000, 2, IqLayout::kCu8}},
      {"cs8:48000", {F::Int16, 48000, 2, IqLayout::kCs8}},
      {"cs16le:3200000", {F::Int16, 3200000, 2, IqLayout::kCs16le}},
      {"cf32le:240000", {F::Int16, 240000, 2, IqLayout::kCf32le}},
  };
  for (const auto& f : formats) {
    const auto r = Parse({"--input", "pipe:true", "--input-format", f.text});
    ASSERT_TRUE(r.options) << f.text << ": " << r.error;
    EXPECT_EQ(r.options->input.raw, f.format) << f.text;
  }

  // Accepted on its own, without an --input.
  const auto list = Parse({"--list-inputs"});
  ASSERT_TRUE(list.options);
  EXPECT_TRUE(list.options->listInputs);
}

// Help and version requests come back as options with a flag set, not as errors, and neither flag
// sets the other.
TEST(StationCommandLine, AsksForHelpOrTheVersion) {
  for (const std::string_view arg : {"--help", "-h"}) {
    const auto r = Parse({arg});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_TRUE(r.options->help);
    EXPECT_FALSE(r.options->version);
  }
  const auto v = Parse({"--version"});
  ASSERT_TRUE(v.options) << v.error;
  EXPECT_TRUE(v.options->version);
  EXPECT_FALSE(v.options->help);
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(StationVersion(), ORVAKE_TEST_VERSION);
}

}  // namespace
}  // namespace orvake
