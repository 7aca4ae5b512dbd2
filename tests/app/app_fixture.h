// Helpers shared by the viewer's integration tests: reading the main
// window's part of a dump and making test documents.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {

constexpr char kMainClass[] = "NIMBREL_WINDOW";

// stem and a number of at least three digits: "line 007".
inline std::string NumberedLine(int i, const std::string& stem = "line ") {
  std::string n = std::to_string(i);
  return stem + std::string(3 - std::min<std::size_t>(3, n.size()), '0') + n;
}

// count numbered lines, each ended by an LF.
inline std::string NumberedLines(int count, const std::string& stem = "line ") {
  std::string text;
  for (int i = 0; i < count; ++i) text += NumberedLine(i, stem) + "\n";
  return text;
}

// The main window's record of a dump; fails the test when it is missing.
inline const Json& MainWindowOf(const Json& dump) {
  static const Json kNone = Json::object();
  const Json* w = FindWindowOfClass(dump, kMainClass);
  EXPECT_NE(w, nullptr) << "no " << kMainClass << " in " << dump.dump();
  return w != nullptr ? *w : kNone;
}

// Left and top of the main window's client area on the screen: the window
// has no caption or border, so its rectangle starts with its client area.
struct Origin {
  int x = 0;
  int y = 0;
};
inline Origin ClientOrigin(const Json& dump) {
  const Json& w = MainWindowOf(dump);
  if (!w.contains("rect")) return {};
  return {w["rect"][0].get<int>(), w["rect"][1].get<int>()};
}

inline int FontHeight(const Json& dump) { return dump["font"]["height"].get<int>(); }
inline int Width(const Json& dump, int byte) { return dump["font"]["widths"][byte].get<int>(); }

// The width the view gives a byte: the font's advance, except that tab, LF
// and CR take none.
inline int ViewWidth(const Json& dump, std::uint8_t byte) {
  if (byte == 0x09 || byte == 0x0A || byte == 0x0D) return 0;
  return Width(dump, byte);
}
inline int TabWidth(const Json& dump) { return 4 * Width(dump, ' '); }

// Where the pen stands after the bytes of text, from the left text edge: a
// tab goes to the next tab stop, any other byte of no width stays.
inline int PenAfter(const Json& dump, const std::string& text) {
  const int t = TabWidth(dump);
  int x = 0;
  for (char c : text) {
    const int w = ViewWidth(dump, static_cast<std::uint8_t>(c));
    if (w != 0) {
      x += w;
    } else if (c == '\t') {
      x = t * ((x + t) / t);
    }
  }
  return x;
}

// A byte as the character the view draws for it, in UTF-8 (byte b is the
// character U+00b).
inline std::string CharacterOf(std::uint8_t b) {
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

// Stores settings (REG_DWORD values of the Settings key, by name) in the
// sandbox's registry through nimbrel-reg, as a user's earlier session would
// have left them.
inline void SeedDwordSettings(const Sandbox& sandbox,
                              const std::vector<std::pair<std::string, std::uint32_t>>& values) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings]\n";
  for (const auto& [name, value] : values) {
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", value);
    text += "\"" + name + "\"=dword:" + dword + "\n";
  }
  const std::string seed = sandbox.WriteFile("seed.reg", text);
  const test_support::ShellResult r = test_support::RunShell(
      "NIMBREL_REGISTRY='" + sandbox.Registry() + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' import '" + seed + "' 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
}

// "WordWrap" on or off, stored as SeedDwordSettings does.
inline void SeedWordWrap(const Sandbox& sandbox, bool on) { SeedDwordSettings(sandbox, {{"WordWrap", on ? 1u : 0u}}); }

}  // namespace viewer_test
