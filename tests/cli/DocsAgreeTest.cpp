// --help, the man page and the bash completion of each program against the
// parser itself: every option the parser accepts appears in all three, and
// every option named in them is one the parser accepts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/CommandLine.h"
#include "network/CommandLine.h"
#include "replay/CommandLine.h"
#include "report/CommandLine.h"
#include "simulate/CommandLine.h"
#include "support/RunCommand.h"

namespace orvake {
namespace {

using Output = test::CommandOutput;

// Runs a shell command line and returns its standard output.
Output RunShell(const std::string& command) {
  return test::RunCommand(command);
}

// Wraps the text in single quotes for the shell, where nothing but a single quote is special. Each
// such quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// Complete relies on this to pass a whole script, with its dollar signs and newlines, as one
// argument.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every "--word" in a text; roff's "\-" read as "-".
std::set<std::string> OptionWords(const std::string& roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    // Only the backslash of "\-" is dropped, so roff's "\-\-dir" reads "--dir"; any other
    // backslash stays in the text.
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
      ++i;
    }
    text += roff[i];
  }
  std::set<std::string> words;
  // A lower-case letter must follow the two hyphens, so a bare "--" or a ruled line gives no word.
  // The match ends before "=", so "--input=KIND" counts as "--input".
  const std::regex option("--[a-z][a-z0-9-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    words.insert(it->str());
  }
  return words;
}

// One program as the tests see it: the built executable, the option table and the parser called
// in-process. The table is held by reference and must outlive the row.
struct ProgramUnderTest {
  const char* name;
  const char* exe;
  const cli::Program& table;
  // The parser's refusal of `args`, empty when it accepts them.
  std::function<std::string(const std::vector<std::string>&)> refusal;
  // Lines around the option that make an otherwise complete command line.
  std::vector<std::vector<std::string>> contexts;
};

// Turns a parser that throws into one that returns its refusal, the form the refusal member needs.
// Any other exception passes through and fails the test.
std::string Catch(const std::function<void()>& parse) {
  try {
    parse();
  } catch (const cli::UsageError& e) {
    return e.what();
  }
  return {};
}

// Built once, at the first call. The completion test picks rows by position (0, 1, 2 and 4), so a
// new program belongs at the end, or those indexes must change with it.
const std::vector<ProgramUnderTest>& Programs() {
  static const std::vector<ProgramUnderTest> programs = {
      {"orvake", ORVAKE_STATION_EXE, StationProgram(),
       [](const std::vector<std::string>& args) {
         // This parser takes views and returns its error instead of throwing; the views point into
         // args, which outlives the call.
         const std::vector<std::string_view> views(args.begin(), args.end());
         return ParseStationCommandLine(views).error;
       },
       {{}}},
      {"orvake-replay", ORVAKE_REPLAY_EXE, replay::ReplayProgram(),
       [](const std::vector<std::string>& args) {
         return Catch([&] { (void)replay::ParseCommandLine(args); });
       },
       {{"a.wav"}}},
      {"orvake-report", ORVAKE_REPORT_EXE, report::ReportProgram(),
       [](const std::vector<std::string>& args) {
         return Catch([&] { (void)report::ParseCommandLine(args); });
       },
       {{"rmob"}, {"plot"}}},
      {"orvake-simulate", ORVAKE_SIMULATE_EXE, simulate::SimulateProgram(),
       [](const std::vector<std::string>& args) {
         return Catch([&] { (void)simulate::ParseCommandLine(args); });
       },
       {{"a.wav", "a.csv"}}},
      {"orvake-network", ORVAKE_NETWORK_EXE, network::NetworkProgram(),
       [](const std::vector<std::string>& args) {
         return Catch([&] { (void)network::ParseCommandLine(args); });
       },
       {{"watch"}, {"match"}}},
  };
  return programs;
}

// Whether the parser knows the option: in some context, with or without a
// value, it is not refused as unknown.
bool Accepts(const ProgramUnderTest& p, const std::string& option) {
  // The station's single empty context still gives one round of tries. A program with no context
  // at all would get none, and each of its options would count as unknown.
  for (const auto& context : p.contexts) {
    for (const bool withValue : {false, true}) {
      std::vector<std::string> args;
      // A command word comes first, an argument anywhere.
      if (!context.empty() && (context[0] == "rmob" || context[0] == "plot" ||
                               context[0] == "watch" || context[0] == "match")) {
        args.push_back(context[0]);
      }
      args.push_back(option);
      if (withValue) {
        args.emplace_back("1");
      }
      if (!context.empty() && context[0] == "a.wav") {
        args.push_back(context[0]);
      }
      // Tests whether the refusal starts with "unknown option". Acceptance (an empty text) and any
      // other complaint, such as a missing or unsuitable value, both show that the parser knows
      // the name, so the "1" above need not be a valid value.
      if (p.refusal(args).rfind("unknown option", 0) != 0) {
        return true;
      }
    }
  }
  return false;
}

// The table holds bare names; the hyphens are added here so that the set compares directly with
// OptionWords and with the completion's replies.
std::set<std::string> TableOptions(const cli::Program& program) {
  std::set<std::string> names;
  for (const cli::Option& option : program.options) {
    names.insert("--" + std::string(option.name));
  }
  return names;
}

// Runs the real executable and keeps standard output alone, so help written to standard error
// would count as missing. The status check is an EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value.
std::string HelpOf(const ProgramUnderTest& p) {
  const Output help = RunShell(Quote(p.exe) + " --help 2>/dev/null");
  EXPECT_EQ(help.status, 0) << p.name;
  return help.text;
}

std::string ManPath(const ProgramUnderTest& p) {
  return std::string(ORVAKE_DOCS_DIR) + "/man/" + p.name + ".1";
}

std::string CompletionPath(const ProgramUnderTest& p) {
  return std::string(ORVAKE_DOCS_DIR) + "/completions/" + p.name;
}

// Compares in both directions: each table row must be named in each document, and each "--word"
// there must be accepted by this program's parser. A page that mentions another tool's long option
// therefore fails too.
TEST(CliDocs, ParserHelpManPageAndCompletionNameTheSameOptions) {
  for (const ProgramUnderTest& p : Programs()) {
    SCOPED_TRACE(p.name);
    const std::set<std::string> table = TableOptions(p.table);
    // With an empty table the loops over it would pass without checking anything.
    ASSERT_FALSE(table.empty());
    // The parser is made from the table: it knows each row and nothing more.
    for (const std::string& option : table) {
      EXPECT_TRUE(Accepts(p, option)) << option;
    }
    // The counter-check: Accepts must be able to say no, or the checks above would prove nothing.
    EXPECT_FALSE(Accepts(p, "--frobnicate"));
    const struct {
      const char* what;
      std::string text;
    } documents[] = {
        {"--help", HelpOf(p)},
        {"man page", ReadFile(ManPath(p))},
        {"completion", ReadFile(CompletionPath(p))},
    };
    for (const auto& d : documents) {
      SCOPED_TRACE(d.what);
      // Catches a missing file, which ReadFile returns as empty text.
      ASSERT_FALSE(d.text.empty());
      const std::set<std::string> named = OptionWords(d.text);
      for (const std::string& option : table) {
        EXPECT_TRUE(named.count(option) == 1) << option << " is missing";
      }
      for (const std::string& option : named) {
        EXPECT_TRUE(Accepts(p, option)) << option << " is named but not accepted";
      }
    }
  }
}

TEST(CliDocs, HelpFitsEightyColumnsAndSaysWhereToReadMore) {
  for (const ProgramUnderTest& p : Programs()) {
    SCOPED_TRACE(p.name);
    const std::string help = HelpOf(p);
    std::istringstream lines(help);
    std::string line;
    // getline removes the newline, so the limit of 80 is for the text alone. It counts bytes: a
    // character outside ASCII takes more than one.
    while (std::getline(lines, line)) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    // The blank after the name matters: without it, "usage: orvake-replay" would pass as the usage
    // of orvake.
    EXPECT_TRUE(help.starts_with(std::string("usage: ") + p.name + " ")) << help;
    for (const char* part : {"Exit status:", "Examples:", "(default: "}) {
      EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The phrase has to stand on one line of the help; a line break inside it would not match.
    EXPECT_NE(help.find(std::string("See ") + p.name + "(1) and the README"), std::string::npos);
  }
}

TEST(CliDocs, ManPagesRenderWithoutWarnings) {
  for (const ProgramUnderTest& p : Programs()) {
    SCOPED_TRACE(p.name);
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so whatever text
    // comes back is a diagnostic. It is compared as well as the status, since a warning need not
    // change the exit status.
    const Output groff = RunShell("groff -ww -man -z " + Quote(ManPath(p)) + " 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.text, "");
    // The options after -P go to the terminal driver and turn off bold, underlining and
    // overstriking, so that a heading is found as plain letters.
    const Output text = RunShell("groff -man -Tascii -P-cbou " + Quote(ManPath(p)) + " 2>&1");
    EXPECT_NE(text.text.find("EXIT STATUS"), std::string::npos) << text.text;
  }
}

// The man pages of the programs that keep files in a station folder name
// them in FILES: the settings files and the logs an observer looks for.
TEST(CliDocs, ManPagesNameTheStationsFiles) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"orvake",
       {"Create.txt", "Header.txt", "Observer.ini", "echoes-YYYY-MM.csv", "hourly-YYYY-MM.csv",
        ".orvake.lock"}},
      {"orvake-replay", {"Create.txt", "Header.txt"}},
      {"orvake-report", {"Observer.ini", "hourly-YYYY-MM.csv", "rmob.TXT"}},
  };
  for (const ProgramUnderTest& p : Programs()) {
    const auto it = expected.find(p.name);
    // Programs without an entry in the map are not checked here.
    if (it == expected.end())
      continue;
    SCOPED_TRACE(p.name);
    const Output text = RunShell("groff -man -Tascii -P-cbou " + Quote(ManPath(p)) + " 2>&1");
    // The newlines on both sides match the heading on a line of its own, not the word within a
    // sentence.
    const auto files = text.text.find("\nFILES\n");
    ASSERT_NE(files, std::string::npos) << text.text;
    // The section runs up to EXAMPLES. If that heading is absent, the length comes out larger than
    // what remains and substr stops at the end of the page.
    const std::string section = text.text.substr(files, text.text.find("\nEXAMPLES\n") - files);
    for (const std::string& name : it->second)
      EXPECT_NE(section.find(name), std::string::npos) << name << " is missing:\n" << section;
  }
}

// Completion as bash runs it: the script registers its function, and the
// function offers the options, the commands and the input kinds.
std::string Complete(const ProgramUnderTest& p, const std::string& line) {
  // Exit status 3 means the script could not be sourced, 4 that it registered nothing for the
  // program. The line is split at blanks, and read drops a trailing one, so an empty word is
  // added: "orvake --input " gives three words with COMP_CWORD 2, and the value is completed
  // rather than "--input" itself. sed takes the function's name from what follows -F.
  const std::string script =
      "source " + Quote(CompletionPath(p)) +
      " || exit 3\n"
      "complete -p " + p.name + " >/dev/null || exit 4\n"
      "COMP_LINE=" + Quote(line) +
      "\nCOMP_POINT=${#COMP_LINE}\n"
      "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      "fn=$(complete -p " + p.name + " | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')\n"
      "$fn\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // The fixed PATH keeps the caller's own out of the result, while sed is still found in the
  // system folders.
  const Output out = RunShell("PATH=/nonexistent:/usr/bin:/bin bash --norc -c " + Quote(script));
  EXPECT_EQ(out.status, 0) << line;
  return out.text;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // With no replies the script's printf still writes one empty line; dropping it makes "nothing
    // offered" an empty set.
    if (!line.empty()) {
      lines.insert(line);
    }
  }
  return lines;
}

TEST(CliDocs, BashCompletionOffersOptionsCommandsAndInputKinds) {
  const auto& station = Programs()[0];
  // Equality, not inclusion: an option added to the table but not to the completion script fails
  // here, and so does the reverse.
  EXPECT_EQ(Lines(Complete(station, "orvake --")), TableOptions(station.table));
  EXPECT_EQ(Lines(Complete(station, "orvake --input ")),
            (std::set<std::string>{"pulse", "pulse:", "alsa", "alsa:", "pipe:", "stdin", "demo",
                                   "demo:"}));
  // The replies are the values alone, without the "--input=" in front of them.
  EXPECT_EQ(Lines(Complete(station, "orvake --input=al")), (std::set<std::string>{"alsa", "alsa:"}));
  EXPECT_EQ(Lines(Complete(station, "orvake --input-format s16")),
            (std::set<std::string>{"s16le:"}));

  const auto& replay = Programs()[1];
  EXPECT_EQ(Lines(Complete(replay, "orvake-replay --")), TableOptions(replay.table));
  // The docs folder serves as the test's own directory tree: "comp" must complete to its
  // completions folder and nothing else, so another folder there starting with "comp" would break
  // this.
  const std::string folder = ORVAKE_DOCS_DIR;
  EXPECT_EQ(Lines(Complete(replay, "orvake-replay --dir " + folder + "/comp")),
            (std::set<std::string>{folder + "/completions"}));

  const auto& report = Programs()[2];
  EXPECT_EQ(Lines(Complete(report, "orvake-report ")),
            (std::set<std::string>{"rmob", "plot", "--help", "--version"}));
  // Once a command is given, only that command's options are offered: --from goes with plot,
  // --upload with rmob.
  const std::set<std::string> plot = Lines(Complete(report, "orvake-report plot --"));
  EXPECT_EQ(plot.count("--from"), 1u);
  EXPECT_EQ(plot.count("--upload"), 0u);
  EXPECT_EQ(Lines(Complete(report, "orvake-report rmob --up")),
            (std::set<std::string>{"--upload", "--upload-timeout"}));

  const auto& network = Programs()[4];
  EXPECT_EQ(Lines(Complete(network, "orvake-network ")),
            (std::set<std::string>{"watch", "match", "--help", "--version"}));
  // As for the report, the options depend on the command: --window goes with match, and --broker
  // must not be offered there.
  const std::set<std::string> match = Lines(Complete(network, "orvake-network match --"));
  EXPECT_EQ(match.count("--window"), 1u);
  EXPECT_EQ(match.count("--broker"), 0u);
  EXPECT_EQ(Lines(Complete(network, "orvake-network watch --ho")),
            (std::set<std::string>{"--horizon"}));
}

}  // namespace
}  // namespace orvake
