// What the automation of the headless display (the script and the `dump`
// record, platform/automation/) offers the object that puts the layer
// together. Not part of the platform's interface.
#pragma once

namespace host {

// Installs the script interpreter into the headless display.
void InstallAutomation();

}  // namespace host
