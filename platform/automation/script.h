// The headless display's script language: one command a line, parsed here
// and carried out as input events. The display reads the lines
// (platform/window/script_reader.h) and hands each one to the interpreter
// that InstallAutomation installs.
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
    Key, Down, Move, Up, RightDown, RightUp, Wheel, Wait, Menu, Choose, Type, Ok, Cancel, Screenshot, Dump, Drop,
  };
  Kind kind = Kind::Dump;
  KeyPress key;        // Key
  POINT pt{};          // Down, Move, Up, RightDown, RightUp
  long long amount = 0;  // Wheel: signed distance; Wait: milliseconds
  std::string text;    // Menu: the button's label; Choose, Type: the text; Screenshot, Drop: the file
  std::string item;    // Menu: the item to choose then (empty: only open the menu)
};

enum class ParseOutcome { Command, Nothing, Error };
// One line, without its line end. Blank lines and lines whose first
// non-blank character is '#' are Nothing; an unknown or malformed command
// is Error with a message.
ParseOutcome ParseScriptLine(std::string_view line, ScriptCommand* command, std::string* error);

// Carries out a command other than `wait` (the display moves its clock).
// `menu` hands back the `choose` that must run when the program waits again.
void RunScriptCommand(const ScriptCommand& command, std::optional<ScriptCommand>* followUp);

}  // namespace host
