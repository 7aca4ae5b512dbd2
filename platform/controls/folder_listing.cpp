// The Open dialog's work on folders and names (see folder_listing.h).
#include "platform/controls/folder_listing.h"

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/text.h"

namespace host {

std::vector<FileFilter> ParseFilters(LPCWSTR filter) {
  std::vector<FileFilter> filters;
  if (filter == nullptr) return filters;
  const WCHAR* p = filter;
  while (*p != 0) {
    std::u16string label(p);
    p += label.size() + 1;
    if (*p == 0) break;
    std::u16string patterns(p);
    p += patterns.size() + 1;
    FileFilter f;
    f.label = std::move(label);
    std::string all = ToUtf8(patterns);
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      std::string one = all.substr(start, end - start);
      std::size_t first = one.find_first_not_of(' ');
      std::size_t last = one.find_last_not_of(' ');
      if (first != std::string::npos) f.patterns.push_back(one.substr(first, last - first + 1));
      start = end + 1;
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

bool MatchesFilter(const FileFilter& filter, std::string_view name) {
  std::string n(name);
  for (const std::string& pattern : filter.patterns) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

namespace {

bool LessByName(const FolderEntry& a, const FolderEntry& b) {
  std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a.name[i]));
    int y = std::tolower(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<FolderEntry> ListFolder(const std::string& folder, const FileFilter* filter) {
  std::vector<FolderEntry> folders;
  std::vector<FolderEntry> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (stat(JoinPath(folder, name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(FolderEntry{name, true});
      } else if (S_ISREG(st.st_mode) && (filter == nullptr || MatchesFilter(*filter, name))) {
        files.push_back(FolderEntry{name, false});
      }
    }
    closedir(dir);
  }
  std::sort(folders.begin(), folders.end(), LessByName);
  std::sort(files.begin(), files.end(), LessByName);
  std::vector<FolderEntry> entries;
  if (folder != "/") entries.push_back(FolderEntry{"..", true});
  entries.insert(entries.end(), folders.begin(), folders.end());
  entries.insert(entries.end(), files.begin(), files.end());
  return entries;
}

std::string ExpandHome(const std::string& name, const std::string& home) {
  if (home.empty() || name.empty() || name[0] != '~') return name;
  if (name.size() == 1) return home;
  if (name[1] != '/') return name;
  return JoinPath(home, name.substr(2));
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return std::string();
}

std::string ResolvePath(const std::string& folder, const std::string& name) {
  std::string joined = !name.empty() && name[0] == '/' ? name : JoinPath(folder.empty() ? "/" : folder, name);
  std::string normal = std::filesystem::path(joined).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "/" : normal;
}

std::string ParentFolder(const std::string& folder) { return ResolvePath(folder, ".."); }

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return ResolvePath("/", buffer.data());
}

}  // namespace host
