#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace orvake::test {

struct CommandOutput {
  int status = -1;   // the exit status; -1 when it did not exit
  std::string text;  // its standard output
};

// Runs a shell command line and returns its standard output and exit status.
inline CommandOutput RunCommand(const std::string& command) {
  CommandOutput out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.text.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace orvake::test
