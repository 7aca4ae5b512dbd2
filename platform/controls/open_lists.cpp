// The register of open lists. The list opened last is asked first, so a
// list opened from inside a modal box is asked before the box.
#include "platform/controls/open_lists.h"

#include <algorithm>
#include <vector>

#include "platform/internal/controls_internal.h"

namespace host {
namespace {

std::vector<OpenList*>& OpenLists() {
  static std::vector<OpenList*> lists;
  return lists;
}

}  // namespace

void PushOpenList(OpenList* list) { OpenLists().push_back(list); }

void RemoveOpenList(OpenList* list) {
  auto& lists = OpenLists();
  lists.erase(std::remove(lists.begin(), lists.end(), list), lists.end());
}

bool FindOpenListItem(std::string_view text, RECT* where) {
  auto& lists = OpenLists();
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    RECT found{};
    if ((*it)->FindItem(text, &found)) {
      if (where != nullptr) *where = found;
      return true;
    }
  }
  return false;
}

}  // namespace host
