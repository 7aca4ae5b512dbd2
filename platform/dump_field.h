// Fields the program adds to the headless display's `dump` record.
//
// A program that wants a script or a test to see some state of its own
// (what a search found, say) publishes it here as a named JSON value; every
// later `dump` carries it as a top-level field after the layer's own
// fields, until it is published again or withdrawn. Names that the layer's
// record uses already are ignored. Nothing is shown on any display; in the
// SDL window the values are only kept.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Sets field name to json (a complete JSON value, written as given); an
// empty json withdraws the field.
void SetDumpField(std::string_view name, std::string json);

// Appends text (UTF-8) to out as a JSON string; malformed bytes become
// U+FFFD.
void AppendJsonText(std::string* out, std::string_view text);

}  // namespace host
