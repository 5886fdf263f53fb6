#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "error/Error.h"

namespace orvake {

// A strict reader of the JSON that network messages carry (RFC 8259 and no
// more): no comments, no trailing commas, no leading zeros, no duplicate keys,
// strings in valid UTF-8 without raw control characters. Messages come from
// other machines, so depth and size are bounded and anything else is refused
// with a JsonError naming the offset and the reason.

// Deepest nesting of objects and arrays a message may have.
inline constexpr int kMostJsonDepth = 8;

class JsonError : public Error {
 public:
  using Error::Error;
};

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;    // finite
  bool integral = false;  // the number was written without fraction or exponent
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written, keys distinct

  // The member called `key`, or nullptr.
  const JsonValue* Find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// The one value `text` holds (blanks around it allowed); throws JsonError.
JsonValue ParseJson(std::string_view text);

// A message from the network: at most `mostBytes`, one JSON object; throws
// JsonError saying which it is not.
JsonValue ParseJsonObject(std::string_view text, std::size_t mostBytes);

// The first member of `object` whose key is none of `keys`, or nullptr: the
// messages take exactly their own fields.
const JsonMember* UnknownMember(const JsonValue& object,
                                std::initializer_list<std::string_view> keys);

}  // namespace orvake
