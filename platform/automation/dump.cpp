// The `dump` record of the headless display, and its screenshots.
//
// A dump is one line of JSON that says what the screen shows: the title, the
// screen size, every window with its class, screen rectangle, visibility,
// client size and scroll bar, the menu check marks, the message boxes shown
// since the last dump, the rows of text the program's main window drew in
// its last paint and the font it drew them with. Tests and scripts outside
// the program read it, so fields are only ever added, never changed:
//   title, screen, windows[{class, rect, visible, client, vscroll{shown, min,
//   max, pos}, text, combo{items[], selected, dropped} (combo boxes only),
//   edit{text, selection[start, end], caret, rect} (every "Edit" window,
//   and the Open dialog's window for its name box, which is one: positions
//   in UTF-16 units of the text)}],
//   checks{id: bool}, messages[{caption, text}],
//   rows[{y, x, text}], font{face, height, widths[256]} or null,
//   foreground (times another copy raised this one), modal (class of the
//   innermost modal window, or null), clipboard and primary (the texts of
//   the clipboard and of the primary selection); a row drawn partly light on dark
//   (a highlight) adds highlight[[first, end]...], character positions in
//   its text; then the program's own fields (platform/dump_field.h).
// Scroll positions are written as unsigned 32-bit numbers: the program may
// set a range of 2^31 as the bit pattern 0x80000000. The writer is a few
// lines of its own; texts are UTF-8 and any malformed byte is written as
// U+FFFD, so the line is always valid JSON.
//
// A screenshot is the other report: the composed screen (composed first, so
// it shows what the next present would) as an 8-bit RGB PNG file.
#include "platform/automation/dump.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "platform/automation/png_file.h"
#include "platform/dump_field.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/utf.h"
#include "platform/window.h"

namespace host {
namespace {

// The program's fields, in the order first published.
std::vector<std::pair<std::string, std::string>>& ProgramFields() {
  static std::vector<std::pair<std::string, std::string>> fields;
  return fields;
}

void AppendCodePoint(std::string* out, unsigned cp) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", cp);
  out->append(buffer);
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendCodePoint(out, c);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    host::utf::Utf8Char character = host::utf::DecodeUtf8(text, i);
    if (character.valid) {
      out->append(text.substr(i, character.length));
    } else {
      out->append("\\ufffd");
    }
    i += character.length;
  }
  out->push_back('"');
}

namespace testing {

std::string DumpJson() {
  EnsureWindowSystem();
  std::string out;
  out.reserve(4096);
  auto number = [&](long long v) { out.append(std::to_string(v)); };
  auto key = [&](const char* name) {
    if (out.back() != '{') out.push_back(',');
    AppendJsonString(&out, name);
    out.push_back(':');
  };
  auto rect = [&](const RECT& r) {
    out.push_back('[');
    number(r.left);
    out.push_back(',');
    number(r.top);
    out.push_back(',');
    number(r.right);
    out.push_back(',');
    number(r.bottom);
    out.push_back(']');
  };
  HWND main = ProgramMainWindow();
  out.push_back('{');
  key("title");
  WindowFacts mainFacts;
  AppendJsonString(&out, DescribeWindow(main, &mainFacts) ? mainFacts.text : std::string());
  key("screen");
  out.push_back('[');
  number(ScreenWidth());
  out.push_back(',');
  number(ScreenHeight());
  out.push_back(']');

  key("windows");
  out.push_back('[');
  bool first = true;
  for (HWND h : AllWindows()) {
    WindowFacts w;
    if (!DescribeWindow(h, &w)) continue;
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    key("class");
    AppendJsonString(&out, w.className);
    key("rect");
    rect(w.screenRect);
    key("visible");
    out.append(w.shown ? "true" : "false");
    key("client");
    out.push_back('[');
    number(w.clientWidth);
    out.push_back(',');
    number(w.clientHeight);
    out.push_back(']');
    ScrollBarReport bar = ScrollBarState(h);
    key("vscroll");
    out.push_back('{');
    key("shown");
    out.append(bar.shown ? "true" : "false");
    key("min");
    number(static_cast<std::uint32_t>(bar.min));
    key("max");
    number(static_cast<std::uint32_t>(bar.max));
    key("pos");
    number(static_cast<std::uint32_t>(bar.pos));
    out.push_back('}');
    key("text");
    AppendJsonString(&out, w.text);
    ComboBoxReport combo;
    if (ComboBoxState(h, &combo)) {
      key("combo");
      out.push_back('{');
      key("items");
      out.push_back('[');
      for (std::size_t i = 0; i < combo.items.size(); ++i) {
        if (i) out.push_back(',');
        AppendJsonString(&out, combo.items[i]);
      }
      out.push_back(']');
      key("selected");
      number(combo.selected);
      key("dropped");
      out.append(combo.dropped ? "true" : "false");
      out.push_back('}');
    }
    EditBoxReport edit;
    if (EditBoxState(h, &edit)) {
      key("edit");
      out.push_back('{');
      key("text");
      AppendJsonString(&out, edit.text);
      key("selection");
      out.push_back('[');
      number(static_cast<long long>(edit.selectionStart));
      out.push_back(',');
      number(static_cast<long long>(edit.selectionEnd));
      out.push_back(']');
      key("caret");
      number(static_cast<long long>(edit.caret));
      key("rect");
      rect(edit.rect);
      out.push_back('}');
    }
    out.push_back('}');
  }
  out.push_back(']');

  key("checks");
  out.push_back('{');
  for (const auto& [id, checked] : MenuCheckStates()) {
    key(std::to_string(id).c_str());
    out.append(checked ? "true" : "false");
  }
  out.push_back('}');

  key("messages");
  out.push_back('[');
  first = true;
  for (const ShownMessageBox& box : TakeMessageBoxes()) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    key("caption");
    AppendJsonString(&out, box.caption);
    key("text");
    AppendJsonString(&out, box.text);
    out.push_back('}');
  }
  out.push_back(']');

  key("rows");
  out.push_back('[');
  first = true;
  if (main) {
    for (const PaintedRow& row : LastPaintRows(main)) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('{');
      key("y");
      number(row.y);
      key("x");
      number(row.x);
      key("text");
      AppendJsonString(&out, row.text);
      if (!row.inverted.empty()) {
        key("highlight");
        out.push_back('[');
        for (std::size_t i = 0; i < row.inverted.size(); ++i) {
          if (i) out.push_back(',');
          out.push_back('[');
          number(row.inverted[i].first);
          out.push_back(',');
          number(row.inverted[i].second);
          out.push_back(']');
        }
        out.push_back(']');
      }
      out.push_back('}');
    }
  }
  out.push_back(']');

  key("font");
  FontReport font = main ? LastPaintFont(main) : FontReport{};
  if (font.valid) {
    out.push_back('{');
    key("face");
    AppendJsonString(&out, font.face);
    key("height");
    number(font.height);
    key("widths");
    out.push_back('[');
    for (std::size_t i = 0; i < font.widths.size(); ++i) {
      if (i) out.push_back(',');
      number(font.widths[i]);
    }
    out.push_back(']');
    out.push_back('}');
  } else {
    out.append("null");
  }

  key("foreground");
  number(ForegroundRequests());
  key("modal");
  if (HWND modal = TopModal()) {
    AppendJsonString(&out, WindowClassName(modal));
  } else {
    out.append("null");
  }
  key("clipboard");
  AppendJsonString(&out, CurrentDisplay().ClipboardText());
  key("primary");
  AppendJsonString(&out, CurrentDisplay().PrimaryText());
  for (const auto& [name, json] : ProgramFields()) {
    key(name.c_str());
    out.append(json);
  }
  out.push_back('}');
  return out;
}

}  // namespace testing
}  // namespace host

namespace host {

bool WriteScreenshot(const std::string& path, std::string* error) {
  const Surface& screen = ScreenSurface();
  if (screen.width <= 0 || screen.height <= 0) {
    *error = "the screen is empty";
    return false;
  }
  return WritePngFile(path, screen.width, screen.height, screen.pixels, PngChannels::kRgb, error);
}

}  // namespace host

namespace host {

void SetDumpField(std::string_view name, std::string json) {
  static constexpr std::string_view kLayerFields[] = {"title", "screen", "windows", "checks", "messages",
                                                      "rows", "font", "foreground", "modal", "clipboard",
                                                      "primary"};
  for (std::string_view taken : kLayerFields) {
    if (name == taken) return;
  }
  auto& fields = ProgramFields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
  if (json.empty()) {
    if (it != fields.end()) fields.erase(it);
  } else if (it != fields.end()) {
    it->second = std::move(json);
  } else {
    fields.emplace_back(std::string(name), std::move(json));
  }
}

void AppendJsonText(std::string* out, std::string_view text) { AppendJsonString(out, text); }

}  // namespace host
