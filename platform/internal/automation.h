// Records kept for the headless display's dump, filled by other services.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ShownMessageBox {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

// A message box was shown (called by the message box service). On the
// headless display it is also written to standard error as "CAPTION: TEXT".
void RecordMessageBox(const std::string& caption, const std::string& text);
// The boxes shown since the last call.
std::vector<ShownMessageBox> TakeMessageBoxes();

}  // namespace host
