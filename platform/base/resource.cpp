#include "platform/resource.h"

#include <algorithm>

namespace host {
namespace {

template <typename T>
const T* FindById(std::span<const T> table, WORD id) {
  auto it = std::find_if(table.begin(), table.end(), [id](const T& r) { return r.id == id; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

const MenuResource* FindMenuResource(WORD id) { return FindById(ProgramResources().menus, id); }
const MenuBarResource* FindMenuBarResource(WORD id) { return FindById(ProgramResources().menuBars, id); }
const AcceleratorTableResource* FindAcceleratorResource(WORD id) {
  return FindById(ProgramResources().accelerators, id);
}
const IconResource* FindIconResource(WORD id) { return FindById(ProgramResources().icons, id); }

const char* FindStringResource(WORD id) {
  const StringResource* s = FindById(ProgramResources().strings, id);
  return s ? s->text : nullptr;
}

}  // namespace host
