// The look-ups of the program's resources over the table registered.
#include "platform/resource.h"

#include <array>

#include <gtest/gtest.h>

namespace {

constexpr std::array<host::MenuItemResource, 1> kItems{{{"Exit", 7, nullptr}}};
constexpr std::array<host::MenuResource, 1> kMenus{{{102, kItems}}};
constexpr std::array<WORD, 2> kBarData{102, 0};
constexpr std::array<host::MenuBarResource, 1> kBars{{{102, kBarData}}};
constexpr std::array<host::StringResource, 2> kStrings{{{40006, "File"}, {40013, "Options"}}};
constexpr std::array<ACCEL, 1> kAccel{{{FVIRTKEY, 'Q', 1}}};
constexpr std::array<host::AcceleratorTableResource, 1> kAccelTables{{{3, kAccel}}};
constexpr std::array<std::uint32_t, 1> kPixel{0xFF000000};
constexpr std::array<host::IconResource, 1> kIcons{{{101, 1, 1, kPixel}}};
constexpr host::ResourceTable kTable{kMenus, kBars, kStrings, kAccelTables, kIcons};

constexpr std::array<host::StringResource, 1> kOtherStrings{{{40006, "Datei"}}};
constexpr host::ResourceTable kOtherTable{{}, {}, kOtherStrings, {}, {}};

// One test: the order matters, since nothing is registered at its start
// (this program does not link the program's resources) and a registration
// stays for the rest of the process.
TEST(ProgramResources, NothingUntilRegisteredThenTheRegisteredTableByIdentifier) {
  EXPECT_EQ(host::FindMenuResource(102), nullptr);
  EXPECT_EQ(host::FindMenuBarResource(102), nullptr);
  EXPECT_EQ(host::FindStringResource(40006), nullptr);
  EXPECT_EQ(host::FindAcceleratorResource(3), nullptr);
  EXPECT_EQ(host::FindIconResource(101), nullptr);

  host::RegisterProgramResources(kTable);
  EXPECT_EQ(host::FindMenuResource(102), &kMenus[0]);
  EXPECT_EQ(host::FindMenuBarResource(102), &kBars[0]);
  ASSERT_NE(host::FindStringResource(40013), nullptr);
  EXPECT_STREQ(host::FindStringResource(40013), "Options");
  EXPECT_EQ(host::FindAcceleratorResource(3), &kAccelTables[0]);
  EXPECT_EQ(host::FindIconResource(101), &kIcons[0]);
  EXPECT_EQ(host::FindStringResource(40007), nullptr);
  EXPECT_EQ(host::FindMenuResource(3), nullptr);

  // A second registration replaces the first.
  host::RegisterProgramResources(kOtherTable);
  ASSERT_NE(host::FindStringResource(40006), nullptr);
  EXPECT_STREQ(host::FindStringResource(40006), "Datei");
  EXPECT_EQ(host::FindStringResource(40013), nullptr);
  EXPECT_EQ(host::FindMenuResource(102), nullptr);
}

}  // namespace
