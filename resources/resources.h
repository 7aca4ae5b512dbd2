// The program's resource table, in the form the host layer reads
// (platform/resource.h).
#pragma once

#include "platform/resource.h"

// The icon, the menu and its menu-bar data, the strings of the menu-bar
// buttons and the accelerator table; static data that lasts as long as the
// program.
const host::ResourceTable& ProgramResourceTable();

// Registers the table with the host layer (host::RegisterProgramResources),
// so that the resource calls find it. Called at the start of the program's
// entry routine, before any resource is looked up.
void InstallProgramResources();
