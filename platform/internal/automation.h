// Records kept for the headless display's dump, filled by other services.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ShownMessageBox {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

// A message box was shown (called by the message box service).
void RecordMessageBox(const std::string& caption, const std::string& text);
// The boxes shown since the last call.
std::vector<ShownMessageBox> TakeMessageBoxes();

}  // namespace host
