// The program's resources: the icon, the menu and its menu-bar data, the
// strings of the menu-bar buttons and the accelerator table.
#include "resources/resources.h"

#include <array>
#include <cstdint>

#include "platform/shell.h"
#include "platform/window.h"
#include "resources/resource_ids.h"

namespace {

using host::MenuItemResource;
using host::MenuResource;

constexpr std::array<MenuItemResource, 2> kFileItems{{
    {"Exit", IDM_FILE_EXIT, nullptr},
    {"Open...", IDM_FILE_OPEN, nullptr},
}};
constexpr std::array<MenuItemResource, 2> kOptionsItems{{
    {"&Save As Default", IDM_OPTIONS_SAVE_DEFAULT, nullptr},
    {"Edit Options", IDM_OPTIONS_EDIT, nullptr},
}};
constexpr MenuResource kFileMenu{0, kFileItems};
constexpr MenuResource kOptionsMenu{0, kOptionsItems};
constexpr std::array<MenuItemResource, 2> kMainMenuItems{{
    {"File", 0, &kFileMenu},
    {"Options", 0, &kOptionsMenu},
}};
constexpr std::array<MenuResource, 1> kMenus{{{IDR_MAIN_MENU, kMainMenuItems}}};

constexpr WORD kImageNone = static_cast<WORD>(I_IMAGENONE);
constexpr BYTE kButtonStyle = TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE;
constexpr std::array<WORD, 14> kMenuBarData{
    IDR_MAIN_MENU, 2,
    kImageNone, IDM_MENU_FILE, TBSTATE_ENABLED, kButtonStyle, IDS_FILE, 0,
    kImageNone, IDM_MENU_OPTIONS, TBSTATE_ENABLED, kButtonStyle, IDS_OPTIONS, 1,
};
constexpr std::array<host::MenuBarResource, 1> kMenuBars{{{IDR_MAIN_MENU, kMenuBarData}}};

constexpr std::array<host::StringResource, 2> kStrings{{
    {IDS_FILE, "File"},
    {IDS_OPTIONS, "Options"},
}};

constexpr std::array<ACCEL, 1> kAccelerators{{
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Q', IDA_QUIT},
}};
constexpr std::array<host::AcceleratorTableResource, 1> kAcceleratorTables{{{IDR_ACCELERATORS, kAccelerators}}};

// A 16 x 16 page with lines of text: white sheet, black rim, grey rows.
constexpr std::array<std::uint32_t, 256> MakeIcon() {
  std::array<std::uint32_t, 256> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint32_t c = 0x00000000;  // transparent outside the sheet
      if (x >= 2 && x <= 13 && y >= 1 && y <= 14) {
        bool rim = x == 2 || x == 13 || y == 1 || y == 14;
        bool row = !rim && x >= 4 && x <= 11 && y >= 3 && y <= 12 && (y % 2) == 1;
        c = rim ? 0xFF000000 : row ? 0xFF606060 : 0xFFFFFFFF;
      }
      px[y * 16 + x] = c;
    }
  }
  return px;
}
constexpr std::array<std::uint32_t, 256> kIconPixels = MakeIcon();
constexpr std::array<host::IconResource, 1> kIcons{{{IDI_NIMBREL, 16, 16, kIconPixels}}};

constexpr host::ResourceTable kTable{kMenus, kMenuBars, kStrings, kAcceleratorTables, kIcons};

}  // namespace

const host::ResourceTable& ProgramResourceTable() { return kTable; }
