// The look-ups over the program's resource table.
//
// The table is registered by the program (through resources/, while the
// program is loaded), so the pointer to it is constant-initialized: a
// registration that runs before any constructor of this library is kept.
#include "platform/resource.h"

#include <algorithm>

namespace host {
namespace {

constexpr ResourceTable kNoResources{};
constinit const ResourceTable* g_programResources = nullptr;

const ResourceTable& Registered() { return g_programResources ? *g_programResources : kNoResources; }

template <typename T>
const T* FindById(std::span<const T> table, WORD id) {
  auto it = std::find_if(table.begin(), table.end(), [id](const T& r) { return r.id == id; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

void RegisterProgramResources(const ResourceTable& table) { g_programResources = &table; }

const MenuResource* FindMenuResource(WORD id) { return FindById(Registered().menus, id); }
const MenuBarResource* FindMenuBarResource(WORD id) { return FindById(Registered().menuBars, id); }
const AcceleratorTableResource* FindAcceleratorResource(WORD id) {
  return FindById(Registered().accelerators, id);
}
const IconResource* FindIconResource(WORD id) { return FindById(Registered().icons, id); }

const char* FindStringResource(WORD id) {
  const StringResource* s = FindById(Registered().strings, id);
  return s ? s->text : nullptr;
}

}  // namespace host
