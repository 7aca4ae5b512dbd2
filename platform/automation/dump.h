// The reports of the headless display: the `dump` record (its text comes
// from host::testing::DumpJson, platform/internal/headless_testing.h) and
// screenshots.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Appends text (UTF-8) as a JSON string; malformed bytes become U+FFFD.
void AppendJsonString(std::string* out, std::string_view text);

// Writes the screen as an RGB PNG file; false with a message on failure.
bool WriteScreenshot(const std::string& path, std::string* error);

}  // namespace host
