// Linking the resources into a program makes them the program's resources.
//
// On the device the resource compiler's output is part of the program file
// and the calls find it there; the program's code never registers anything.
// This file plays that part: it is linked into every program that links the
// resources (not into the library, from which an unreferenced file would be
// left out) and registers the table while the program is loaded, before
// main() and before any window call can look a resource up.
#include "resources/resources.h"

namespace {

struct Registration {
  Registration() { host::RegisterProgramResources(ProgramResourceTable()); }
};

const Registration registration;

}  // namespace
