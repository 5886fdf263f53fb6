#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvake {

// The one writer of the JSON that ORVAKE sends and serves (network
// messages, the web page's status). It writes compact JSON (no blanks) that
// the strict reader (formats/Json.h) always accepts:
//  - strings in valid UTF-8: a byte that does not begin a valid sequence
//    (a stray continuation byte, an overlong form, a surrogate, a code point
//    past U+10FFFF, a cut sequence) is written as U+FFFD, one for each such
//    byte; '"' and '\' are escaped, and the control characters U+0000 to
//    U+001F and U+007F as \u00xx (lower-case hex);
//  - numbers finite: a NaN or an infinity is written as null;
//  - commas and colons where they belong.
// Keys and values are written in the order given. Building an unbalanced
// document (a value where a key is due, End with nothing open) is the
// caller's fault and is not checked beyond what keeps the text well formed.
class JsonWriter {
 public:
  // Whether a number that rounds to zero from below keeps its sign ("-0.0")
  // or is written as zero ("0.0"), as the logs write levels.
  enum class MinusZero { kKept, kDropped };

  JsonWriter& Object();  // {
  JsonWriter& Array();   // [
  JsonWriter& End();     // the } or ] of the innermost one open

  // The key of the next member of the object open.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view text);
  template <std::integral Whole>
  JsonWriter& Integer(Whole value) {
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
  }
  // `value` with `decimals` (0 to 17) digits after the point (printf's %.Nf).
  JsonWriter& Fixed(double value, int decimals, MinusZero minusZero = MinusZero::kKept);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();

  struct Open {
    char closer;  // '}' or ']'
    bool filled;  // a member or an item has been written in it
  };
  std::string out_;
  std::vector<Open> open_;
  bool afterKey_ = false;
};

// `text` as a JSON string literal, quotes included, by the rules above.
std::string JsonString(std::string_view text);

}  // namespace orvake
