/*
 * Checks which argument lists the command-line parser refuses and in what words, how accepted ones
 * read back, and how quoting and help text come out. Three constant programs share one option
 * table and differ in their commands and in how many plain arguments they take. The parsing tests
 * hand one of them to Parse with an argument list that starts after the program name, then compare
 * the text of the UsageError or query the Parsed result.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvake::cli {
namespace {

// Names are stored without dashes. An option with an argument text needs a value and one without
// refuses it; the commands entry ties an option to a command, so count works after add but is
// refused after list.
constexpr Option kOptions[] = {
    {.name = "dir", .argument = "DIR", .description = "A folder.", .group = "Files"},
    {.name = "count", .argument = "N", .description = "How many.", .group = "Files",
     .commands = "add"},
    {.name = "quick", .description = "Be quick.", .group = "Files"},
    {.name = "help", .description = "Help.", .group = "Information", .alone = true},
    {.name = "version", .description = "Version.", .group = "Information", .alone = true},
};

// Exactly one file: an empty list and a second file are both refused, and the noun supplies the
// word "file" in those messages.
constexpr Program kOne{
    .name = "one",
    .options = kOptions,
    .positional = {.name = "FILE", .noun = "file", .min = 1, .max = 1},
};

// Refusals name the commands in this order, as "(add or list)".
constexpr Command kCommands[] = {{"add", "Adds."}, {"list", "Lists."}};
// No minimum is set, and the largest size_t as maximum leaves the number of files unlimited.
constexpr Program kMany{
    .name = "many",
    .options = kOptions,
    .commands = kCommands,
    .positional = {.name = "FILE", .noun = "file", .max = std::numeric_limits<std::size_t>::max()},
};

// With neither minimum nor maximum set, the first plain argument is already refused.
constexpr Program kNone{.name = "none", .options = kOptions, .positional = {.noun = "argument"}};

// The text with every run of spaces and line ends as one space.
std::string Flat(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    // A space is added only when the result does not already end in one, so "a \n b" becomes "a
    // b". A leading run still leaves one space.
    if (!(space && !out.empty() && out.back() == ' ')) {
      out += space ? ' ' : c;
    }
  }
  return out;
}

std::string Refusal(const Program& program, const std::vector<std::string>& args) {
  try {
    (void)Parse(program, args);
  } catch (const UsageError& e) {
    return e.what();
  }
  // Reached only when Parse throws nothing, so a line accepted by mistake shows up as a readable
  // mismatch. Exceptions other than UsageError pass through and fail the test.
  return "(accepted)";
}

// The same rules in every program: each wrong line refused with one line that
// names the argument as it was given, in double quotes.
TEST(CliRules, RefusesEachWrongLineWithItsReason) {
  // Messages are compared whole. Both spellings of a value count as the same option, so "--dir x"
  // followed by "--dir=y" is a repeat, as is -h followed by --help.
  const struct {
    const Program* program;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {&kOne, {"--frob", "a"}, "unknown option \"--frob\""},
      {&kOne, {"--frob=1", "a"}, "unknown option \"--frob=1\""},
      {&kOne, {"-dir", "x", "a"}, "unknown option \"-dir\""},
      {&kOne, {"-x", "a"}, "unknown option \"-x\""},
      {&kOne, {"--fr\x01ob", "a"}, "unknown option \"--fr?ob\""},
      {&kOne, {"a", "--dir"}, "--dir needs a value"},
      {&kOne, {"--dir=", "a"}, "--dir needs a value"},
      {&kOne, {"--dir", "", "a"}, "--dir needs a value"},
      {&kOne, {"--quick=yes", "a"}, "--quick takes no value"},
      {&kOne, {"--dir", "x", "a", "--dir=y"}, "--dir given twice"},
      {&kOne, {"--quick", "--quick", "a"}, "--quick given twice"},
      {&kOne, {"-h", "--help"}, "--help given twice"},
      {&kOne, {}, "no file given"},
      {&kOne, {"a", "b"}, "more than one file given: \"b\""},
      {&kOne, {""}, "the file name is empty"},
      {&kNone, {"station"}, "unexpected argument \"station\""},
      {&kMany, {}, "no command given (add or list)"},
      {&kMany, {"remove"}, "unknown command \"remove\" (add or list)"},
      {&kMany, {"--dir", "x"}, "unknown command \"--dir\" (add or list)"},
      {&kMany, {"list", "--count", "3"}, "unknown option \"--count\" for list"},
  };
  for (const auto& c : cases) {
    // All cases share one expectation, so the trace tells which argument list failed.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Refusal(*c.program, c.args), c.error);
  }
}

TEST(CliRules, ReadsValuesAsGivenAndArgumentsAnywhere) {
  // A value may start with '-'; options may follow the arguments; "-" is an
  // argument; "--" ends the options; the bytes come back unchanged.
  const std::string latin = "nuit-\xe9t\xe9.wav";
  const Parsed p = Parse(kOne, std::vector<std::string>{"-", "--dir", "-d", "--quick"});
  EXPECT_EQ(p.Value("dir"), "-d");
  EXPECT_TRUE(p.Has("quick"));
  EXPECT_FALSE(p.Has("help"));
  EXPECT_EQ(p.Arguments(), std::vector<std::string>{"-"});
  // Only the first equals sign separates name from value, which leaves "a=b" whole.
  const Parsed q = Parse(kOne, std::vector<std::string>{"--dir=a=b", "--", latin});
  EXPECT_EQ(q.Value("dir"), "a=b");
  EXPECT_EQ(q.Arguments(), std::vector<std::string>{latin});
  EXPECT_EQ(Parse(kOne, std::vector<std::string>{"--", "--quick"}).Arguments(),
            std::vector<std::string>{"--quick"});
  // --help and --version stand alone: no argument is asked for.
  EXPECT_TRUE(Parse(kOne, std::vector<std::string>{"-h"}).Has("help"));
  // Here --version stands where the command would be, while --dir in that place is refused as an
  // unknown command.
  EXPECT_TRUE(Parse(kMany, std::vector<std::string>{"--version"}).Has("version"));

  // The first word is taken as the command and does not appear among the arguments.
  const Parsed add = Parse(kMany, std::vector<std::string>{"add", "--count", "3", "x", "y"});
  EXPECT_EQ(add.CommandName(), "add");
  EXPECT_EQ(add.Value("count"), "3");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(add.Arguments(), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(Parse(kMany, std::vector<std::string>{"list", "--help"}).Has("help"));
}

TEST(CliRules, QuotesOnOneLine) {
  EXPECT_EQ(Quoted("a b"), "\"a b\"");
  // The newline and the 0x7f byte each turn into one question mark, so a quoted argument cannot
  // break a message over two lines.
  EXPECT_EQ(Quoted("a\nb\x7f"), "\"a?b?\"");
  EXPECT_EQ(Quoted(""), "\"\"");
}

// The help wraps every line within 80 columns, however long a word list is,
// and a long option head gets its text on the next line.
TEST(CliRules, HelpWrapsWithinEightyColumns) {
  constexpr Option kLong[] = {
      {.name = "a-rather-long-option-name",
       .argument = "SOME:LONG[:ARGUMENT]",
       .description = "Words words words words words words words words words words words words "
                      "words words words words words words words words words words words.",
       .defaultValue = "a default that is long enough to wrap onto the next line as well",
       .group = "Long"},
      {.name = "help", .description = "Help.", .group = "Information", .alone = true},
  };
  const Program program{.name = "long-program-name",
                        .description = "A program.",
                        .options = kLong,
                        .positional = {.name = "FILE", .noun = "file", .max = 3}};
  const std::string help = HelpText(program);
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    // This must stop the test: with npos, end + 1 would wrap to 0 and the loop would start over
    // forever. It also requires the last line to end in a newline.
    ASSERT_NE(end, std::string::npos);
    // The width is counted in bytes without the newline, so a line of exactly 80 passes.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_NE(help.find("  --a-rather-long-option-name SOME:LONG[:ARGUMENT]\n"), std::string::npos)
      << help;
  // The default text is wrapped and may break at any word, so it is searched for with line ends
  // and indents flattened.
  EXPECT_NE(Flat(help).find("(default: a default that is long enough to wrap onto the next line "
                            "as well)"),
            std::string::npos)
      << help;
}

}  // namespace
}  // namespace orvake::cli
