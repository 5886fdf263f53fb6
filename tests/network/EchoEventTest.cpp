/*
 * Checks the message a station sends for one echo: its exact JSON text, reading it back, and the
 * refusal of faulty ones. The tests start from one sample echo and change a single thing at a
 * time. The id, built from station and start second, and the strict ISO time form are tested on
 * their own as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "network/EchoEvent.h"

namespace orvake {
namespace {

// The peak and the clock error are exact in binary and in the decimals the message prints, so they
// can be compared with == after a round trip.
EchoEvent Sample() {
  EchoEvent e;
  e.station = "Nord-1";
  e.startUtc = 1797422405;  // 2026-12-16 12:00:05 UTC
  e.durationS = 3;
  e.peakDb = -41.5;
  e.peakHz = 1002;
  e.clock = {true, 12.25};
  return e;
}

TEST(EchoEvent, MessageHasTheFieldsInTheirForm) {
  // The whole text is compared, so the order of the fields and the number of decimals count too:
  // 12.25 is written as 12.250.
  EXPECT_EQ(EchoEventJson(Sample()),
            "{\"station\":\"Nord-1\",\"id\":\"Nord-1-20261216T120005Z\","
            "\"start_utc\":\"2026-12-16T12:00:05Z\",\"duration_s\":3,\"peak_db\":-41.5,"
            "\"peak_hz\":1002,\"clock\":{\"synchronised\":true,\"max_error_ms\":12.250}}");
}

TEST(EchoEvent, ReadsBackWhatItWrites) {
  EchoEvent e = Sample();
  // The second clock has no error estimate, which must come back as no value and not as 0.
  for (const auto& clock : {EchoClock{true, 12.25}, EchoClock{false, std::nullopt}}) {
    e.clock = clock;
    const EchoEvent back = ParseEchoEvent(EchoEventJson(e));
    EXPECT_EQ(back.station, e.station);
    EXPECT_EQ(back.startUtc, e.startUtc);
    EXPECT_EQ(back.durationS, e.durationS);
    EXPECT_EQ(back.peakDb, e.peakDb);
    EXPECT_EQ(back.peakHz, e.peakHz);
    EXPECT_EQ(back.clock.synchronised, clock.synchronised);
    EXPECT_EQ(back.clock.maxErrorMs, clock.maxErrorMs);
  }
}

TEST(EchoEvent, IdIsTheStationAndItsStartSecond) {
  EchoEvent e = Sample();
  const std::string id = EchoId(e);
  e.peakDb = -10.0;  // the same echo, sent again with other readings
  e.durationS = 9;
  EXPECT_EQ(EchoId(e), id);
  e.startUtc += 1;
  EXPECT_NE(EchoId(e), id);
  // Both start at second 0, so only the station can tell the ids apart.
  EXPECT_NE(EchoId("A", 0), EchoId("B", 0));
}

TEST(EchoEvent, RefusesEachFaultyField) {
  const std::string good = EchoEventJson(Sample());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string m = good;
    const auto at = m.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return m.replace(at, from.size(), to);
  };
  // Each entry breaks one rule while the rest stays good. Durations of 0 and 3601 lie outside the
  // range taken. The last entry adds only spaces, which JSON allows after a value, so its length
  // alone must get it refused.
  const std::string bad[] = {
      "[]",
      "{}",
      with("\"station\":\"Nord-1\",", ""),                       // field missing
      with("\"station\":\"Nord-1\"", "\"station\":\"Nord/1\""),  // not a topic level
      with("\"station\":\"Nord-1\"", "\"station\":\"\""),
      with("\"station\":\"Nord-1\"", "\"station\":\"" + std::string(33, 'a') + "\""),
      with("\"id\":\"Nord-1-20261216T120005Z\"", "\"id\":\"x\""),  // id not its start
      with("12:00:05Z", "12:00:05"),                               // not UTC
      with("2026-12-16T12:00:05Z\",\"dur", "2026-02-30T12:00:05Z\",\"dur"),
      with("\"duration_s\":3", "\"duration_s\":0"),
      with("\"duration_s\":3", "\"duration_s\":3.5"),
      with("\"duration_s\":3", "\"duration_s\":\"3\""),
      with("\"duration_s\":3", "\"duration_s\":3601"),
      with("\"peak_db\":-41.5", "\"peak_db\":-1e9"),
      with("\"peak_hz\":1002", "\"peak_hz\":-1"),
      with("\"synchronised\":true", "\"synchronised\":1"),
      with("\"max_error_ms\":12.250", "\"max_error_ms\":-1"),
      with("\"max_error_ms\":12.250", "\"max_error_ms\":\"12\""),
      with("\"clock\":{", "\"extra\":1,\"clock\":{"),  // unknown field
      with("\"synchronised\"", "\"x\":1,\"synchronised\""),
      good + " " + std::string(kMostEchoMessageBytes, ' '),  // too long
  };
  for (const std::string& m : bad) {
    EXPECT_THROW(ParseEchoEvent(m), NetworkMessageError) << m;
  }
  // The unchanged message must pass, or a parser that refuses everything would satisfy the loop
  // above.
  EXPECT_NO_THROW(ParseEchoEvent(good));
}

TEST(EchoEvent, IsoTimesOnlyInTheirExactForm) {
  EXPECT_EQ(ParseIsoUtc("2024-02-29T23:59:59Z"), 1709251199);
  EXPECT_EQ(IsoUtc(1709251199), "2024-02-29T23:59:59Z");
  EXPECT_EQ(LogUtc(1709251199), "2024-02-29 23:59:59");
  // 2023 has no 29 February, and hour 24 is refused. "+024" fills the four places of a year, but a
  // sign is not a digit. The years run from 1970 to 2200, as in the logs.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
                          "2024-01-01 00:00:00Z", "2024-01-01T00:00:00+00", "1969-12-31T23:59:59Z",
                          "2201-01-01T00:00:00Z", "+024-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseIsoUtc(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvake
