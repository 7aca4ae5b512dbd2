// Runs the built viewer as a user would, in the headless display, and hands
// back what it showed.
//
// The integration tests check the whole program, start-up to exit code, so
// they run the real executable in a child process rather than calling into
// it. Everything a run touches lives in a Sandbox (a temporary folder with
// the registry file, the runtime folder for the instance sockets, the test
// documents and, when a test needs one, a copy of the program); nothing of
// the user's home, fonts or running copies is seen. A run's script is the
// list of headless commands; its standard output is split into the `dump`
// records (one JSON object a line) and anything else, and standard error is
// kept whole, since message boxes are echoed there.
//
// RunViewer() is for the usual case: the whole script is known up front and is
// read from a file. ViewerProcess keeps a copy running with its script on a
// pipe, for tests that must act while it is alive (a second copy starting).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/json_value.h"

namespace viewer_test {

// The exit status the process shows for the program's own result -1.
constexpr int kExitStatusMinusOne = 255;

// A temporary folder with everything a run may touch; removed, with all it
// holds, when the object goes.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Root() const { return root_; }
  // XDG_RUNTIME_DIR of every run (mode 0700); copies started from the same
  // sandbox see one another.
  const std::string& RuntimeDir() const { return runtimeDir_; }
  // NIMBREL_REGISTRY of every run; it does not exist until the program writes.
  const std::string& Registry() const { return registry_; }

  // Root() + "/" + name.
  std::string PathOf(std::string_view name) const;
  // Writes bytes to the file name (folders are created) and returns its path.
  std::string WriteFile(std::string_view name, std::string_view bytes) const;
  // A file of size bytes that holds head at offset 0 and tail at its very
  // end and nothing but a hole between, so that multi-GB documents cost no
  // disk space. head.size() + tail.size() must not exceed size.
  std::string MakeSparseFile(std::string_view name, std::uint64_t size, std::string_view head,
                             std::string_view tail = {}) const;
  // A copy of the built program in its own folder, with a readme.txt beside
  // it holding readme when given and no readme.txt at all otherwise.
  // Returns the copy's path.
  std::string InstallProgram(const std::optional<std::string>& readme) const;

 private:
  std::string root_;
  std::string runtimeDir_;
  std::string registry_;
};

struct RunOptions {
  std::vector<std::string> script;  // headless commands, one a line
  std::vector<std::string> args;    // command line after the program's name
  std::string program;              // empty: the built program
  std::string display = "headless"; // NIMBREL_DISPLAY
  std::string screen;               // NIMBREL_SCREEN ("WxH"); empty: the default
  std::string folder;               // the current folder to start in; empty: the test's own
  // More environment, set last (an empty value removes the variable).
  std::vector<std::pair<std::string, std::string>> env;
  // A run still going after this many seconds is killed (a hang guard for a
  // broken build, not a measure of speed).
  int killAfterSeconds = 120;

  // Setters for building options in one expression.
  RunOptions& WithProgram(std::string path) { program = std::move(path); return *this; }
  RunOptions& WithDisplay(std::string name) { display = std::move(name); return *this; }
  RunOptions& WithScreen(std::string size) { screen = std::move(size); return *this; }
  RunOptions& InFolder(std::string path) { folder = std::move(path); return *this; }
  RunOptions& WithEnv(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// Options with a script and a command line, the rest as by default.
inline RunOptions Options(std::vector<std::string> script, std::vector<std::string> args = {}) {
  RunOptions options;
  options.script = std::move(script);
  options.args = std::move(args);
  return options;
}

struct RunResult {
  int exitStatus = -1;                   // 0..255; -1 when ended by a signal
  int signal = 0;                        // the signal that ended it, or 0
  bool killed = false;                   // the hang guard ended it
  std::vector<Json> dumps;               // every `dump`, in order
  std::vector<std::string> otherOutput;  // standard output lines that are not dumps
  std::string errorText;                 // standard error, whole
};

// Runs the program with options.script as its NIMBREL_SCRIPT and waits for
// its end.
RunResult RunViewer(const Sandbox& sandbox, const RunOptions& options);

// A copy of the program that reads its script from a pipe on standard input
// and stays alive until Finish() closes it.
class ViewerProcess {
 public:
  // Starts the program; options.script is sent at once.
  ViewerProcess(const Sandbox& sandbox, const RunOptions& options);
  ~ViewerProcess();  // a copy still running is killed
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  // One more script line.
  void Send(const std::string& line);
  // Sends `dump` and returns the record it prints; null when the program
  // ended (or the hang guard struck) before printing one.
  Json Dump();
  // Closes the script (the program then ends as at the end of a script
  // file) and waits. The dumps already returned by Dump() are included.
  RunResult Finish();
  // The process, or -1 once it has been waited for.
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int timeoutMs);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string outputBuffer_;
  RunResult result_;
  int killAfterSeconds_ = 120;
};

// The first window of the dump with this class name, or null.
const Json* FindWindowOfClass(const Json& dump, std::string_view className);
// The `text` of every entry of `rows`, in order.
std::vector<std::string> RowTexts(const Json& dump);
// The `text` of every message box of the dump, in order.
std::vector<std::string> MessageTexts(const Json& dump);

// A PNG file's pixels as 0x00RRGGBB, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// False when the file is missing or not a PNG.
bool ReadPng(const std::string& path, Image* image);

}  // namespace viewer_test
