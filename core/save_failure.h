// Telling the user that something could not be stored in the registry.
#pragma once

#include <string>

#include "platform/win_types.h"

// How long a save the user asked for (Save As Default, Save Bookmark) may
// wait for another program that is writing the registry before it gives up
// and says so.
inline constexpr DWORD kAskedSaveWaitMs = 1000;

// The reason for a registry error, as one sentence for a message box.
std::string SaveFailureReason(LONG error);

// A box owned by owner: what (for example "Can't save the settings."), then
// on a line of its own the reason for error.
void ReportSaveFailure(HWND owner, const std::string& what, LONG error);
