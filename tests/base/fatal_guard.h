// Tests of code that can end the program through the fatal error box.
//
// The box ends the process with kFatalErrorExitCode. So that a box is never
// mistaken for another end, in these test programs every message box that a
// test does not expect ends the process with code 86 and says why; the
// death tests that expect a box put the console box back first, through
// EXPECT_FATAL_BOX, and check its text and exit code in the child process.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "platform/internal/msgbox_hook.h"
#include "platform/text.h"

inline int FailOnUnexpectedMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  std::fprintf(stderr, "unexpected message box: %s: %s\n", host::ToUtf8(caption).c_str(),
               host::ToUtf8(text).c_str());
  std::fflush(stderr);
  _exit(86);
}

class FatalGuardEnvironment : public testing::Environment {
 public:
  void SetUp() override { host::SetMessageBoxHandler(FailOnUnexpectedMessageBox); }
};

// A regular expression that matches text literally.
inline std::string RegexLiteral(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A regular expression that matches the whole of text, literally.
inline std::string WholeText(std::string_view text) {
  std::string out(1, '^');
  out += RegexLiteral(text);
  out += '$';
  return out;
}

// The console form of the fatal box for message: the whole box when the
// line of the last error ("5 - Permission denied") is given, otherwise the
// box with any code and text.
inline std::string FatalBoxRegex(std::string_view message, std::string_view codeLine = {}) {
  std::string box("Nimbrel - Scary Error: Error:\n");
  box += message;
  box += "\n\nLast system error \n";
  if (codeLine.empty()) {
    std::string out(1, '^');
    out += RegexLiteral(box);
    out += "[0-9]+ - ";
    return out;
  }
  box += codeLine;
  box += "\n\nNimbrel will terminate.\n";
  return WholeText(box);
}

// Include in exactly one source file of a test program.
#define NIMBREL_INSTALL_FATAL_GUARD()                                                   \
  [[maybe_unused]] static testing::Environment* const nimbrelFatalGuard =              \
      testing::AddGlobalTestEnvironment(new FatalGuardEnvironment)

// The statement shows the fatal box whose whole console text matches regex,
// and the process ends with the fatal end's own code.
#define EXPECT_FATAL_BOX(statement, regex)                                              \
  EXPECT_EXIT(                                                                          \
      {                                                                                 \
        host::SetMessageBoxHandler(nullptr);                                            \
        statement;                                                                      \
      },                                                                                \
      testing::ExitedWithCode(kFatalErrorExitCode), regex)
