#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/Error.h"

namespace orvake::cli {

// A command line that cannot be used: one line without the program's name,
// naming the argument as it was given.
class UsageError : public orvake::Error {
 public:
  using Error::Error;
};

// What the shell may complete an option's value or a free argument with.
enum class Completion {
  kNone,        // free text
  kFile,        // a file name
  kFolder,      // a folder name
  kInput,       // the choices, and the first word of each line --list-inputs prints
};

// One option of a program: a row of its table. The table drives the parser,
// --help, the man page and the shell completion, so adding an option means
// adding its row and the code that reads it.
struct Option {
  std::string_view name = {};         // the long name without "--"
  std::string_view argument = {};     // the value's name ("DIR"); empty: a switch
  std::string_view description = {};  // one sentence, without the default
  std::string_view allowed = {};      // the values it takes, as words for a person
  std::string_view defaultValue = {}; // shown as "(default: ...)"; empty: none shown
  std::string_view group = {};        // the heading it is listed under in --help
  Completion completion = Completion::kNone;
  // Words the shell offers for the value, separated by spaces ("pulse alsa:").
  std::string_view choices = {};
  // The commands it belongs to, separated by spaces; empty: every command.
  std::string_view commands = {};
  // Given on its own: listed as its own form in the synopsis (--help, --version).
  bool alone = false;
};

// A first word that picks what the program does (orvake-report rmob).
struct Command {
  std::string_view name = {};
  std::string_view description = {};
};

// The arguments that are not options.
struct Positional {
  std::string_view name = {};   // as written in the synopsis ("RECORDING")
  std::string_view noun = {};   // as written in messages ("recording")
  std::string_view description = {};
  std::size_t min = 0;     // required unless --help or --version is given
  std::size_t max = 0;     // 0 with min 0: none taken; SIZE_MAX: any number
  Completion completion = Completion::kFile;
};

struct ExitStatus {
  int status;
  std::string_view meaning = {};
};

// A file the program reads or writes, for the man page's FILES section.
struct FileEntry {
  std::string_view path;     // "Create.txt", or a pattern such as "echoes-YYYY-MM.csv"
  std::string_view meaning;  // what it holds and who writes it
};

// A program's whole command line, as --help, the man page and the
// completion tell it.
struct Program {
  std::string_view name = {};         // "orvake-replay"
  std::string_view summary = {};      // one line: what the program is (the man page's NAME)
  std::string_view description = {};  // a few sentences for --help and the man page
  std::span<const Option> options = {};
  std::span<const Command> commands = {};  // empty: the program takes no command word
  Positional positional = {};
  std::span<const ExitStatus> exitStatuses = {};
  std::span<const std::string_view> examples = {};  // whole command lines
  std::span<const FileEntry> files = {};            // the man page's FILES
};

// The two options every program has, the last rows of each table.
inline constexpr Option kHelpOption{.name = "help",
                                    .description = "Print this help and end.",
                                    .group = "Information",
                                    .alone = true};
inline constexpr Option kVersionOption{.name = "version",
                                       .description = "Print the program's name and version and end.",
                                       .group = "Information",
                                       .alone = true};

// The exit statuses every program shares.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// An exception that no library names: a fault in the program itself.
inline constexpr int kExitFault = 70;
inline constexpr ExitStatus kFaultStatus{kExitFault,
                                         "an internal fault of the program (please report it)"};

// The value as a message shows it: in double quotes, control characters as '?'.
std::string Quoted(std::string_view value);

// What a command line asked for. Values are the argument bytes as given:
// no decoding, so a file name that is no valid text comes back unchanged.
class Parsed {
 public:
  bool Has(std::string_view name) const;
  // The value of a valued option, if given (never empty).
  std::optional<std::string> Value(std::string_view name) const;
  const std::string& CommandName() const { return command_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }

 private:
  friend Parsed Parse(const Program&, std::span<const std::string>);
  std::string command_;
  std::map<std::string, std::string, std::less<>> values_;  // switches hold ""
  std::vector<std::string> arguments_;
};

// Reads `args` (without the program's name) by the program's table. The
// rules, the same in every program:
// - "--name VALUE" and "--name=VALUE"; the value may start with '-'; an
//   empty value is refused;
// - "-h" is --help; any other single-dash word is an unknown option; "-" is
//   an argument (standard input);
// - options may follow the arguments; "--" ends the options;
// - an option given twice is refused;
// - a program with commands takes the command first (or --help/--version
//   alone), and each command only its own options.
// Throws UsageError.
Parsed Parse(const Program& program, std::span<const std::string> args);

// The option named `name` in the table; nullptr if there is none.
const Option* FindOption(const Program& program, std::string_view name);

// "usage: orvake [OPTION]... (orvake --help tells more)": the short
// synopsis that follows a usage error on its line.
std::string ShortUsage(const Program& program);

// The text of --help: synopsis, what the program does, the options by group
// with their values and defaults, the exit statuses, examples and where to
// read more. Every line fits 80 columns.
std::string HelpText(const Program& program);

// The man page (roff, man macros) made from the same table; its SEE ALSO
// names the `others` programs of the package.
std::string ManPage(const Program& program, std::string_view version, std::string_view date,
                    std::span<const std::string_view> others);

// The bash completion script for the program.
std::string BashCompletion(const Program& program);

// The whole of an option's `text` as a number of type `Number`: a whole
// number in its range, or a finite floating-point number in the notation
// `format` allows (std::chars_format::fixed: no exponent). Nothing when the
// text is empty, holds anything else (a sign on an unsigned type, a blank)
// or is out of range; "inf" and "nan" are not numbers.
template <typename Number>
requires std::integral<Number> || std::floating_point<Number> std::optional<Number> ParseNumber(
    std::string_view text, std::chars_format format = std::chars_format::general) {
  Number value{};
  const char* const end = text.data() + text.size();
  std::from_chars_result read{};
  if constexpr (std::floating_point<Number>) {
    read = std::from_chars(text.data(), end, value, format);
  } else {
    (void)format;
    read = std::from_chars(text.data(), end, value);
  }
  if (text.empty() || read.ec != std::errc() || read.ptr != end) {
    return std::nullopt;
  }
  if constexpr (std::floating_point<Number>) {
    if (!std::isfinite(value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The value of the option `name` as a number from `low` to `high` (read as
// ParseNumber reads it), or nothing when the option is not given. Throws
// UsageError "--name \"TEXT\"" followed by `refusal` (" is not a number of
// days (1 to 36500)", ": hours from 0 to 144") when it is no such number.
template <typename Number>
std::optional<Number> NumberOption(const Parsed& parsed, std::string_view name, Number low,
                                   Number high, std::string_view refusal,
                                   std::chars_format format = std::chars_format::general) {
  const std::optional<std::string> text = parsed.Value(name);
  if (!text) {
    return std::nullopt;
  }
  const std::optional<Number> value = ParseNumber<Number>(*text, format);
  if (!value || *value < low || *value > high) {
    throw UsageError("--" + std::string(name) + " " + Quoted(*text) + std::string(refusal));
  }
  return value;
}

}  // namespace orvake::cli
