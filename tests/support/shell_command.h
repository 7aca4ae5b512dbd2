// Runs a shell command line from a test and keeps what it writes to its
// standard output, for the tests that drive outside tools (xdotool, import,
// nimbrel-reg).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct ShellResult {
  int status = -1;  // the exit code; -1 when the command did not exit
  std::string output;
};

struct ShellOptions {
  bool quiet = false;  // the command's standard error goes to /dev/null
  bool trim = false;   // trailing line breaks and spaces are dropped
};

inline ShellResult RunShell(const std::string& line, ShellOptions options = {}) {
  ShellResult r;
  FILE* pipe = popen((options.quiet ? line + " 2>/dev/null" : line).c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (options.trim) {
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ' ')) r.output.pop_back();
  }
  return r;
}

}  // namespace test_support
