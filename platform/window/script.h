// The headless display's script: one command a line, read from a file, from
// standard input without blocking, or from a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace host {

// A key as the script names it.
struct KeyPress {
  WORD key = 0;            // virtual key
  unsigned modifiers = 0;  // kMod*
  WCHAR ch = 0;            // the character the key types, 0 for none
};

// "Down", "Up", "Left", "Right", "Return", "Next", "Prior", "Space", "Home",
// "End", "Escape", "Tab" (any case), a letter or digit, "0xNN" (a virtual
// key in hex), each after any of "ctrl+", "shift+", "alt+".
bool ParseKeyName(std::string_view name, KeyPress* key);

struct ScriptCommand {
  enum class Kind {
    Key, Down, Move, Up, RightDown, RightUp, Wheel, Wait, Menu, Choose, Type, Ok, Cancel, Screenshot, Dump,
  };
  Kind kind = Kind::Dump;
  KeyPress key;        // Key
  POINT pt{};          // Down, Move, Up, RightDown, RightUp
  long long amount = 0;  // Wheel: signed distance; Wait: milliseconds
  std::string text;    // Menu: the button's label; Choose, Type: the text; Screenshot: the file
  std::string item;    // Menu: the item to choose then (empty: only open the menu)
};

enum class ParseOutcome { Command, Nothing, Error };
// One line, without its line end. Blank lines and lines whose first
// non-blank character is '#' are Nothing; an unknown or malformed command
// is Error with a message.
ParseOutcome ParseScriptLine(std::string_view line, ScriptCommand* command, std::string* error);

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

// Carries out a command other than `wait` (the display moves its clock).
// `menu` hands back the `choose` that must run when the program waits again.
void RunScriptCommand(const ScriptCommand& command, std::optional<ScriptCommand>* followUp);

// Writes the screen as an RGB PNG file; false with a message on failure.
bool WriteScreenshot(const std::string& path, std::string* error);

}  // namespace host
