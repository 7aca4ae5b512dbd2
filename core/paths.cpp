#include "core/paths.h"

#include <filesystem>
#include <string_view>
#include <system_error>

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  if (error || folder.empty() || folder.front() != '/') return {};
  std::string_view rest = path;
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (rest == ".") rest = {};
  if (folder.back() != '/' && !rest.empty()) folder += '/';
  return folder.append(rest);
}
