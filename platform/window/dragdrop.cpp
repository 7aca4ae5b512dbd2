// Dropped files: the drop records behind HDROP handles and the drag-and-drop
// calls.
//
// A drop is made when the window system routes a Drop input event to a
// window (input.cpp): the record holds the names as UTF-16, each converted
// from the display's bytes so that a name that is not UTF-8 converts back to
// the same bytes. A handle is the address of a record the layer keeps, and
// only handles the layer issued and has not taken back are read, so a
// forged or finished handle is harmless. Records a program never finishes
// are kept until the process ends.
#include "platform/dragdrop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window/winsys_private.h"

struct HDROP__ {
  std::vector<std::u16string> files;  // the names, in the order dropped
};

namespace host {
namespace {

std::vector<std::unique_ptr<HDROP__>>& Drops() {
  static std::vector<std::unique_ptr<HDROP__>> drops;
  return drops;
}

HDROP__* Issued(HDROP drop) {
  auto& drops = Drops();
  auto it = std::find_if(drops.begin(), drops.end(), [&](const auto& d) { return d.get() == drop; });
  return it == drops.end() ? nullptr : it->get();
}

}  // namespace

HDROP MakeDrop(const std::vector<std::string>& files) {
  auto record = std::make_unique<HDROP__>();
  for (const std::string& file : files) record->files.push_back(ToUtf16(file));
  HDROP handle = record.get();
  Drops().push_back(std::move(record));
  return handle;
}

bool AcceptsFiles(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  return w && (w->exStyle & WS_EX_ACCEPTFILES) != 0;
}

}  // namespace host

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  host::WindowRecord* w = host::FindRecord(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  w->exStyle = accept ? (w->exStyle | WS_EX_ACCEPTFILES) : (w->exStyle & ~WS_EX_ACCEPTFILES);
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT capacity) {
  HDROP__* record = host::Issued(drop);
  if (!record) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(record->files.size());
  if (index >= record->files.size()) return 0;
  const std::u16string& name = record->files[index];
  if (file == nullptr) return static_cast<UINT>(name.size());
  if (capacity == 0) return 0;
  std::size_t copied = std::min<std::size_t>(name.size(), capacity - 1);
  std::copy_n(name.begin(), copied, file);
  file[copied] = 0;
  return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop) {
  auto& drops = host::Drops();
  drops.erase(std::remove_if(drops.begin(), drops.end(), [&](const auto& d) { return d.get() == drop; }),
              drops.end());
}
