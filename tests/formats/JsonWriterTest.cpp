#include "formats/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formats/Json.h"

namespace orvake {
namespace {

// What the writer makes of a string, as the reader reads it back.
std::string ReadBack(std::string_view text) {
  JsonWriter json;
  json.Object().Key("k").String(text).End();
  const JsonValue root = ParseJson(json.Text());
  EXPECT_EQ(root.kind, JsonValue::Kind::kObject);
  const JsonValue* v = root.Find("k");
  return v == nullptr ? std::string("(missing)") : v->text;
}

TEST(JsonWriter, ValidTextReadsBackTheSame) {
  const std::string cases[] = {
      "",
      "plain",
      "a\"b\\c/d",
      std::string("\x00\x01\x1f\x7f\n\r\t", 7),
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa0",  // é € and a four-byte character
      "\xef\xbf\xbf\xf4\x8f\xbf\xbf",          // U+FFFF and U+10FFFF, the ends of the ranges
      "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80",  // the shortest forms of each length
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(ReadBack(text), text) << text;
  }
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharactersTheReaderTakes) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"a\xff"
       "b",
       "a" + r + "b"},                      // never a UTF-8 byte
      {"\x80", r},                          // a stray continuation byte
      {"\xc0\xaf", r + r},                  // overlong '/'
      {"\xe0\x80\xaf", r + r + r},          // overlong, three bytes
      {"\xed\xa0\x80", r + r + r},          // a surrogate, U+D800
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xf5\x80\x80\x80", r + r + r + r},  // a lead byte past F4
      {"\xc3", r},                          // cut at the end
      {"\xe2\x82", r + r},                  // cut at the end, three bytes
      {"\xe2\x82"
       "x\xc3\xa9",
       r + r + "x\xc3\xa9"},                               // cut before more text
      {"\"\xc3\x28\"", "\"" + r + "(\""},                  // a quote around a bad pair
      {"\x01\xfe\x7f", std::string("\x01") + r + "\x7f"},  // with control characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBack(c.in), c.out) << c.in;
  }
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(JsonString(std::string("q\"b\\\x00\x1f\x7f\n", 8)),
            "\"q\\\"b\\\\\\u0000\\u001f\\u007f\\u000a\"");
  // Keys follow the same rule.
  JsonWriter json;
  json.Object().Key("a\"\xff").Integer(1).End();
  EXPECT_EQ(json.Text(), "{\"a\\\"\xef\xbf\xbd\":1}");
  EXPECT_NO_THROW(ParseJson(json.Text()));
}

TEST(JsonWriter, WritesCompactDocumentsWithCommasWhereTheyBelong) {
  JsonWriter json;
  json.Object()
      .Key("n")
      .Integer(-3)
      .Key("list")
      .Array()
      .Integer(1)
      .Object()
      .End()
      .Array()
      .End()
      .String("x")
      .End()
      .Key("t")
      .Bool(true)
      .Key("f")
      .Bool(false)
      .Key("z")
      .Null()
      .Key("big")
      .Integer(std::numeric_limits<std::uint64_t>::max())
      .End();
  EXPECT_EQ(json.Text(),
            "{\"n\":-3,\"list\":[1,{},[],\"x\"],\"t\":true,\"f\":false,\"z\":null,"
            "\"big\":18446744073709551615}");
  EXPECT_NO_THROW(ParseJson(json.Text()));
}

TEST(JsonWriter, FixedNumbersAsPrintfWritesThemAndNeverANonNumber) {
  struct Case {
    double v;
    int decimals;
    JsonWriter::MinusZero minusZero;
    const char* out;
  } const cases[] = {
      {-41.25, 1, JsonWriter::MinusZero::kKept, "-41.2"},  // printf's rounding of the binary value
      {12.5, 3, JsonWriter::MinusZero::kKept, "12.500"},
      {50.123456789, 6, JsonWriter::MinusZero::kKept, "50.123457"},
      {-0.04, 1, JsonWriter::MinusZero::kKept, "-0.0"},
      {-0.04, 1, JsonWriter::MinusZero::kDropped, "0.0"},
      {-0.06, 1, JsonWriter::MinusZero::kDropped, "-0.1"},
      {-0.0, 0, JsonWriter::MinusZero::kDropped, "0"},
      {1e300, 1, JsonWriter::MinusZero::kKept, nullptr},  // long, but a number
      {std::nan(""), 1, JsonWriter::MinusZero::kKept, "null"},
      {std::numeric_limits<double>::infinity(), 1, JsonWriter::MinusZero::kKept, "null"},
      {-std::numeric_limits<double>::infinity(), 3, JsonWriter::MinusZero::kDropped, "null"},
  };
  for (const Case& c : cases) {
    JsonWriter json;
    json.Array().Fixed(c.v, c.decimals, c.minusZero).End();
    const JsonValue back = ParseJson(json.Text());
    ASSERT_EQ(back.items.size(), 1u) << json.Text();
    if (c.out != nullptr) {
      EXPECT_EQ(json.Text(), std::string("[") + c.out + "]");
    } else {
      EXPECT_EQ(back.items[0].number, 1e300);
    }
  }
}

}  // namespace
}  // namespace orvake
