// The lines of the headless display's script: read from a file or from
// standard input as they are needed, without blocking, or fed by a test.
// What a line means is the automation's business
// (platform/automation/script.h); the display only hands each complete line
// on.
//
// A script comes from outside and may be anything: a folder, a device that
// never ends (/dev/zero), a file of one endless line. So a named script
// must be a readable file that is not a folder, it is read no further ahead
// than the next line, and a line may be at most kMaxScriptLineBytes long. A
// line beyond that, or a read that fails, is reported as a script error
// with its line number and ends the script there: the program then ends as
// at the end of any script, and ScriptFailed() tells main() to exit with
// code 2.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The longest script line, without its line end.
constexpr std::size_t kMaxScriptLineBytes = 65536;

// Lines of a script as they become available.
class ScriptReader {
 public:
  // No script at all: at its end from the start.
  ScriptReader() = default;
  ~ScriptReader();
  ScriptReader(ScriptReader&& other) noexcept;
  ScriptReader& operator=(ScriptReader&& other) noexcept;
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  // The whole of a text.
  static ScriptReader FromText(std::string text);
  // A descriptor read as data arrive (standard input); never blocks. The
  // descriptor stays open.
  static ScriptReader FromDescriptor(int fd);
  // The file at path, opened now and read as lines are needed; the reader
  // closes it. False, with the reason in *error, when it cannot be opened
  // or is a folder.
  static bool FromFile(const std::string& path, ScriptReader* reader, std::string* error);

  // The next complete line (a last line without a line end counts once the
  // descriptor is at its end); false when none is available yet.
  bool NextLine(std::string* line);
  // No line is left and none will come.
  bool AtEnd() const;
  // The descriptor to poll for more, -1 when nothing more can arrive.
  int Descriptor() const { return eof_ ? -1 : fd_; }
  // Reads what the descriptor has without blocking, up to the next line end.
  void ReadAvailable();
  // Appends lines (tests); the script is no longer at its end.
  void Feed(std::string_view text);
  // Number of the line NextLine returned last, from 1.
  int LineNumber() const { return lineNumber_; }
  // The script was ended by a line too long or a failed read.
  bool Failed() const { return failed_; }

 private:
  // Whether a line end follows start_; remembers how far it looked.
  bool HasCompleteLine();
  // Ends the script with the error, reported for the line being read.
  void Fail(std::string_view why);
  // Fails when the line being read is already longer than the bound.
  bool CheckLineLength();

  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t searched_ = 0; // bytes from start_ known to hold no line end
  int fd_ = -1;
  bool ownsFd_ = false;
  bool eof_ = true;
  bool failed_ = false;
  int lineNumber_ = 0;
};

// Some script of this process was ended by an error (main() exits with 2).
bool ScriptFailed();

}  // namespace host
