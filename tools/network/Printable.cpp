/*
 * Makes text fit for printing in one pass over its bytes, escaping control characters and copying
 * the rest.
 */
#include "network/Printable.h"

#include <cstdio>

namespace orvake::network {

namespace {

void Escape(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or bytes from 0x80 up could compare as negative and pass for C0 controls.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      Escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: the C1 controls (CSI among them).
      Escape(out, c);
      // Takes the second byte too, so C2 9B becomes \xc2\x9b and the loop does not meet 9B again.
      Escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace orvake::network
