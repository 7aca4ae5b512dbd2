#include "app/handover.h"

#include <algorithm>

#include "app/main_window.h"
#include "core/paths.h"
#include "core/text_conversion.h"
#include "platform/msgbox.h"

namespace {

// Held documents still to come that the user's choice in the Open dialog
// stands over.
std::size_t g_overruled = 0;

constexpr WCHAR kCaption[] = u"Nimbrel";

}  // namespace

bool HandDocument(HWND running, const std::string& path, bool follow) {
  // As the document is opened: a link or ".." stays as the user named it.
  std::string absolute = AbsolutePath(path);
  if (absolute.empty() || absolute.size() > kMaxHandedPath) return false;
  COPYDATASTRUCT data{follow ? kHandedDocumentToFollow : kHandedDocument, static_cast<DWORD>(absolute.size()),
                      absolute.data()};
  return SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

void KeepChoiceOverHeldDocuments(std::size_t held) { g_overruled = held; }

LRESULT OpenHandedDocument(MainWindow& window, WPARAM wParam, const COPYDATASTRUCT* data) {
  const bool overruled = wParam == kCopyDataHeld && g_overruled > 0;
  if (overruled) --g_overruled;
  if (data == nullptr || (data->dwData != kHandedDocument && data->dwData != kHandedDocumentToFollow) ||
      data->lpData == nullptr || data->cbData == 0 || data->cbData > kMaxHandedPath) {
    return FALSE;
  }
  std::string path(static_cast<const char*>(data->lpData), data->cbData);
  if (path.front() != '/' || std::find(path.begin(), path.end(), '\0') != path.end()) return FALSE;
  if (overruled) {
    const std::string text = "Another copy asked to open " + path +
                             " while the Open dialog was up. It was not opened: the file chosen in the dialog stays.";
    MessageBoxW(window.hwnd, NarrowToWide(text).get(), kCaption, MB_OK | MB_ICONINFORMATION);
    return TRUE;
  }
  const bool follow = data->dwData == kHandedDocumentToFollow;
  window.OpenChosen(path, 0, follow);  // a log to be followed may be empty as yet
  if (follow && window.documentLoaded && window.file.path == AbsolutePath(path)) window.live.StartFollowing();
  return TRUE;
}
