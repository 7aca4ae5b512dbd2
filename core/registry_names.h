// Names in the registry that keep apart what the host's file names keep
// apart.
//
// The registry compares key and value names without regard to the case of
// A-Z and splits key paths at '\', while on this host a file name is a
// case-sensitive string of bytes that may hold a '\'. A name written with
// each of 'A'-'Z', '\' and '%' as '%' and two upper-case hexadecimal digits
// ("/x/Notes" is "/x/%4Eotes") holds none of them, so two names that differ
// are still different under the registry's comparison, and the escapes undo
// one-to-one.
#pragma once

#include <string>

// name with 'A'-'Z', '\' and '%' escaped.
std::string CaseSafeRegistryName(const std::string& name);
// The name that CaseSafeRegistryName made escaped; text that is no escape
// (a name written before the escapes) is itself.
std::string CaseSafeRegistryNameUndone(const std::string& escaped);
