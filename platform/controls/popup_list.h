// A list that pops up above everything and runs a modal loop until an entry
// is chosen or the list is dismissed: the window behind popup menus, the
// menu bar's drop-down menus, and a combo box's dropped list.
//
// The list holds the pointer capture while it is open, so a tap outside it
// reaches it and dismisses it. Up and Down move the highlight (Page Up and
// Page Down by a page, Home and End to the ends), Return
// chooses it, Escape dismisses (and so do Left and Right for a list that
// asks for them); a list taller than the screen (or than
// maxRows) scrolls with its own vertical scroll bar and the wheel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace host {

struct PopupListItem {
  std::u16string text;     // label as written; shown with '&' markers removed
  bool checked = false;    // drawn with a check mark
  bool separator = false;  // a dividing line, never chosen
  bool enabled = true;     // disabled entries are shown grey and never chosen
};

struct PopupPlacement {
  POINT anchor{};     // screen point the alignment refers to
  UINT align = 0;     // TPM_ horizontal and vertical alignment flags
  int minWidth = 0;   // at least this wide (a dropped list: the box's width)
  int maxRows = 0;    // rows shown before the list scrolls; 0: as many as the screen holds
  bool checkColumn = true;  // room for check marks on the left
  // Where Left and Right go: when set, either key dismisses the list and
  // leaves -1 (Left) or +1 (Right) here, so a menu bar can open its
  // neighbouring menu; it is 0 after any other end.
  int* sideStep = nullptr;
  // Labels carry '&' markers (menus); otherwise each text is shown and
  // matched exactly as written (a combo box's items).
  bool mnemonics = true;
  // The window the list belongs to (a combo box): the list is dismissed
  // when that window goes.
  HWND owner = nullptr;
};

// Shows items as a modal popup; returns the chosen index or -1 when
// dismissed (or when nothing can be chosen). highlight is the entry
// highlighted at first (-1 for none); it is scrolled into view.
int RunPopupList(const std::vector<PopupListItem>& items, const PopupPlacement& placement, int highlight = -1);

// The list's window rectangle on a screen of the given size: content is the
// size the items need, the list is placed by the flags around the anchor,
// moved (never cut) to stay on the screen, and only cut in height when the
// screen cannot hold it.
RECT PlacePopup(SIZE content, const PopupPlacement& placement, SIZE screen);

// Heights of the list's parts, in pixels.
int PopupRowHeight();
constexpr int kPopupSeparatorHeight = 7;

}  // namespace host
