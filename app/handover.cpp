#include "app/handover.h"

#include <algorithm>

#include "app/main_window.h"
#include "core/paths.h"

bool HandDocument(HWND running, const std::string& path) {
  // As the document is opened: a link or ".." stays as the user named it.
  std::string absolute = AbsolutePath(path);
  if (absolute.empty() || absolute.size() > kMaxHandedPath) return false;
  COPYDATASTRUCT data{kHandedDocument, static_cast<DWORD>(absolute.size()), absolute.data()};
  return SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

LRESULT OpenHandedDocument(MainWindow& window, const COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != kHandedDocument || data->lpData == nullptr || data->cbData == 0 ||
      data->cbData > kMaxHandedPath) {
    return FALSE;
  }
  std::string path(static_cast<const char*>(data->lpData), data->cbData);
  if (path.front() != '/' || std::find(path.begin(), path.end(), '\0') != path.end()) return FALSE;
  window.OpenChosen(path);
  return TRUE;
}
