// The lists a script can choose from: an open list (popup menu, dropped
// list, a message box's buttons, the Open dialog's entries and buttons)
// registers itself while it is shown, and the script's `choose` asks the
// most recent one first (FindOpenListItem, platform/internal/controls_internal.h).
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace host {

class OpenList {
 public:
  virtual ~OpenList() = default;
  // The screen rectangle of the item shown with this text; may scroll the
  // item into view first. False when there is no such item.
  virtual bool FindItem(std::string_view text, RECT* where) = 0;
};
void PushOpenList(OpenList* list);
void RemoveOpenList(OpenList* list);

}  // namespace host
