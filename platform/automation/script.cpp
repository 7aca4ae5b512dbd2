// The headless display's script commands: parsing a line and carrying a
// command out as input events, and the interpreter the display hands its
// lines to.
//
// A command turns into the same input events the SDL display would queue
// (a `key` is a press and a release, a `menu` or `choose` a tap at the
// centre of what it names), so a script drives the program exactly as a
// user does; nothing calls into the program's windows directly. The script
// lives above the controls because `menu` and `choose` find what they tap
// in the menu bar and the open lists. A `menu` with an item leaves its
// `choose` pending, and the interpreter runs it at the display's next wait,
// before any new line, once the menu is open.
#include "platform/automation/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <deque>

#include "platform/automation/dump.h"
#include "platform/internal/automation.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/window_hooks.h"
#include "platform/internal/winsys.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

// One row of the key table: a script's name for a key and the virtual key it stands for.
// ParseKeyName compares against a lowercased word, so a name holding a capital letter would never
// match.
struct NamedKey {
  const char* name;
  WORD key;
};

constexpr std::array<NamedKey, 32> kNamedKeys{{
    {"down", VK_DOWN}, {"up", VK_UP}, {"left", VK_LEFT}, {"right", VK_RIGHT}, {"return", VK_RETURN},
    {"next", VK_NEXT}, {"prior", VK_PRIOR}, {"space", VK_SPACE}, {"home", VK_HOME}, {"end", VK_END},
    {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"back", VK_BACK}, {"delete", VK_DELETE}, {"insert", VK_INSERT},
    {"f1", VK_F1}, {"f2", VK_F2}, {"f3", VK_F3}, {"f4", VK_F4}, {"f5", VK_F5}, {"f6", VK_F6},
    {"f7", VK_F7}, {"f8", VK_F8}, {"f9", VK_F9}, {"f10", VK_F10}, {"f11", VK_F11}, {"f12", VK_F12},
    {"plus", VK_OEM_PLUS}, {"minus", VK_OEM_MINUS}, {"add", VK_ADD}, {"subtract", VK_SUBTRACT},
    {"numpad0", VK_NUMPAD0},
}};

// Pairs a command word with its kind. The words follow the same lowercase rule as the key names,
// because ParseScriptLine lowers what it reads first.
struct NamedCommand {
  const char* name;
  ScriptCommand::Kind kind;
};

// These words are separate from the key names: `down 10 20` presses the left button at a point,
// while `key down` presses the arrow key. A new command needs a row here, with the array size
// raised to match, and a case in both ParseScriptLine and RunScriptCommand.
constexpr std::array<NamedCommand, 16> kCommands{{
    {"key", ScriptCommand::Kind::Key}, {"down", ScriptCommand::Kind::Down}, {"move", ScriptCommand::Kind::Move},
    {"up", ScriptCommand::Kind::Up}, {"rdown", ScriptCommand::Kind::RightDown},
    {"rup", ScriptCommand::Kind::RightUp}, {"wheel", ScriptCommand::Kind::Wheel},
    {"wait", ScriptCommand::Kind::Wait}, {"menu", ScriptCommand::Kind::Menu},
    {"choose", ScriptCommand::Kind::Choose}, {"type", ScriptCommand::Kind::Type}, {"ok", ScriptCommand::Kind::Ok},
    {"cancel", ScriptCommand::Kind::Cancel}, {"screenshot", ScriptCommand::Kind::Screenshot},
    {"dump", ScriptCommand::Kind::Dump}, {"drop", ScriptCommand::Kind::Drop},
}};

// Works byte by byte, so the result is as long as the input; ParseScriptLine counts on that when
// it skips the command word by its length. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which UTF-8 bytes can be where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text and copies nothing, so the result is valid only as long as
// that text. Text made up of blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Only the text is lowered, so the prefix must be given in lowercase.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// A whole signed decimal number within [low, high].
bool ParseNumber(std::string_view text, long long low, long long high, long long* value) {
  // std::from_chars skips no blanks and takes no plus sign, so callers trim first. Comparing ptr
  // with end rejects trailing characters, as in "12px", and an empty text fails through ec. On
  // failure the caller's value is left as it was.
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParsePoint(std::string_view args, POINT* pt) {
  args = Trim(args);
  // The first blank ends x, and everything after it must be y. "10   20" works because the rest is
  // trimmed, while "10 20 30" fails because "20 30" is not one whole number.
  std::size_t space = args.find_first_of(" \t");
  if (space == std::string_view::npos) return false;
  long long x = 0;
  long long y = 0;
  // Coordinates may run from -1048576 to 1048576, negative ones included, so the casts to LONG
  // below lose nothing.
  constexpr long long kLimit = 1 << 20;
  if (!ParseNumber(Trim(args.substr(0, space)), -kLimit, kLimit, &x) ||
      !ParseNumber(Trim(args.substr(space)), -kLimit, kLimit, &y)) {
    return false;
  }
  pt->x = static_cast<LONG>(x);
  pt->y = static_cast<LONG>(y);
  return true;
}

// Queues one pointer event. Button 0 is the left one and 1 the right one, as the Down and
// RightDown commands use them.
void Queue(InputEvent::Kind kind, POINT pt, int button = 0, unsigned modifiers = 0) {
  InputEvent e;
  e.kind = kind;
  e.pt = pt;
  e.button = button;
  e.modifiers = modifiers;
  QueueInput(e);
}

// Queues the whole press and release of a key. For ctrl+shift+a the order is Ctrl down, Shift
// down, A down, A up, Shift up, Ctrl up. The target is copied into each of these events.
void QueueKey(const KeyPress& key, HWND target) {
  // The modifier keys go down first and come up last, as on a keyboard.
  struct Modifier {
    unsigned flag;
    WORD key;
  };
  constexpr std::array<Modifier, 3> kModifiers{{{kModControl, VK_CONTROL}, {kModShift, VK_SHIFT}, {kModAlt, VK_MENU}}};
  // The modifiers down at this moment, stamped on each event by send. It changes before the
  // modifier's own event is sent, so a Ctrl press already reports Ctrl held and its release no
  // longer does.
  unsigned held = 0;
  auto send = [&](InputEvent::Kind kind, WORD vk, WCHAR ch) {
    InputEvent e;
    e.kind = kind;
    e.key = vk;
    e.ch = ch;
    e.modifiers = held;
    e.target = target;
    e.pt = PointerPosition();
    QueueInput(e);
  };
  for (const Modifier& m : kModifiers) {
    if (!(key.modifiers & m.flag)) continue;
    held |= m.flag;
    send(InputEvent::Kind::KeyDown, m.key, 0);
  }
  // Only this press carries the character; the release and the modifier events carry 0, so the
  // character is sent once.
  send(InputEvent::Kind::KeyDown, key.key, key.ch);
  send(InputEvent::Kind::KeyUp, key.key, 0);
  for (auto it = kModifiers.rbegin(); it != kModifiers.rend(); ++it) {
    if (!(key.modifiers & it->flag)) continue;
    held &= ~it->flag;
    send(InputEvent::Kind::KeyUp, it->key, 0);
  }
}

void TapCentre(const RECT& r) {
  // Halving the width rather than adding the two edges keeps the sum small. For left 10 and right
  // 21 the result is 10 + 11 / 2 = 15, and for any rectangle that is not empty the point lies
  // inside it.
  POINT centre{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
  Queue(InputEvent::Kind::ButtonDown, centre);
  Queue(InputEvent::Kind::ButtonUp, centre);
}

// A script error on standard error. It quotes the script's own text, which
// may hold anything (a zero byte, an escape sequence): that is spelled out.
void Complain(std::string_view what) {
  std::fputs("nimbrel script: ", stderr);
  WriteForTerminal(stderr, what);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The record and its line end are built as one string, written together and flushed, so a reader
// on a pipe gets the full line without waiting for the buffer to fill.
void WriteDump() {
  std::string line = testing::DumpJson();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Strips modifier prefixes until none is left, so they may come in any order, and then resolves
// the rest as a single character, a hex code or a table name. The result is built in a local and
// copied out last, so a failed parse leaves the caller's key alone.
bool ParseKeyName(std::string_view name, KeyPress* key) {
  KeyPress k;
  name = Trim(name);
  for (;;) {
    if (StartsWithNoCase(name, "ctrl+")) {
      k.modifiers |= kModControl;
      name.remove_prefix(5);
    } else if (StartsWithNoCase(name, "shift+")) {
      k.modifiers |= kModShift;
      name.remove_prefix(6);
    } else if (StartsWithNoCase(name, "alt+")) {
      k.modifiers |= kModAlt;
      name.remove_prefix(4);
    } else {
      break;
    }
  }
  // A prefix with no key after it, such as "ctrl+", ends here.
  if (name.empty()) return false;
  std::string lower = Lower(name);
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    // The virtual key of a letter or digit is its uppercase ASCII code, so "a" and "A" both give
    // 0x41. Shift is not implied by a capital; it has to be written as "shift+".
    k.key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  } else if (lower.size() == 4 && lower.compare(0, 2, "0x") == 0) {
    unsigned value = 0;
    // Parsing starts after "0x" because std::from_chars does not accept that prefix. Both digits
    // must be used up: "0x0d" gives 13, while "0x1g" stops at the g and fails.
    auto [ptr, ec] = std::from_chars(lower.data() + 2, lower.data() + 4, value, 16);
    if (ec != std::errc() || ptr != lower.data() + 4) return false;
    k.key = static_cast<WORD>(value);
  } else {
    auto it = std::find_if(kNamedKeys.begin(), kNamedKeys.end(), [&](const NamedKey& n) { return lower == n.name; });
    if (it == kNamedKeys.end()) return false;
    k.key = it->key;
  }
  // This has to come after the prefix loop and the key lookup, since the character depends on both
  // the key and the modifiers.
  k.ch = CharacterOfKey(k.key, k.modifiers);
  *key = k;
  return true;
}

ParseOutcome ParseScriptLine(std::string_view line, ScriptCommand* command, std::string* error) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return ParseOutcome::Nothing;
  std::size_t space = trimmed.find_first_of(" \t");
  std::string word = Lower(trimmed.substr(0, space));
  std::string_view args = space == std::string_view::npos ? std::string_view() : trimmed.substr(space + 1);
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const NamedCommand& c) { return word == c.name; });
  if (it == kCommands.end()) {
    *error = "unknown command \"" + std::string(trimmed) + "\"";
    return ParseOutcome::Error;
  }
  ScriptCommand c;
  c.kind = it->kind;
  auto fail = [&](const char* usage) {
    std::string message(1, '"');
    message.append(trimmed).append("\": expected ").append(usage);
    *error = std::move(message);
    return ParseOutcome::Error;
  };
  switch (c.kind) {
    case ScriptCommand::Kind::Key:
      if (!ParseKeyName(args, &c.key)) return fail("key NAME");
      break;
    case ScriptCommand::Kind::Down:
    case ScriptCommand::Kind::Move:
    case ScriptCommand::Kind::Up:
    case ScriptCommand::Kind::RightDown:
    case ScriptCommand::Kind::RightUp: {
      // An optional last word "shift" holds Shift down with the button.
      std::string_view point = Trim(args);
      constexpr std::string_view kShift = "shift";
      if (point.size() > kShift.size() && Lower(point.substr(point.size() - kShift.size())) == kShift &&
          std::isspace(static_cast<unsigned char>(point[point.size() - kShift.size() - 1]))) {
        c.key.modifiers = kModShift;
        point.remove_suffix(kShift.size());
      }
      if (!ParsePoint(point, &c.pt)) return fail("X Y [shift]");
      break;
    }
    case ScriptCommand::Kind::Wheel: {
      // An optional last word "ctrl" or "shift" holds that key down with the wheel.
      std::string_view distance = Trim(args);
      for (const auto& [word, flag] : {std::pair<std::string_view, unsigned>{"ctrl", kModControl}, {"shift", kModShift}}) {
        if (distance.size() > word.size() && Lower(distance.substr(distance.size() - word.size())) == word &&
            std::isspace(static_cast<unsigned char>(distance[distance.size() - word.size() - 1]))) {
          c.key.modifiers = flag;
          distance = Trim(distance.substr(0, distance.size() - word.size()));
          break;
        }
      }
      if (!ParseNumber(distance, -32768, 32767, &c.amount)) return fail("wheel DISTANCE [ctrl|shift] (-32768 to 32767)");
      break;
    }
    case ScriptCommand::Kind::Wait:
      if (!ParseNumber(Trim(args), 0, 86400000, &c.amount)) return fail("wait MILLISECONDS");
      break;
    case ScriptCommand::Kind::Menu: {
      std::size_t slash = args.find(" / ");
      c.text = std::string(Trim(args.substr(0, slash)));
      if (slash != std::string_view::npos) c.item = std::string(Trim(args.substr(slash + 3)));
      if (c.text.empty()) return fail("menu LABEL / ITEM");
      break;
    }
    case ScriptCommand::Kind::Choose:
      c.text = std::string(Trim(args));
      if (c.text.empty()) return fail("choose TEXT");
      break;
    case ScriptCommand::Kind::Type:
    case ScriptCommand::Kind::Drop: {
      // The text (a path, for a drop) is everything after the one blank
      // that follows the word, blanks included.
      std::string_view raw = line.substr(line.find_first_not_of(" \t"));
      raw.remove_prefix(std::min(raw.size(), word.size() + 1));
      while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
      c.text = std::string(raw);
      if (c.kind == ScriptCommand::Kind::Drop && c.text.empty()) return fail("drop PATH");
      break;
    }
    case ScriptCommand::Kind::Screenshot:
      c.text = std::string(Trim(args));
      if (c.text.empty()) return fail("screenshot FILE");
      break;
    case ScriptCommand::Kind::Ok:
    case ScriptCommand::Kind::Cancel:
    case ScriptCommand::Kind::Dump:
      if (!Trim(args).empty()) return fail("no arguments");
      break;
  }
  *command = c;
  return ParseOutcome::Command;
}

void RunScriptCommand(const ScriptCommand& command, std::optional<ScriptCommand>* followUp) {
  followUp->reset();
  switch (command.kind) {
    case ScriptCommand::Kind::Key:
      QueueKey(command.key, nullptr);
      break;
    case ScriptCommand::Kind::Down:
      Queue(InputEvent::Kind::ButtonDown, command.pt, 0, command.key.modifiers);
      break;
    case ScriptCommand::Kind::Up:
      Queue(InputEvent::Kind::ButtonUp, command.pt, 0, command.key.modifiers);
      break;
    case ScriptCommand::Kind::Move:
      Queue(InputEvent::Kind::Move, command.pt, 0, command.key.modifiers);
      break;
    case ScriptCommand::Kind::RightDown:
      Queue(InputEvent::Kind::ButtonDown, command.pt, 1, command.key.modifiers);
      break;
    case ScriptCommand::Kind::RightUp:
      Queue(InputEvent::Kind::ButtonUp, command.pt, 1, command.key.modifiers);
      break;
    case ScriptCommand::Kind::Wheel: {
      InputEvent e;
      e.kind = InputEvent::Kind::Wheel;
      e.pt = PointerPosition();
      e.wheel = static_cast<int>(command.amount);
      e.modifiers = command.key.modifiers;
      QueueInput(e);
      break;
    }
    case ScriptCommand::Kind::Wait:
      break;  // the display's clock
    case ScriptCommand::Kind::Menu: {
      RECT button{};
      if (!FindMenuBarButton(command.text, &button)) {
        Complain("menu: no menu bar button \"" + command.text + "\"");
        break;
      }
      TapCentre(button);
      if (!command.item.empty()) {
        ScriptCommand choose;
        choose.kind = ScriptCommand::Kind::Choose;
        choose.text = command.item;
        *followUp = choose;
      }
      break;
    }
    case ScriptCommand::Kind::Choose: {
      RECT item{};
      if (!FindOpenListItem(command.text, &item)) {
        Complain("choose: no open menu or list has \"" + command.text + "\"");
        break;
      }
      TapCentre(item);
      break;
    }
    case ScriptCommand::Kind::Type:
      for (char16_t unit : ToUtf16(command.text)) {
        InputEvent e;
        e.kind = InputEvent::Kind::Char;
        e.ch = unit;
        e.pt = PointerPosition();
        QueueInput(e);
      }
      break;
    case ScriptCommand::Kind::Ok:
    case ScriptCommand::Kind::Cancel: {
      HWND modal = TopModal();
      if (!modal) {
        Complain(std::string(command.kind == ScriptCommand::Kind::Ok ? "ok" : "cancel") + ": no modal window is open");
        break;
      }
      HWND focus = GetFocus();
      HWND target = (focus && IsInChildTree(focus, modal)) ? focus : modal;
      KeyPress key;
      key.key = command.kind == ScriptCommand::Kind::Ok ? VK_RETURN : VK_ESCAPE;
      QueueKey(key, target);
      break;
    }
    case ScriptCommand::Kind::Screenshot: {
      std::string error;
      if (!WriteScreenshot(command.text, &error)) Complain("screenshot: " + error);
      break;
    }
    case ScriptCommand::Kind::Dump:
      WriteDump();
      break;
    case ScriptCommand::Kind::Drop: {
      InputEvent e;
      e.kind = InputEvent::Kind::Drop;
      e.pt = PointerPosition();
      e.files = {command.text};
      QueueInput(e);
      break;
    }
  }
}

namespace {

// The `choose` that a `menu` left for the next wait.
std::deque<ScriptCommand>& FollowUps() {
  // Built on the first call and shared by Run, RunPending and ForgetPending.
  static std::deque<ScriptCommand> followUps;
  return followUps;
}

// Both new lines and pending commands go through here, so a follow-up is queued in the same way
// for either.
void Run(const ScriptCommand& command) {
  std::optional<ScriptCommand> followUp;
  RunScriptCommand(command, &followUp);
  if (followUp) FollowUps().push_back(*followUp);
}

// Runs at most one pending command per call. True means that one was taken, even if it then only
// complained; false means that none was waiting.
bool RunPending() {
  auto& followUps = FollowUps();
  if (followUps.empty()) return false;
  // Copied because pop_front destroys the element, and removed before it runs so that the queue
  // holds only commands not yet started.
  ScriptCommand command = followUps.front();
  followUps.pop_front();
  Run(command);
  return true;
}

// Parses and runs one line and tells the display what came of it. Blank lines, comments and errors
// all return the default step, so a bad line is reported with its number and does not stop the
// script here.
ScriptStep RunLine(std::string_view line, int lineNumber) {
  ScriptCommand command;
  std::string error;
  switch (ParseScriptLine(line, &command, &error)) {
    case ParseOutcome::Nothing:
      return ScriptStep{};
    case ParseOutcome::Error:
      Complain("line " + std::to_string(lineNumber) + ": " + error);
      return ScriptStep{};
    case ParseOutcome::Command:
      break;
  }
  // Wait is answered instead of run: the display gets the milliseconds and moves its own clock.
  if (command.kind == ScriptCommand::Kind::Wait) {
    return ScriptStep{ScriptStep::Kind::Wait, static_cast<std::uint64_t>(command.amount)};
  }
  Run(command);
  return ScriptStep{ScriptStep::Kind::Ran, 0};
}

// Drops any Choose still waiting, so it cannot run after a reset.
void ForgetPending() { FollowUps().clear(); }

}  // namespace

// Hands the display the three entry points as function pointers. They belong together: RunLine
// fills the queue of follow-ups, RunPending empties it one at a time and ForgetPending clears it.
void InstallAutomation() {
  ScriptInterpreter interpreter;
  interpreter.runLine = &RunLine;
  interpreter.runPending = &RunPending;
  interpreter.reset = &ForgetPending;
  InstallScriptInterpreter(interpreter);
}

}  // namespace host
