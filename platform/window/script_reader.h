// The lines of the headless display's script: read from a file, from
// standard input without blocking, or fed by a test. What a line means is
// the automation's business (platform/automation/script.h); the display only
// hands each complete line on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Lines of a script as they become available.
class ScriptReader {
 public:
  // No script at all: at its end from the start.
  ScriptReader() = default;
  // The whole of a file's text.
  static ScriptReader FromText(std::string text);
  // A descriptor read as data arrive (standard input); never blocks.
  static ScriptReader FromDescriptor(int fd);

  // The next complete line (a last line without a line end counts once the
  // descriptor is at its end); false when none is available yet.
  bool NextLine(std::string* line);
  // No line is left and none will come.
  bool AtEnd() const;
  // The descriptor to poll for more, -1 when nothing more can arrive.
  int Descriptor() const { return eof_ ? -1 : fd_; }
  // Reads what the descriptor has without blocking.
  void ReadAvailable();
  // Appends lines (tests); the script is no longer at its end.
  void Feed(std::string_view text);
  // Number of the line NextLine returned last, from 1.
  int LineNumber() const { return lineNumber_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  int fd_ = -1;
  bool eof_ = true;
  int lineNumber_ = 0;
};

}  // namespace host
