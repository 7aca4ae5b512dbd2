// The program's resources: the icon group, the menu and its menu-bar data,
// the strings of the menu-bar buttons and the accelerator table.
#include "resources/resources.h"

#include <array>
#include <cstdint>

#include "platform/shell.h"
#include "platform/window.h"
#include "resources/resource_ids.h"

namespace {

using host::MenuItemResource;
using host::MenuResource;

constexpr std::array<MenuItemResource, 7> kFileItems{{
    {"Exit", IDM_FILE_EXIT, nullptr},
    {"Open...", IDM_FILE_OPEN, nullptr},
    {"Reload", IDM_FILE_RELOAD, nullptr},
    {"Follow", IDM_FILE_FOLLOW, nullptr},
    {"Find...", IDM_FILE_FIND, nullptr},
    {"Filter", IDM_FILE_FILTER, nullptr},
    {"Go To...", IDM_FILE_GOTO, nullptr},
}};
constexpr std::array<MenuItemResource, 5> kOptionsItems{{
    {"&Save As Default", IDM_OPTIONS_SAVE_DEFAULT, nullptr},
    {"Edit Options", IDM_OPTIONS_EDIT, nullptr},
    {"Encoding: Auto", IDM_ENCODING_AUTO, nullptr},
    {"Encoding: UTF-8", IDM_ENCODING_UTF8, nullptr},
    {"Encoding: Western", IDM_ENCODING_WESTERN, nullptr},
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

// Ctrl+Q ends the program as File > Exit does, Ctrl+O opens the Open dialog
// as File > Open... does: the keys send the menu items' own commands.
// Ctrl+F opens and closes the find panel as File > Find... does; F3 and
// Shift+F3 find the next and the previous match wherever the focus is.
// Ctrl+C copies the text selected in the view. Ctrl+G opens and closes the
// Go To box as File > Go To... does.
constexpr std::array<ACCEL, 9> kAccelerators{{
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Q', IDM_FILE_EXIT},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'O', IDM_FILE_OPEN},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'F', IDM_FILE_FIND},
    {FVIRTKEY | FNOINVERT, VK_F3, IDM_FIND_NEXT},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_F3, IDM_FIND_PREVIOUS},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'C', IDM_EDIT_COPY},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'T', IDM_FILE_FOLLOW},
    {FVIRTKEY | FNOINVERT, VK_F5, IDM_FILE_RELOAD},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'G', IDM_FILE_GOTO},
}};
constexpr std::array<host::AcceleratorTableResource, 1> kAcceleratorTables{{{IDR_ACCELERATORS, kAccelerators}}};

// The icon group: a page with lines of text (white sheet, black rim, grey
// rows) drawn at a few sizes, which reads well from a window's title bar to
// a desktop's launcher. Every size is drawn from one geometry in sixteenths
// of the side, so the edges fall on whole pixels at these multiples of 16.
// The 16 x 16 comes first: it is the one LoadIconW finds for the window;
// the desktop icons of an installed program are made from the whole group at
// build time. From 32 up the rim stays thin (a 32nd of the side) and the
// rows end raggedly, as text does.
template <int N>
constexpr std::array<std::uint32_t, N * N> MakeIcon() {
  static_assert(N % 16 == 0);
  constexpr int u = N / 16;                        // one sixteenth of the side
  constexpr int rim = N >= 64 ? N / 32 : 1;        // rim thickness
  constexpr std::array<int, 5> raggedEnd{12, 11, 12, 10, 8};  // where each row ends
  std::array<std::uint32_t, N * N> px{};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      std::uint32_t c = 0x00000000;  // transparent outside the sheet
      if (x >= 2 * u && x < 14 * u && y >= u && y < 15 * u) {
        bool edge = x < 2 * u + rim || x >= 14 * u - rim || y < u + rim || y >= 15 * u - rim;
        int band = y / u - 3;                      // rows in sixteenths 3, 5, 7, 9, 11
        bool row = !edge && band >= 0 && band < 9 && band % 2 == 0 && x >= 4 * u &&
                   x < (N == 16 ? 12 : raggedEnd[static_cast<std::size_t>(band / 2)]) * u;
        c = edge ? 0xFF000000 : row ? 0xFF606060 : 0xFFFFFFFF;
      }
      px[static_cast<std::size_t>(y * N + x)] = c;
    }
  }
  return px;
}
constexpr auto kIcon16 = MakeIcon<16>();
constexpr auto kIcon32 = MakeIcon<32>();
constexpr auto kIcon48 = MakeIcon<48>();
constexpr auto kIcon128 = MakeIcon<128>();
constexpr std::array<host::IconResource, 4> kIcons{{
    {IDI_NIMBREL, 16, 16, kIcon16},
    {IDI_NIMBREL, 32, 32, kIcon32},
    {IDI_NIMBREL, 48, 48, kIcon48},
    {IDI_NIMBREL, 128, 128, kIcon128},
}};

constexpr host::ResourceTable kTable{kMenus, kMenuBars, kStrings, kAcceleratorTables, kIcons};

}  // namespace

const host::ResourceTable& ProgramResourceTable() { return kTable; }
