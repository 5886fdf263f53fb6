#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvake {
namespace {

CommandLineResult Parse(std::vector<std::string_view> args) {
  return ParseStationCommandLine(args);
}

TEST(StationCommandLine, ReadsEveryOption) {
  const auto r = Parse({"--headless", "--dir", "/var/lib/orvake", "--input=alsa:plughw:1,0",
                        "--http", "127.0.0.1:8080"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_TRUE(r.options->headless);
  EXPECT_EQ(r.options->dir, "/var/lib/orvake");
  EXPECT_EQ(r.options->input.backend, InputSpec::Backend::kAlsa);
  EXPECT_EQ(r.options->input.name, "plughw:1,0");
  ASSERT_TRUE(r.options->http);
  EXPECT_EQ(r.options->http->HostPort(), "127.0.0.1:8080");

  const auto none = Parse({});
  ASSERT_TRUE(none.options);
  EXPECT_FALSE(none.options->headless);
  EXPECT_EQ(none.options->dir, "");
  EXPECT_EQ(none.options->input.backend, InputSpec::Backend::kAuto);
  EXPECT_FALSE(none.options->http);

  const auto pulse = Parse({"--input", "pulse"});
  ASSERT_TRUE(pulse.options);
  EXPECT_EQ(pulse.options->input.backend, InputSpec::Backend::kPulse);
  EXPECT_EQ(pulse.options->input.name, "");
}

TEST(StationCommandLine, RefusesWrongCommandLinesWithOneLine) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"station"}, "unexpected argument \"station\""},
      {{"--dir"}, "--dir needs a value"},
      {{"--dir="}, "--dir needs a folder"},
      {{"--dir", "a", "--dir", "b"}, "--dir given twice"},
      {{"--input", "oss"}, "--input \"oss\" is not pulse, pulse:SOURCE, alsa or alsa:DEVICE"},
      {{"--input", "pulse:"}, "--input \"pulse:\" is not pulse, pulse:SOURCE, alsa or alsa:DEVICE"},
      {{"--input", "alsa:hw\n0"}, nullptr},
      {{"--http", "8080"}, nullptr},
      {{"--http", "localhost:0"}, nullptr},
      {{"--http", "localhost:65536"}, nullptr},
      {{"--http", "::1:80"}, nullptr},
      {{"--headless", "--headless"}, "--headless given twice"},
  };
  for (const auto& c : cases) {
    const auto r = Parse(c.args);
    EXPECT_FALSE(r.options) << c.args.front();
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    if (c.error != nullptr) {
      EXPECT_EQ(r.error, c.error);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
  const auto v6 = Parse({"--http", "[::1]:8080"});
  ASSERT_TRUE(v6.options) << v6.error;
  ASSERT_TRUE(v6.options->http);
  EXPECT_EQ(v6.options->http->HostPort(), "[::1]:8080");
  // Only the port: the loopback address, so nothing is exposed by accident.
  const auto portOnly = Parse({"--http", ":8080"});
  ASSERT_TRUE(portOnly.options);
  EXPECT_EQ(portOnly.options->http->HostPort(), "127.0.0.1:8080");
}

}  // namespace
}  // namespace orvake
