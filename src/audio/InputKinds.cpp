/*
 * Builds the table of input kinds from InputKindList.h and answers lookups and text requests from
 * it. The list is included twice under different definitions of ORVAKE_INPUT_KIND, first to
 * declare the rows, then to collect their addresses, so table order is list order. The text
 * functions walk that table on each call.
 */
#include <algorithm>

#include "audio/InputKind.h"

namespace orvake {

#define ORVAKE_INPUT_KIND(row) extern const InputKind row;
#include "audio/InputKindList.h"
#undef ORVAKE_INPUT_KIND

namespace {

// Holds addresses only, so the table is a compile-time constant even though the rows are defined
// in other files.
constexpr const InputKind* kKinds[] = {
#define ORVAKE_INPUT_KIND(row) &row,
#include "audio/InputKindList.h"
#undef ORVAKE_INPUT_KIND
};

// The returned views point into `text`, which must outlive them; repeated spaces yield no empty
// words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start < text.size();) {
    // At the last word find gives npos; min turns it into the size, so `end + 1` cannot wrap to 0
    // and restart the loop.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) {
      words.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return words;
}

// "a, b, c or d".
std::string Alternatives(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      out += i + 1 == words.size() ? " or " : ", ";
    }
    out += words[i];
  }
  return out;
}

}  // namespace

std::span<const InputKind* const> InputKinds() {
  return kKinds;
}

const InputKind* FindInputKind(std::string_view name) {
  for (const InputKind* kind : kKinds) {
    if (kind->name == name) {
      return kind;
    }
  }
  return nullptr;
}

std::string InputFormsText() {
  std::vector<std::string_view> forms;
  for (const InputKind* kind : kKinds) {
    for (std::string_view form : Words(kind->forms)) {
      forms.push_back(form);
    }
  }
  return Alternatives(forms);
}

std::string RawInputFormsText() {
  std::vector<std::string_view> forms;
  for (const InputKind* kind : kKinds) {
    if (kind->raw) {
      for (std::string_view form : Words(kind->forms)) {
        forms.push_back(form);
      }
    }
  }
  return Alternatives(forms);
}

std::string InputHelpText() {
  std::string out;
  for (const InputKind* kind : kKinds) {
    if (!out.empty()) {
      out += "; ";
    }
    out += kind->help;
  }
  return out;
}

std::string InputChoicesText() {
  std::string out;
  for (const InputKind* kind : kKinds) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kind->choices;
  }
  return out;
}

// Without a colon `spec.name` stays as it was.
bool ParseDeviceName(std::optional<std::string_view> rest, InputSpec& spec) {
  if (!rest) {
    return true;
  }
  // A device or source name is one printable line: a control character
  // would only garble every message that names the input.
  if (rest->empty() || std::any_of(rest->begin(), rest->end(), [](char c) {
        // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from counting as
        // control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    return false;
  }
  spec.name = std::string(*rest);
  return true;
}

}  // namespace orvake
