// The registry's store: the tree of keys and values in one SQLite database.
//
// This is the layer below the Reg* calls and the nimbrel-reg command. It
// speaks in key ids and UTF-16 names; the calls above it own handles, paths
// and the platform's argument rules. Private to platform/registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/win_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace host::registry {

using KeyId = std::int64_t;

// The id of HKEY_CURRENT_USER, the one root of the tree.
constexpr KeyId kRootKey = 1;

// A key as found in one opening of the database. Ids mean nothing in
// another opening (the file was replaced, or made read-only): a key whose
// generation is not the store's current one is treated as deleted. The
// root is the same key in every opening (generation 0).
struct KeyRef {
  KeyId id;
  std::uint64_t generation;
};
constexpr KeyRef kRoot{kRootKey, 0};

// The database of this user: $NIMBREL_REGISTRY if set and not empty, else
// $XDG_CONFIG_HOME/nimbrel/registry.sqlite3 when XDG_CONFIG_HOME is an
// absolute path, else ~/.config/nimbrel/registry.sqlite3. Empty when no
// home folder is known either.
std::string DatabasePath();

// What the store found at the database's path.
enum class StoreState {
  kMissing,     // nothing there yet: reads as empty, created on the first write
  kWritable,    // ours, read and written
  kReadOnly,    // ours, but the file or its folder is not writable: read, never written
  kUnreadable,  // the file cannot be read: reads as empty, never written
  kDamaged,     // not a registry database, or a damaged one: reads as empty, never written
  kNotAFile,    // a directory or another non-file in its place: reads as empty, never written
};

const char* StoreStateText(StoreState state);

// A subkey as the store lists it.
struct Subkey {
  KeyRef key;
  std::u16string name;  // as created
};

// A value as the store lists it.
struct StoredValue {
  std::u16string name;  // as created; empty for the default value
  DWORD type;
  std::string data;     // the bytes exactly as written
};

// Where a walk over the subkeys of one key stands, so that asking for
// index i + 1 after index i continues from the name of i instead of
// counting i + 1 names from the start.
struct EnumCursor {
  std::uint64_t stamp = 0;  // the store's change stamp when it was taken; 0: none
  KeyId parent = 0;
  std::size_t index = 0;
  std::string fold;         // the folded name at index
};

// Names compare by this form: the letters a-z turned to A-Z, as big-endian
// UTF-16 so that comparing the bytes orders the names by their units.
std::string FoldName(std::u16string_view name);

class Store {
 public:
  // The process's one store. It opens the database at the first call that
  // needs it and keeps it open.
  static Store& Get();

  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Closes the database. The next call looks for it again, at the path that
  // the environment names then.
  void Close();

  // The state of the database at its path, looked at again now.
  StoreState State();
  const std::string& Path();

  // Reads. A store that is missing or unusable answers as an empty tree.
  // A key that is gone gives ERROR_KEY_DELETED.
  DWORD KeyExists(KeyRef key);
  DWORD OpenPath(KeyRef base, const std::vector<std::u16string_view>& names, KeyRef* result);
  DWORD GetValue(KeyRef key, std::u16string_view name, DWORD* type, std::string* data);
  DWORD ChildAt(KeyRef parent, std::size_t index, EnumCursor* cursor, std::u16string* name);
  DWORD Children(KeyRef parent, std::vector<Subkey>* children);
  DWORD Values(KeyRef key, std::vector<StoredValue>* values);

  // Writes. Each is one transaction unless a batch is open. The database
  // (and its folder) is created by the first write when it is missing.
  DWORD CreatePath(KeyRef base, const std::vector<std::u16string_view>& names, KeyRef* result,
                   bool* created);
  DWORD SetValue(KeyRef key, std::u16string_view name, DWORD type, const BYTE* data,
                 std::size_t size);

  // A batch makes the writes until EndBatch one transaction: all of them
  // are kept, or (commit false, or a failure) none. Its start waits up to
  // waitMs for another process's write (then ERROR_BUSY).
  static constexpr DWORD kDefaultWaitMs = 2000;
  DWORD BeginBatch(DWORD waitMs = kDefaultWaitMs);
  DWORD EndBatch(bool commit);

  // A snapshot for reading many keys consistently (nimbrel-reg export).
  void BeginSnapshot();
  void EndSnapshot();

 private:
  struct FileSeen {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
  };
  enum Statement : int;

  void Drop(bool checkpoint);
  void Refresh();
  void Probe(const FileSeen& seen);
  bool SameFile(const FileSeen& now) const;
  bool Readable() const;
  DWORD Create();
  DWORD Initialize();
  DWORD PrepareWrite();
  DWORD Begin(const char* sql);
  DWORD Finish(bool commit);
  DWORD WriteValue(KeyRef key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size,
                   int* rc);
  sqlite3_stmt* Use(Statement statement);
  DWORD Fail(int rc);
  DWORD FindChild(KeyId parent, std::u16string_view name, KeyId* child);
  DWORD InsertChild(KeyId parent, std::u16string_view name, KeyId* child);
  bool Current(KeyRef key) const { return key.generation == 0 || key.generation == generation_; }
  KeyRef Here(KeyId id) const { return {id, id == kRootKey ? 0 : generation_}; }
  DWORD HasKey(KeyId key);
  DWORD MissingIn(KeyId key, DWORD missing);
  int Execute(const char* sql);

  bool resolved_ = false;
  std::string path_;
  StoreState state_ = StoreState::kMissing;
  bool probed_ = false;
  FileSeen seen_;
  sqlite3* db_ = nullptr;
  bool initialized_ = false;  // the schema is there (a new, empty file has none)
  std::vector<sqlite3_stmt*> statements_;
  int depth_ = 0;             // open transactions: batch, snapshot, own write
  bool batchFailed_ = false;
  std::uint64_t generation_ = 1;
  std::uint64_t changes_ = 1;  // own writes and openings, for EnumCursor
};

}  // namespace host::registry
