#include <gtest/gtest.h>

#include <string>

#include "formats/Json.h"

namespace orvake {
namespace {

TEST(Json, ReadsEveryKindOfValue) {
  const JsonValue v = ParseJson(
      R"( {"a": [1, -2.5e1, true, false, null], "b": {"c": "x\"\\\/\u00e9\ud83d\ude00"}} )");
  ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
  const JsonValue& a = *v.Find("a");
  ASSERT_EQ(a.items.size(), 5u);
  EXPECT_TRUE(a.items[0].integral);
  EXPECT_EQ(a.items[0].number, 1.0);
  EXPECT_FALSE(a.items[1].integral);
  EXPECT_EQ(a.items[1].number, -25.0);
  EXPECT_TRUE(a.items[2].boolean);
  EXPECT_EQ(a.items[4].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v.Find("b")->Find("c")->text, "x\"\\/\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(v.Find("z"), nullptr);
}

TEST(Json, RefusesWhatTheGrammarDoesNotAllow) {
  const char* const bad[] = {
      "",                       // nothing
      "{",                      // unended
      "{\"a\":1,}",             // trailing comma
      "[1,]",                   //
      "{\"a\":1,\"a\":2}",      // duplicate key
      "{'a':1}",                // single quotes
      "01",                     // leading zero
      "1.",                     // no digits after the point
      "1e",                     // no exponent digits
      "-",                      //
      "+1",                     //
      "1e999",                  // not finite
      "NaN",                    //
      "tru",                    //
      "\"a\tb\"",               // raw control character
      "\"\\x\"",                // unknown escape
      "\"\\ud800\"",            // lone surrogate
      "\"\\udc00\"",            //
      "\"\xc0\xaf\"",           // overlong UTF-8
      "\"\xed\xa0\x80\"",       // surrogate in UTF-8
      "\"\xff\"",               //
      "\"\xe2\x82\"",           // cut short
      "{} {}",                  // text after the value
      "/* c */ {}",             // comments
      "[[[[[[[[[[1]]]]]]]]]]",  // too deep
  };
  for (const char* text : bad) {
    EXPECT_THROW(ParseJson(text), JsonError) << text;
  }
  EXPECT_NO_THROW(ParseJson("[[[[[[[[1]]]]]]]]"));  // kMostJsonDepth deep
}

}  // namespace
}  // namespace orvake
