// The open document's encoding, the user's choice for it, and where that
// choice is kept.
//
// A choice is kept per file in the registry key
// HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Encodings, one REG_DWORD value
// named by the file's path (1 UTF-8, 2 Western, 0 automatic), beside the
// settings and the bookmarks rather than inside a bookmark's key, because a
// file's choice holds whether or not it has a bookmark. Value names, unlike
// key names, may be as long as a path gets. Only files whose encoding the
// user chose are written; going back to the automatic choice writes 0, since
// the store never deletes. The path is the one the document was opened by,
// made absolute, so that a file opened from another folder finds its choice.
//
// The value's name is the path escaped as bookmark keys are
// (CaseSafeRegistryName), since the registry compares names without case and
// "Case.txt" and "case.txt" are two files. A choice written before the
// escapes, under the path itself, is still read when the escaped name holds
// none; such an old value is found by any path that differs from its own only
// in case (as it always was), until that file's choice is set again.
#include "encoding/encoding.h"

#include <filesystem>
#include <system_error>

#include "core/registry_names.h"
#include "core/text_conversion.h"
#include "platform/dump_field.h"
#include "platform/registry.h"

namespace {

constexpr char kEncodingsKey[] = "Software\\Harvoln\\Nimbrel\\Encodings";

const char* ChoiceName(EncodingChoice choice) {
  switch (choice) {
    case EncodingChoice::kUtf8: return "UTF-8";
    case EncodingChoice::kWestern: return "Western";
    case EncodingChoice::kAuto: break;
  }
  return "Auto";
}

// The name the choice for path is kept under: the path made absolute, its
// "." and ".." resolved where the folders exist.
std::string ChoiceKeyOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  std::filesystem::path normal = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal().string() : normal.string();
}

// Reads the REG_DWORD value called name; false when there is none.
bool ReadChoice(HKEY key, const std::string& name, DWORD* value) {
  DWORD type = 0;
  DWORD size = sizeof *value;
  const LONG result =
      RegQueryValueExW(key, NarrowToWide(name).get(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof *value;
}

}  // namespace

EncodingChoice DocumentEncoding::RememberedChoice(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kEncodingsKey).get(), 0, 0, &key) != ERROR_SUCCESS) {
    return EncodingChoice::kAuto;
  }
  const std::string absolute = ChoiceKeyOf(path);
  DWORD value = 0;
  const bool found = ReadChoice(key, CaseSafeRegistryName(absolute), &value) || ReadChoice(key, absolute, &value);
  RegCloseKey(key);
  // A value this program did not write is no choice.
  if (!found ||
      (value != static_cast<DWORD>(EncodingChoice::kUtf8) && value != static_cast<DWORD>(EncodingChoice::kWestern))) {
    return EncodingChoice::kAuto;
  }
  return static_cast<EncodingChoice>(value);
}

void DocumentEncoding::Remember(const std::string& path, EncodingChoice choice) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(kEncodingsKey).get(), 0, nullptr, 0, 0, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;  // not kept; the choice holds for this run
  }
  const auto value = static_cast<DWORD>(choice);
  RegSetValueExW(key, NarrowToWide(CaseSafeRegistryName(ChoiceKeyOf(path))).get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
  RegCloseKey(key);
}

void DocumentEncoding::Open(const MappedFile& file) {
  path_ = file.path;
  detected_ = DetectEncoding(file);
  choice_ = RememberedChoice(path_);
  Apply();
}

void DocumentEncoding::Close() {
  path_.clear();
  detected_ = Detection{};
  choice_ = EncodingChoice::kAuto;
  Apply();
}

bool DocumentEncoding::Choose(EncodingChoice choice) {
  if (path_.empty()) return false;
  const TextEncoding before = current_;
  if (choice != choice_) {
    choice_ = choice;
    Remember(path_, choice);
  }
  Apply();
  return current_ != before;
}

std::string DocumentEncoding::MarkNotice() const {
  switch (detected_.mark) {
    case ByteOrderMark::kUtf16LittleEndian:
    case ByteOrderMark::kUtf16BigEndian:
    case ByteOrderMark::kUtf32LittleEndian:
    case ByteOrderMark::kUtf32BigEndian:
      return std::string("The file is ") + MarkName(detected_.mark) +
             " text (it starts with that byte-order mark). Nimbrel does not decode it: it is shown byte by byte.";
    case ByteOrderMark::kNone:
    case ByteOrderMark::kUtf8:
      break;
  }
  return {};
}

void DocumentEncoding::Apply() {
  switch (choice_) {
    case EncodingChoice::kUtf8: current_ = TextEncoding::kUtf8; break;
    case EncodingChoice::kWestern: current_ = TextEncoding::kWestern; break;
    case EncodingChoice::kAuto: current_ = detected_.encoding; break;
  }
  Publish();
}

void DocumentEncoding::Publish() const {
  if (path_.empty()) {
    host::SetDumpField("encoding", "null");
    return;
  }
  std::string json = "{\"name\":\"";
  json += EncodingName(current_);
  json += "\",\"chosen\":";
  json += choice_ == EncodingChoice::kAuto ? "false" : "true";
  json += ",\"choice\":\"";
  json += ChoiceName(choice_);
  json += "\",\"detected\":\"";
  json += EncodingName(detected_.encoding);
  json += "\",\"mark\":";
  json += detected_.mark == ByteOrderMark::kNone ? std::string("null") : "\"" + std::string(MarkName(detected_.mark)) + "\"";
  json += "}";
  host::SetDumpField("encoding", std::move(json));
}
