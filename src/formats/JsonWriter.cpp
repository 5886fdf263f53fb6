/*
 * Builds compact JSON by appending to one string. Keys and values pass through BeforeValue, which
 * consults the stack of open containers to place commas, while a flag set by Key lets the
 * following value come straight after the colon. End takes the closing character from the stack.
 * Nothing is closed automatically, so the text is complete only after an End for each Object and
 * Array.
 */
#include "formats/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace orvake {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence starting at text[at] (at least one
// byte past ASCII), or 0 when none starts there. The same rule as the
// reader's: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t more = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at <= more) {
    return 0;
  }
  for (std::size_t i = 1; i <= more; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (c & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return more + 1;
}

void PutString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = SequenceLength(text, i);
      if (n == 0) {
        out += kReplacement;
        // Moves on one byte only, so the next byte is judged afresh: E2 followed by 'A' gives
        // U+FFFD and then 'A'.
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

}  // namespace

// The comma before a member is written by its key, not its value. After {"a":1 the next Key finds
// `filled` set and adds the comma; the value that follows only clears `afterKey_`.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!open_.empty()) {
    if (open_.back().filled) {
      out_ += ',';
    }
    open_.back().filled = true;
  }
}

JsonWriter& JsonWriter::Object() {
  BeforeValue();
  out_ += '{';
  open_.push_back({'}', false});
  return *this;
}

JsonWriter& JsonWriter::Array() {
  BeforeValue();
  out_ += '[';
  open_.push_back({']', false});
  return *this;
}

JsonWriter& JsonWriter::End() {
  if (afterKey_) {
    // A key without its value: null keeps the text readable.
    Null();
  }
  if (!open_.empty()) {
    out_ += open_.back().closer;
    open_.pop_back();
  }
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  PutString(out_, key);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  PutString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::Fixed(double value, int decimals, MinusZero minusZero) {
  // Returns before BeforeValue, because Null calls it itself; calling it twice could write a stray
  // comma.
  if (!std::isfinite(value)) {
    return Null();
  }
  BeforeValue();
  // Room for any finite double in %f with up to 17 decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string_view written = text;
  // Judged on the rounded text, not the value: -0.04 with one decimal prints as "-0.0" and loses
  // its sign, while "-0.1" has another digit and keeps it.
  if (minusZero == MinusZero::kDropped && written.starts_with('-') &&
      written.find_first_not_of("0.", 1) == std::string_view::npos) {
    written.remove_prefix(1);
  }
  out_ += written;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

std::string JsonString(std::string_view text) {
  std::string out;
  PutString(out, text);
  return out;
}

}  // namespace orvake
