// Making the resources the program's resources.
//
// On the device the resource compiler's output is part of the program file
// and the calls find it there. Here the program's entry routine hands the
// table to the host layer first thing (InstallProgramResources), and so does
// every test or tool that looks resources up in its own process.
#include "resources/resources.h"

void InstallProgramResources() { host::RegisterProgramResources(ProgramResourceTable()); }
