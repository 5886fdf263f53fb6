/*
 * Turns JSON text into a tree of JsonValue in one forward pass by recursive descent, and offers
 * lookups on the result. ParseJson hands the text to a Reader, whose Value chooses a parse method
 * from the next character and is called again by Object and Array for what they contain. These
 * methods share one position, which each leaves just past what it consumed. The first fault
 * throws, so a caller never receives a partial tree. ParseJsonObject adds a size limit before
 * parsing and a check of the root's kind after it.
 */
#include "formats/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvake {

namespace {

// Good for one Document() call, since the position is never reset. It only views the text, which
// must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue Document() {
    Blanks();
    JsonValue value = Value(0);
    Blanks();
    if (pos_ != text_.size()) {
      Fail("text after the value");
    }
    return value;
  }

 private:
  // The offset is where reading stood when the fault was noticed, which may be past its cause: a
  // repeated key is reported just after its closing quote.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw JsonError("JSON at byte " + std::to_string(pos_) + ": " + reason);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // A NUL byte in the text looks the same as the end here, so callers also ask AtEnd() where the
  // difference matters.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void Blanks() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                        text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  void Expect(char c) {
    if (Peek() != c || AtEnd()) {
      Fail(std::string("expected '") + c + "'");
    }
    ++pos_;
  }

  // substr stops at the end of the text, so a cut word such as "tru" simply compares unequal. What
  // follows the word is left to the caller: in "truex" the x is refused by Document as text after
  // the value.
  void Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      Fail("unknown word");
    }
    pos_ += word.size();
  }

  // `depth` counts the containers already open around this value. The root has 0 and its own
  // braces or brackets make 1, so with a limit of 8 eight nested arrays are read and the ninth is
  // refused before its content is touched. This bounds the recursion on the stack.
  JsonValue Value(int depth) {
    if (AtEnd()) {
      Fail("value missing");
    }
    JsonValue v;
    switch (Peek()) {
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case '"':
        v.kind = JsonValue::Kind::kString;
        v.text = String();
        return v;
      case 't':
        Word("true");
        v.kind = JsonValue::Kind::kBool;
        v.boolean = true;
        return v;
      case 'f':
        Word("false");
        v.kind = JsonValue::Kind::kBool;
        return v;
      case 'n':
        // A fresh JsonValue is already null, so only the word has to be consumed.
        Word("null");
        return v;
      default:
        return Number();
    }
  }

  JsonValue Object(int depth) {
    if (depth > kMostJsonDepth) {
      Fail("nested too deeply");
    }
    Expect('{');
    JsonValue v;
    v.kind = JsonValue::Kind::kObject;
    Blanks();
    if (Peek() == '}') {
      ++pos_;
      return v;
    }
    while (true) {
      Blanks();
      if (Peek() != '"') {
        Fail("expected a key");
      }
      std::string key = String();
      if (v.Find(key) != nullptr) {
        Fail("key \"" + key + "\" given twice");
      }
      Blanks();
      Expect(':');
      Blanks();
      JsonValue member = Value(depth);
      v.members.push_back({std::move(key), std::move(member)});
      Blanks();
      // After a comma the loop insists on another key, which is what refuses a trailing comma.
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}');
      return v;
    }
  }

  JsonValue Array(int depth) {
    if (depth > kMostJsonDepth) {
      Fail("nested too deeply");
    }
    Expect('[');
    JsonValue v;
    v.kind = JsonValue::Kind::kArray;
    Blanks();
    if (Peek() == ']') {
      ++pos_;
      return v;
    }
    while (true) {
      Blanks();
      v.items.push_back(Value(depth));
      Blanks();
      // A trailing comma is refused by the next Value call: it sees ']' and ends in Number with
      // "not a value".
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      return v;
    }
  }

  // Receives whatever starts no other kind of value, so stray characters are refused here too. It
  // first walks the JSON number grammar, then converts exactly the bytes walked. For "-12.5e3" it
  // finds two whole digits, one fraction digit and one exponent digit, giving -12500 with
  // `integral` false.
  JsonValue Number() {
    const std::size_t start = pos_;
    if (Peek() == '-') {
      ++pos_;
    }
    auto digits = [&] {
      const std::size_t from = pos_;
      while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        ++pos_;
      }
      return pos_ - from;
    };
    const std::size_t intStart = pos_;
    const std::size_t intDigits = digits();
    if (intDigits == 0) {
      Fail("not a value");
    }
    // "0", "-0" and "0.5" have a single whole digit and pass; "01" has two and is refused.
    if (intDigits > 1 && text_[intStart] == '0') {
      Fail("number with a leading zero");
    }
    bool integral = true;
    if (Peek() == '.' && !AtEnd()) {
      ++pos_;
      integral = false;
      if (digits() == 0) {
        Fail("number without digits after the point");
      }
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      integral = false;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
        ++pos_;
      }
      if (digits() == 0) {
        Fail("number without an exponent");
      }
    }
    JsonValue v;
    v.kind = JsonValue::Kind::kNumber;
    v.integral = integral;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // from_chars ignores the locale, so the point is a point everywhere. A number such as 1e999
    // fits no double and is refused rather than turned into infinity.
    const auto [end, ec] = std::from_chars(first, last, v.number);
    if (ec != std::errc() || end != last || !std::isfinite(v.number)) {
      Fail("number out of range");
    }
    return v;
  }

  unsigned Hex4() {
    if (text_.size() - pos_ < 4) {
      Fail("short \\u escape");
    }
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return code;
  }

  // Encodes one code point in one to four bytes; U+20AC becomes E2 82 AC. The caller has already
  // joined or refused surrogates, so none arrive here.
  static void PutUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // One UTF-8 sequence starting at pos_, copied to `out`; refuses overlong
  // forms, surrogates and code points past U+10FFFF.
  void Utf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    int more = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // C0 and C1 could only begin overlong forms, and leads above F4 only code points past
    // U+10FFFF, so they fall through to the failure.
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
      Fail("invalid UTF-8");
    }
    // The lead byte is counted in what remains, so there must be more than `more` bytes left.
    if (text_.size() - pos_ <= static_cast<std::size_t>(more)) {
      Fail("invalid UTF-8");
    }
    for (int i = 1; i <= more; ++i) {
      const auto c = static_cast<unsigned char>(text_[pos_ + i]);
      if ((c & 0xC0) != 0x80) {
        Fail("invalid UTF-8");
      }
      code = (code << 6) | (c & 0x3F);
    }
    // Some wrong sequences pass the lead test and show only once decoded: E0 80 80 gives 0, below
    // the least 0x800, and ED A0 80 gives the surrogate 0xD800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("invalid UTF-8");
    }
    out.append(text_.substr(pos_, more + 1));
    pos_ += more + 1;
  }

  // Reads keys and string values alike, from the opening quote to just past the closing one, and
  // returns the text with its escapes decoded.
  std::string String() {
    Expect('"');
    std::string out;
    while (true) {
      if (AtEnd()) {
        Fail("string without its end");
      }
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) {
        Fail("control character in a string");
      }
      if (c >= 0x80) {
        Utf8(out);
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) {
        Fail("string without its end");
      }
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = Hex4();
          // A high surrogate takes its low half along below, so a low one met here has no partner.
          if (code >= 0xDC00 && code <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              Fail("lone high surrogate");
            }
            pos_ += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
              Fail("lone high surrogate");
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, code);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The pointer leads into `members` and lasts only as long as that vector is unchanged. A parsed
// value that is no object has no members and yields nullptr.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& m : members) {
    if (m.key == key) {
      return &m.value;
    }
  }
  return nullptr;
}

JsonValue ParseJson(std::string_view text) {
  return Reader(text).Document();
}

JsonValue ParseJsonObject(std::string_view text, std::size_t mostBytes) {
  // Checked before parsing, so an oversized message costs no parsing work; exactly `mostBytes` is
  // still accepted.
  if (text.size() > mostBytes) {
    throw JsonError("longer than " + std::to_string(mostBytes) + " bytes");
  }
  JsonValue root = ParseJson(text);
  if (root.kind != JsonValue::Kind::kObject) {
    throw JsonError("not a JSON object");
  }
  return root;
}

// Keys must match exactly, including case. The result points into `object`, which must outlive it;
// an empty `keys` makes the first member unknown.
const JsonMember* UnknownMember(const JsonValue& object,
                                std::initializer_list<std::string_view> keys) {
  for (const JsonMember& m : object.members) {
    bool known = false;
    for (std::string_view k : keys) {
      known = known || m.key == k;
    }
    if (!known) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace orvake
