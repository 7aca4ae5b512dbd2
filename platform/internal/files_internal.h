// What the files service offers the rest of the layer.
#pragma once

#include "platform/win_types.h"

namespace host {

// The descriptor of a file handle of CreateFileForMappingW (owned by the
// handle: not to be closed), or -1 for anything else.
int FileDescriptor(HANDLE file);

}  // namespace host
