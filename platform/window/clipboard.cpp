// The clipboard service: the current display's clipboard.
#include "platform/clipboard.h"

#include <utility>

#include "platform/internal/display.h"

namespace host {

bool SetClipboardText(std::string utf8) { return CurrentDisplay().SetClipboardText(std::move(utf8)); }

std::string GetClipboardText() { return CurrentDisplay().ClipboardText(); }

bool SetPrimarySelectionText(std::string_view utf8) { return CurrentDisplay().SetPrimaryText(std::string(utf8)); }

}  // namespace host
