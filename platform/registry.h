// The registry: keys and typed values that outlive the program.
//
// The program keeps its settings and bookmarks as keys under
// HKEY_CURRENT_USER. Keys form a tree; key and value names compare without
// regard to the case of the letters A-Z and keep the case they were created
// with; a value is a type code and its bytes, returned exactly as they were
// written. On this host the tree lives in one SQLite database per user
// (platform/registry/README.md): $NIMBREL_REGISTRY, else
// $XDG_CONFIG_HOME/nimbrel/registry.sqlite3 (default ~/.config/...). A
// database that is missing reads as empty and is created on the first write;
// one that is damaged or cannot be read reads as empty, one that is
// read-only is read; neither is ever changed, and writes to them fail.
//
// The calls return the platform's error code (ERROR_SUCCESS, 0, when they
// succeed) and leave the thread's last error alone, as the platform does.
#pragma once

#include "platform/errors.h"
#include "platform/win_types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

// The predefined root key. It is always open; closing it does nothing.
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Options of RegCreateKeyExW and the dispositions it reports.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// The longest key name, in UTF-16 units without the terminator. A longer
// name cannot be created (and so is never found).
constexpr DWORD kRegistryMaxKeyNameLength = 255;

// A key that another process removed while this one had it open.
constexpr DWORD ERROR_KEY_DELETED = 1018;

// The time of a key's last write, in 100 ns units since 1601.
struct FILETIME {
  DWORD dwLowDateTime;   // low 32 bits
  DWORD dwHighDateTime;  // high 32 bits
};
using PFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES;  // never looked at: keys carry no security here
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Opens the existing key subKey (backslash-separated; null or "" is key
// itself) below key. A missing key fails with ERROR_FILE_NOT_FOUND and
// nothing is created. options and access are not looked at.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Opens subKey below key, creating it and every missing key on its path in
// one transaction. *disposition (when not null) tells whether the last key
// was created. A name longer than 255 units, or an empty one ("a\\b",
// a leading backslash), fails and creates nothing. The class, access and
// security are not kept; REG_OPTION_VOLATILE is refused.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                     LPDWORD disposition);

// Reads the value valueName (null or "" is the key's default value). *type
// gets its type when type is not null. With data null, *dataSize gets the
// size of the data. Otherwise *dataSize is the buffer's size in bytes: when
// the data fits it is copied and *dataSize gets its size; when it does not,
// ERROR_MORE_DATA is returned, *dataSize gets the size needed and the buffer
// is left as it was. A missing value fails with ERROR_FILE_NOT_FOUND.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Stores the value valueName as type and exactly dataSize bytes of data, in
// one transaction. A value that exists keeps the case of its name. Writing
// what is already stored changes nothing.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

// The name of the index-th subkey of key, in case-insensitive name order.
// *nameSize is the buffer's size in units, terminator included; on success
// it gets the name's length without the terminator. A name that does not fit
// gives ERROR_MORE_DATA (the buffer and *nameSize left as they were); an
// index past the last subkey gives ERROR_NO_MORE_ITEMS. Keys have no class
// here (an empty one is returned when asked for); lastWriteTime, when not
// null, is set to zero: the time is not kept.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPWSTR keyClass, LPDWORD classSize, PFILETIME lastWriteTime);

// Closes a key that RegOpenKeyExW or RegCreateKeyExW returned.
LONG RegCloseKey(HKEY key);

namespace host {

// The registry writes of this process from here to EndRegistryTransaction
// are one transaction: all of them are kept, or none. The start waits up to
// waitMs for another process that is writing (0: not at all) and then fails
// with ERROR_BUSY, having written nothing; inside the transaction no write
// waits. Not nested: a second Begin before the End only counts.
LONG BeginRegistryTransaction(DWORD waitMs);
// Ends the transaction: commit true keeps its writes, unless one of them
// failed (then none is kept, and the error is returned); false drops them.
LONG EndRegistryTransaction(bool commit);

}  // namespace host
