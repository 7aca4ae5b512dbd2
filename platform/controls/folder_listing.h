// The Open dialog's work on folders and names, apart from its window: the
// filter pairs, matching names against them, listing a folder, and turning
// a typed name into a full path. Pure functions of their arguments and the
// disk as it is; not part of the platform's interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace host {

struct FileFilter {
  std::u16string label;               // shown in the dialog
  std::vector<std::string> patterns;  // UTF-8 globs, without surrounding spaces
};

// The pairs "label\0patterns\0...\0\0"; a pair whose pattern text is missing
// is dropped. Null gives no filters.
std::vector<FileFilter> ParseFilters(LPCWSTR filter);

// True when name matches one of the patterns, compared without regard to
// case; "*.*" and "*" match every name, those without a dot included.
bool MatchesFilter(const FileFilter& filter, std::string_view name);

struct FolderEntry {
  std::string name;     // as the folder holds it; ".." for the parent
  bool folder = false;  // a sub-folder (or ".."), entered when chosen
};

// ".." (except in "/"), then the sub-folders, then the regular files that
// match filter (every file when filter is null), each group sorted by name
// without regard to case. An unreadable folder lists only "..".
std::vector<FolderEntry> ListFolder(const std::string& folder, const FileFilter* filter);


// name taken relative to folder unless it is absolute, with "." and ".."
// steps resolved by their text; no trailing '/' except for "/" itself.
std::string ResolvePath(const std::string& folder, const std::string& name);
// A name typed with the home folder's short form: "~" alone is home and
// "~/rest" is home + "/rest"; any other name (a "~user" included) is
// returned as it is, and so is every name when home is empty.
std::string ExpandHome(const std::string& name, const std::string& home);
// The user's home folder: $HOME, else the password database's; empty when
// neither names one.
std::string HomeFolder();
// The folder above folder ("/" stays "/").
std::string ParentFolder(const std::string& folder);
// name in folder, with one '/' between.
std::string JoinPath(const std::string& folder, const std::string& name);
// True when path names a folder (through links).
bool IsFolder(const std::string& path);
// The process's current folder, resolved; "/" when it cannot be read.
std::string CurrentFolder();

}  // namespace host
