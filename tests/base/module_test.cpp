// The program's module handle and file name.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Compares the program's module handle and file name with what the system says. ExecutablePath
// reads the link /proc/self/exe for the expected name and uses the length from readlink, which
// adds no terminator; it returns an empty string when the link cannot be read.
std::u16string ExecutablePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 ? host::ToUtf16(std::string_view(path, static_cast<std::size_t>(n))) : u"";
}

TEST(ModuleTest, ProgramModuleHandle) {
  HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_NE(self, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), self);
  EXPECT_EQ(GetModuleHandleW(u"coredll.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleTest, FileNameOfTheProgram) {
  const std::u16string expected = ExecutablePath();
  ASSERT_FALSE(expected.empty());
  // Null and the program's own handle must both give the program's name.
  for (HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
    WCHAR buffer[2048];
    DWORD n = GetModuleFileNameW(module, buffer, 2048);
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
  }
}

TEST(ModuleTest, FileNameCutToTheBuffer) {
  const std::u16string expected = ExecutablePath();
  WCHAR buffer[8] = {};
  // Of 5 units, 4 hold the name and one the terminator, yet the result is 5: a result equal to the
  // buffer size marks a cut name.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, 4));

  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x40), buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
