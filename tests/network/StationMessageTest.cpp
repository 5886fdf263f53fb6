// The station's own messages as the network's strict reader takes them: an
// observer's texts from Observer.ini may hold any bytes.
#include <gtest/gtest.h>

#include <string>

#include "formats/Json.h"
#include "network/EchoPublisher.h"

namespace orvake {
namespace {

TEST(StationMessage, StatusWithValidTextsIsWrittenAsBefore) {
  StationDescription d;
  d.observer = "Ana\xc3\xafs";
  d.latitude = 50.0755;
  d.longitude = -14.4378;
  d.frequency = "143.050 MHz";
  d.version = "1.2";
  EXPECT_EQ(OnlineStatusJson("Nord-1", d),
            "{\"station\":\"Nord-1\",\"state\":\"online\",\"observer\":\"Ana\xc3\xafs\","
            "\"latitude\":50.075500,\"longitude\":-14.437800,\"frequency\":\"143.050 MHz\","
            "\"version\":\"1.2\"}");
  EXPECT_EQ(OfflineStatusJson("Nord-1"), "{\"station\":\"Nord-1\",\"state\":\"offline\"}");
  EXPECT_EQ(HourJson("Nord-1", 1797422400, 17, 3599.5),
            "{\"station\":\"Nord-1\",\"hour_utc\":\"2026-12-16T12:00:00Z\",\"echoes\":17,"
            "\"seconds_recorded\":3599.5}");
}

TEST(StationMessage, StatusWithInvalidUtf8AndControlsStaysReadable) {
  StationDescription d;
  d.observer = "Ana\xefs";                                  // Latin-1, not UTF-8
  d.frequency = std::string("143\"050\\\x01\x7f\xc3", 11);  // quote, backslash, controls, cut
  d.version = "\xed\xa0\x80";                               // an encoded surrogate
  const JsonValue status = ParseJsonObject(OnlineStatusJson("Nord-1", d), 1024);
  EXPECT_EQ(status.Find("observer")->text, "Ana\xef\xbf\xbds");
  EXPECT_EQ(status.Find("frequency")->text, "143\"050\\\x01\x7f\xef\xbf\xbd");
  EXPECT_EQ(status.Find("version")->text, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace orvake
