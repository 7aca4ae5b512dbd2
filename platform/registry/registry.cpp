// The registry calls: handles, key paths and the platform's rules for
// buffers and sizes, over the store (store.h).
//
// A handle is the layer's own object holding the key's id in the store and
// where an enumeration of its subkeys stands. Live handles are kept in a
// table, so that a closed or foreign handle is refused with
// ERROR_INVALID_HANDLE instead of being followed. HKEY_CURRENT_USER is not
// an object: it always names the root.
//
// A key path is split at each backslash into names; an empty name (a
// leading, trailing or doubled backslash) is refused, and so is a name
// longer than a key name may be, so that such keys never come to exist.
#include "platform/registry.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/registry/store.h"

using host::registry::EnumCursor;
using host::registry::KeyRef;
using host::registry::Store;

struct HKEY__ {
  KeyRef key;
  EnumCursor cursor;  // the last RegEnumKeyExW on this handle
};

namespace {

// Never destroyed, so that keys closed while static objects are torn down
// at exit still find their table.
std::unordered_set<HKEY>& LiveKeys() {
  static auto* keys = new std::unordered_set<HKEY>;
  return *keys;
}

// The cursor of the predefined root handle, which has no object.
EnumCursor& RootCursor() {
  static auto* cursor = new EnumCursor;
  return *cursor;
}

DWORD Resolve(HKEY key, KeyRef* ref, EnumCursor** cursor) {
  if (key == HKEY_CURRENT_USER) {
    *ref = host::registry::kRoot;
    if (cursor) *cursor = &RootCursor();
    return ERROR_SUCCESS;
  }
  if (!key || LiveKeys().count(key) == 0) return ERROR_INVALID_HANDLE;
  *ref = key->key;
  if (cursor) *cursor = &key->cursor;
  return ERROR_SUCCESS;
}

std::u16string_view NameOf(LPCWSTR name) {
  return name ? std::u16string_view(name) : std::u16string_view();
}

// The names of a backslash-separated path ("" or null: none).
// ERROR_BAD_PATHNAME for an empty name, ERROR_INVALID_PARAMETER for one
// longer than a key name may be.
DWORD SplitPath(LPCWSTR path, std::vector<std::u16string_view>* names) {
  names->clear();
  std::u16string_view rest = NameOf(path);
  if (rest.empty()) return ERROR_SUCCESS;
  while (true) {
    std::size_t slash = rest.find(u'\\');
    std::u16string_view name = rest.substr(0, slash);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kRegistryMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    names->push_back(name);
    if (slash == std::u16string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(slash + 1);
  }
}

HKEY NewHandle(KeyRef key) {
  HKEY handle = new HKEY__{key, EnumCursor{}};
  LiveKeys().insert(handle);
  return handle;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef base;
  DWORD error = Resolve(key, &base, nullptr);
  if (error != ERROR_SUCCESS) return error;
  std::vector<std::u16string_view> names;
  error = SplitPath(subKey, &names);
  // A name too long to create is a name that cannot be there.
  if (error == ERROR_INVALID_PARAMETER) return ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) return error;
  KeyRef found;
  error = Store::Get().OpenPath(base, names, &found);
  if (error != ERROR_SUCCESS) return error;
  *result = NewHandle(found);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Keys that vanish when the system restarts are not kept here.
  if (options & REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  KeyRef base;
  DWORD error = Resolve(key, &base, nullptr);
  if (error != ERROR_SUCCESS) return error;
  std::vector<std::u16string_view> names;
  error = SplitPath(subKey, &names);
  if (error != ERROR_SUCCESS) return error;
  KeyRef made;
  bool created = false;
  error = Store::Get().CreatePath(base, names, &made, &created);
  if (error != ERROR_SUCCESS) return error;
  *result = NewHandle(made);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  DWORD error = Resolve(key, &ref, nullptr);
  if (error != ERROR_SUCCESS) return error;
  DWORD storedType = REG_NONE;
  std::string bytes;
  error = Store::Get().GetValue(ref, NameOf(valueName), &storedType, &bytes);
  if (error != ERROR_SUCCESS) return error;
  if (type) *type = storedType;
  auto size = static_cast<DWORD>(bytes.size());
  if (data) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(data, bytes.data(), size);
  }
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  if (!data && dataSize > 0) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  DWORD error = Resolve(key, &ref, nullptr);
  if (error != ERROR_SUCCESS) return error;
  return Store::Get().SetValue(ref, NameOf(valueName), type, data, dataSize);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                   LPDWORD classSize, PFILETIME lastWriteTime) {
  if (!name || !nameSize || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  EnumCursor* cursor = nullptr;
  DWORD error = Resolve(key, &ref, &cursor);
  if (error != ERROR_SUCCESS) return error;
  std::u16string child;
  error = Store::Get().ChildAt(ref, index, cursor, &child);
  if (error != ERROR_SUCCESS) return error;
  if (child.size() + 1 > *nameSize || (keyClass && *classSize < 1)) return ERROR_MORE_DATA;
  std::memcpy(name, child.data(), child.size() * sizeof(WCHAR));
  name[child.size()] = u'\0';
  *nameSize = static_cast<DWORD>(child.size());
  if (keyClass) keyClass[0] = u'\0';
  if (classSize) *classSize = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  auto& live = LiveKeys();
  auto found = live.find(key);
  if (found == live.end()) return ERROR_INVALID_HANDLE;
  live.erase(found);
  delete key;
  return ERROR_SUCCESS;
}

LONG host::BeginRegistryTransaction(DWORD waitMs) { return Store::Get().BeginBatch(waitMs); }

LONG host::EndRegistryTransaction(bool commit) { return Store::Get().EndBatch(commit); }
