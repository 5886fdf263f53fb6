// The main of a tool that reads its command line with the shared helper:
// every line to standard error carries the program's prefix, --help and
// --version are answered, and each kind of failure has its exit status.
#pragma once

#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "error/Error.h"

namespace orvake::cli {

// `parse` reads the arguments into a command line with `help` and `version`;
// `run` does the work and returns the exit status. A UsageError is a wrong
// command line (kExitUsage), an orvake::Error an expected failure
// (kExitFailure), any other exception a fault (kExitFault).
template <typename Line, typename Parse, typename Run>
int RunTool(const Program& program, const char* version, int argc, char** argv, Parse parse,
            Run run) {
  const Reporter reporter(std::string(program.name));
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const Line line = parse(std::span<const std::string>(args));
    if (line.help) {
      std::fputs(HelpText(program).c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitFailure;
    }
    if (line.version) {
      std::printf("%s %s\n", std::string(program.name).c_str(), version);
      return 0;
    }
    return run(line, reporter);
  } catch (const UsageError& e) {
    reporter.Usage(e.what(), ShortUsage(program));
    return kExitUsage;
  } catch (const Error& e) {
    reporter.Line(e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    reporter.Fault(e.what());
    return kExitFault;
  }
}

}  // namespace orvake::cli
