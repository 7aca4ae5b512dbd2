// MessageBoxW before the window system: the console form and the handler.
#include "platform/msgbox.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/internal/msgbox_hook.h"
#include "platform/text.h"

namespace {

// Checks the two ways a message box can go. Without a handler, MessageBoxW writes the caption, a
// colon and the text to standard error as UTF-8 and answers IDOK; with one, it passes the call on
// and returns the handler's answer. The handler is shared by the whole process, so each test sets
// the state it needs first. RecordingHandler leaves its arguments in seen, where the test reads
// them after the call.
struct ConsoleCase {
  const char* name;
  std::u16string text;
  const WCHAR* caption;
  std::string expected;
};

TEST(MessageBoxTest, WithoutHandlerTheBoxGoesToStandardError) {
  // 62 units, then a surrogate pair across the writer's 63-unit pieces.
  std::u16string acrossPieces = std::u16string(62, u'a') + u"\xD83D\xDE00" + u"b";
  // In the long text the pair takes units 63 and 64, so a piece of 63 units would end between its
  // halves, and neither half has a UTF-8 form alone.
  const ConsoleCase cases[] = {
      {"caption_and_text", u"Can't open file x", u"Nimbrel", "Nimbrel: Can't open file x\n"},
      {"null_caption_is_error", u"out of memory", nullptr, "Error: out of memory\n"},
      {"non_ascii", u"caf\u00E9 \u20AC", u"\u00C9", "\xC3\x89: caf\xC3\xA9 \xE2\x82\xAC\n"},
      {"multi_line", u"Error:\nline two", u"Box", "Box: Error:\nline two\n"},
      {"long_text", acrossPieces, u"C", "C: " + std::string(62, 'a') + "\xF0\x9F\x98\x80" "b\n"},
  };
  host::SetMessageBoxHandler(nullptr);
  for (const ConsoleCase& c : cases) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxW(nullptr, c.text.c_str(), c.caption, MB_OK | MB_ICONERROR);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK) << c.name;
    EXPECT_EQ(written, c.expected) << c.name;
  }
}

struct SeenCall {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  bool captionWasNull;
  UINT type;
};
SeenCall seen;

int RecordingHandler(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // The strings are copied, so that they can be compared after the call, and a flag keeps the null
  // caption apart from an empty one.
  seen = {owner, text, caption ? caption : u"", caption == nullptr, type};
  // Differs from the console's IDOK, which shows whose answer MessageBoxW returns.
  return IDCANCEL;
}

TEST(MessageBoxTest, AnInstalledHandlerTakesTheBox) {
  host::SetMessageBoxHandler(RecordingHandler);
  testing::internal::CaptureStderr();
  auto owner = reinterpret_cast<HWND>(0x1234);
  int answer = MessageBoxW(owner, u"text", nullptr, MB_OKCANCEL | MB_ICONQUESTION);
  std::string written = testing::internal::GetCapturedStderr();
  host::SetMessageBoxHandler(nullptr);

  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(written, "");
  EXPECT_EQ(seen.owner, owner);
  EXPECT_EQ(seen.text, u"text");
  EXPECT_TRUE(seen.captionWasNull);  // the handler sees the call as made
  EXPECT_EQ(seen.type, MB_OKCANCEL | MB_ICONQUESTION);

  // Removed again: back to the console.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"again", u"C", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "C: again\n");
}

}  // namespace
