// orvake-docs: writes a program's man page or bash completion from its option
// table, at build time, so neither can drift from the program. Not installed.
//
//   orvake-docs man PROGRAM VERSION DATE OUTPUT
//   orvake-docs bash PROGRAM OUTPUT
//   orvake-docs list

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "cli/CommandLine.h"
#include "network/CommandLine.h"
#include "replay/CommandLine.h"
#include "report/CommandLine.h"
#include "simulate/CommandLine.h"

namespace {

// Every program of the package; a new program adds its table here.
const std::vector<const orvake::cli::Program*>& Programs() {
  static const std::vector<const orvake::cli::Program*> programs = {
      &orvake::StationProgram(),
      &orvake::replay::ReplayProgram(),
      &orvake::report::ReportProgram(),
      &orvake::simulate::SimulateProgram(),
      &orvake::network::NetworkProgram(),
  };
  return programs;
}

const orvake::cli::Program* Find(std::string_view name) {
  for (const auto* program : Programs()) {
    if (program->name == name) {
      return program;
    }
  }
  return nullptr;
}

// The whole file or nothing: written next to its place and renamed.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Usage() {
  std::fputs("usage: orvake-docs man PROGRAM VERSION DATE OUTPUT\n"
             "       orvake-docs bash PROGRAM OUTPUT\n"
             "       orvake-docs list\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == "list") {
    for (const auto* program : Programs()) {
      std::printf("%.*s\n", static_cast<int>(program->name.size()), program->name.data());
    }
    return 0;
  }
  std::string text;
  std::string output;
  if (args.size() == 5 && args[0] == "man") {
    const auto* program = Find(args[1]);
    if (program == nullptr) {
      return Usage();
    }
    std::vector<std::string_view> names;
    for (const auto* other : Programs()) {
      names.push_back(other->name);
    }
    text = orvake::cli::ManPage(*program, args[2], args[3], names);
    output = args[4];
  } else if (args.size() == 3 && args[0] == "bash") {
    const auto* program = Find(args[1]);
    if (program == nullptr) {
      return Usage();
    }
    text = orvake::cli::BashCompletion(*program);
    output = args[2];
  } else {
    return Usage();
  }
  if (!WriteFile(output, text)) {
    std::fprintf(stderr, "orvake-docs: %s: cannot be written\n", output.c_str());
    return 1;
  }
  return 0;
}
