// The registry's store: keys and values in one SQLite database per user.
//
// Keys are rows of a tree (id, parent, name); values are rows keyed by their
// key and name. Names are stored twice, as given (UTF-16LE bytes, so that
// nothing is lost to a text encoding) and folded (a-z as A-Z, big-endian
// UTF-16), and the folded form is what is compared, made unique and ordered:
// names meet without regard to case, keep the case they were created with,
// and list in case-insensitive order straight from the index.
//
// The bookmarks write the position while the user scrolls (a few times a
// second at most), so a write must cost far less than a step: one connection stays open for the process's
// life, its statements stay prepared, the journal is a WAL with
// synchronous=NORMAL (a commit is a write into the WAL, no fsync; a killed
// process loses nothing, an OS crash may lose the last commits), each write
// is one transaction that looks at the value and writes it only when it
// changes, so a write that would store what is there already takes no write
// lock. Several copies share the file through SQLite's
// locking; a busy timeout makes a writer wait for another instead of failing.
//
// The file at the path is looked at (stat) at every call, so a database
// created, replaced or made read-only by someone else is seen at once. What
// is there decides what the store may do, and no state may lead to changing
// a file that is not a healthy registry database of ours:
//   - nothing: reads as empty; the first write creates the folders (0700)
//     and the file (0600), then the schema;
//   - not a regular file, unreadable, not an SQLite file, another program's
//     database, or one that fails SQLite's integrity check: reads as empty, is
//     never opened for writing, and writes fail;
//   - a file or folder that nobody may write by its mode bits: read through
//     an immutable connection (no locks, no -wal or -shm files), never
//     written. Mode bits are asked as well as access(), because root passes
//     access() for any file: a file made 0400 stays read-only even for root.
// A new database gets its schema in a rollback-journal transaction before it
// is switched to WAL, so the main file holds a complete first page (with the
// application id) from its first commit; a second copy that starts at the
// same moment waits on the lock and then finds the schema there.
#include "platform/registry/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/registry.h"

namespace host::registry {

namespace {

// "NmRg": marks a database as a registry of ours.
constexpr int kApplicationId = 0x4E6D5267;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = static_cast<int>(Store::kDefaultWaitMs);
constexpr char kRootName[] = "HKEY_CURRENT_USER";

constexpr const char* kSchema =
    "CREATE TABLE keys ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"  // null for the root
    " name BLOB NOT NULL,"                                     // UTF-16LE, as created
    " fold BLOB NOT NULL,"                                     // FoldName(name)
    " UNIQUE (parent, fold));"
    "CREATE TABLE key_values ("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, fold)) WITHOUT ROWID;";

}  // namespace

// The statements kept prepared, in the order of kStatementSql.
enum Store::Statement : int {
  kFindChild,
  kInsertChild,
  kKeyExists,
  kGetValue,
  kSetValue,
  kChildAtOffset,
  kChildAfter,
  kChildren,
  kValues,
  kBegin,
  kBeginImmediate,
  kCommit,
  kRollback,
  kStatementCount,
};

namespace {

constexpr const char* kStatementSql[] = {
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys (parent, name, fold) VALUES (?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT type, data FROM key_values WHERE key = ?1 AND fold = ?2",
    "INSERT INTO key_values (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "SELECT name, fold FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, fold FROM keys WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1",
    "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY fold",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};
static_assert(sizeof(kStatementSql) / sizeof(kStatementSql[0]) == 13);

// Resets a statement when the scope ends, so that no finished read keeps
// the connection's read transaction (and its old snapshot) open.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetOnExit() {
    if (statement_) sqlite3_reset(statement_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// A name's bytes as stored: UTF-16LE.
std::string StoredName(std::u16string_view name) {
  std::string bytes(name.size() * 2, '\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    bytes[2 * i] = static_cast<char>(name[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(name[i] >> 8);
  }
  return bytes;
}

std::u16string NameFromColumn(sqlite3_stmt* statement, int column) {
  auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
  std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) / 2;
  std::u16string name(size, u'\0');
  for (std::size_t i = 0; i < size; ++i) {
    name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return name;
}

std::string BlobFromColumn(sqlite3_stmt* statement, int column) {
  auto bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
  int size = sqlite3_column_bytes(statement, column);
  return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

void BindBytes(sqlite3_stmt* statement, int index, const void* data, std::size_t size) {
  // A zero-length blob, not NULL, for empty data.
  if (size == 0) {
    sqlite3_bind_zeroblob(statement, index, 0);
  } else {
    sqlite3_bind_blob64(statement, index, data, size, SQLITE_TRANSIENT);
  }
}

void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes) {
  BindBytes(statement, index, bytes.data(), bytes.size());
}

DWORD ErrorFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_FOREIGNKEY ? ERROR_KEY_DELETED : ERROR_BADDB;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Read or write permission as this process has it, and as the mode bits
// grant it to anyone: root passes access() for every file, so a file that
// nobody may write by its bits counts as read-only for root as well.
bool Permitted(const char* path, mode_t mode, int how) {
  mode_t bits = 0;
  if (how & R_OK) bits |= S_IRUSR | S_IRGRP | S_IROTH;
  if (how & W_OK) bits |= S_IWUSR | S_IWGRP | S_IWOTH;
  return (mode & bits) != 0 && access(path, how) == 0;
}

bool FolderWritable(const std::string& path) {
  std::string folder = FolderOf(path);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         Permitted(folder.c_str(), st.st_mode, W_OK | X_OK);
}

// The first bytes of every SQLite database file.
bool HasSqliteHeader(const std::string& path) {
  static constexpr char kMagic[16] = "SQLite format 3";  // and its terminating zero
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char header[16];
  bool ok = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
            std::memcmp(header, kMagic, sizeof header) == 0;
  close(fd);
  return ok;
}

// An SQLite URI that opens path without locks, journals or WAL index.
std::string ImmutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Creates the missing folders above path, each 0700.
DWORD MakeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
  if (errno != ENOENT) return ErrorFromErrno(errno);
  std::string parent = FolderOf(folder);
  if (parent != folder) {
    DWORD error = MakeFolders(parent);
    if (error != ERROR_SUCCESS) return error;
  }
  if (mkdir(folder.c_str(), 0700) == 0) {
    chmod(folder.c_str(), 0700);  // exactly, whatever the umask
    return ERROR_SUCCESS;
  }
  return errno == EEXIST ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

// The single integer that a statement such as a PRAGMA returns.
int QueryInt(sqlite3* db, const char* sql, int* value) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    *value = sqlite3_column_int(statement, 0);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_CORRUPT;
  }
  sqlite3_finalize(statement);
  return rc;
}

int QueryText(sqlite3* db, const char* sql, std::string* value) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    *value = text ? text : "";
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_CORRUPT;
  }
  sqlite3_finalize(statement);
  return rc;
}

// What a database holds: nothing yet, our schema, or anything else.
enum class Contents { kEmpty, kOurs, kForeign };

int ReadContents(sqlite3* db, Contents* contents) {
  int application = 0, objects = 0, version = 0;
  int rc = QueryInt(db, "PRAGMA application_id", &application);
  if (rc == SQLITE_OK) rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", &objects);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA user_version", &version);
  if (rc != SQLITE_OK) return rc;
  if (application == 0 && objects == 0) {
    *contents = Contents::kEmpty;
  } else if (application == kApplicationId && version == kSchemaVersion) {
    *contents = Contents::kOurs;
  } else {
    *contents = Contents::kForeign;
  }
  return SQLITE_OK;
}

}  // namespace

std::string DatabasePath() {
  const char* chosen = std::getenv("NIMBREL_REGISTRY");
  if (chosen && *chosen) return chosen;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/nimbrel/registry.sqlite3";
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable && *variable) {
    home = variable;
  } else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  if (home.empty()) return "";
  return home + "/.config/nimbrel/registry.sqlite3";
}

const char* StoreStateText(StoreState state) {
  switch (state) {
    case StoreState::kMissing:
      return "missing";
    case StoreState::kWritable:
      return "writable";
    case StoreState::kReadOnly:
      return "read-only";
    case StoreState::kUnreadable:
      return "unreadable";
    case StoreState::kDamaged:
      return "damaged or not a registry database";
    case StoreState::kNotAFile:
      return "not a regular file";
  }
  return "unknown";
}

std::string FoldName(std::u16string_view name) {
  std::string fold(name.size() * 2, '\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t unit = name[i];
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    fold[2 * i] = static_cast<char>(unit >> 8);
    fold[2 * i + 1] = static_cast<char>(unit & 0xFF);
  }
  return fold;
}

Store& Store::Get() {
  static Store store;
  return store;
}

Store::~Store() { Close(); }

void Store::Close() {
  Drop(true);
  probed_ = false;
  resolved_ = false;
  state_ = StoreState::kMissing;
}

// Closes the connection, keeping what is known of the path. Without
// checkpoint, the WAL is left as it is (SQLite then neither copies it into
// the file nor removes it): for a connection whose file was changed by
// someone else, into which those pages must not go.
void Store::Drop(bool checkpoint) {
  if (db_) {
    if (!checkpoint) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    ++generation_;
  }
  ++changes_;
  initialized_ = false;
  depth_ = 0;
  batchFailed_ = false;
}

StoreState Store::State() {
  Refresh();
  return state_;
}

const std::string& Store::Path() {
  Refresh();
  return path_;
}

// Looks at the file again; opens, reopens or drops the connection when what
// lies at the path is not what was found there before. Never inside a
// transaction: a batch sees one file from its start to its end.
void Store::Refresh() {
  if (depth_ > 0) return;
  if (!resolved_) {
    path_ = DatabasePath();
    resolved_ = true;
  }
  FileSeen now;
  struct stat st;
  if (!path_.empty() && stat(path_.c_str(), &st) == 0) {
    now.exists = true;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.mode = st.st_mode;
    now.size = st.st_size;
    now.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } else if (!path_.empty() && errno != ENOENT && errno != ENOTDIR) {
    // The path cannot even be looked at (a folder without search permission).
    Drop(false);
    probed_ = false;
    state_ = StoreState::kUnreadable;
    return;
  }
  if (probed_ && SameFile(now)) {
    if (state_ == StoreState::kWritable && initialized_) seen_.size = now.size;  // grown by a checkpoint
    return;
  }
  Probe(now);
}

bool Store::SameFile(const FileSeen& now) const {
  if (now.exists != seen_.exists) return false;
  if (!now.exists) return true;
  if (now.device != seen_.device || now.inode != seen_.inode || now.mode != seen_.mode) return false;
  // Other copies change a live database all the time, but only ever make it
  // longer: one that got shorter was cut by someone else (truncated, or
  // written over) and is looked at again. Anything else is looked at again
  // when its size or time changes.
  if (state_ == StoreState::kWritable && initialized_) return now.size >= seen_.size;
  return now.size == seen_.size && now.modified == seen_.modified;
}

void Store::Probe(const FileSeen& seen) {
  // What lies at the path is not what the connection was opened on: its
  // WAL is not copied into it on closing.
  Drop(false);
  probed_ = true;
  seen_ = seen;

  if (!seen.exists) {
    state_ = StoreState::kMissing;
    return;
  }
  if (!S_ISREG(seen.mode)) {
    state_ = StoreState::kNotAFile;
    return;
  }
  if (!Permitted(path_.c_str(), seen.mode, R_OK)) {
    state_ = StoreState::kUnreadable;
    return;
  }
  bool writable = Permitted(path_.c_str(), seen.mode, W_OK) && FolderWritable(path_);
  if (seen.size > 0 && !HasSqliteHeader(path_)) {
    state_ = StoreState::kDamaged;
    return;
  }
  if (seen.size == 0 && !writable) {
    state_ = StoreState::kReadOnly;  // an empty file: nothing to read
    return;
  }

  // A WAL already beside the file (another copy's, or one left by a
  // connection to a file since cut short) must not be copied into a file
  // that turns out damaged; one that this opening makes is empty, and goes
  // again when the connection closes.
  struct stat walStat;
  const bool hadWal = lstat((path_ + "-wal").c_str(), &walStat) == 0;
  int rc;
  if (writable) {
    rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  } else {
    rc = sqlite3_open_v2(ImmutableUri(path_).c_str(), &db_,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    statements_.assign(kStatementCount, nullptr);
  }
  Contents contents = Contents::kEmpty;
  if (rc == SQLITE_OK && seen.size > 0) rc = ReadContents(db_, &contents);
  std::string check = "ok";
  // The full check, not the quick one: a damaged index passes the quick
  // check, and a write through it would spread the damage.
  if (rc == SQLITE_OK && contents == Contents::kOurs) rc = QueryText(db_, "PRAGMA integrity_check(1)", &check);
  if (rc == SQLITE_OK && writable && contents == Contents::kOurs) {
    rc = Execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL");
    std::string mode;
    if (rc == SQLITE_OK && QueryText(db_, "PRAGMA journal_mode", &mode) == SQLITE_OK && mode != "wal") {
      Execute("PRAGMA journal_mode = WAL");  // a database left in another mode works as it is
    }
  }

  StoreState state = writable ? StoreState::kWritable : StoreState::kReadOnly;
  if (rc != SQLITE_OK) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      probed_ = false;  // held by another copy for too long: look again at the next call
      state = StoreState::kUnreadable;
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
      state = StoreState::kDamaged;
    } else {
      state = StoreState::kUnreadable;
    }
  } else if (contents == Contents::kForeign || check != "ok") {
    state = StoreState::kDamaged;
  }
  if (state != StoreState::kWritable && state != StoreState::kReadOnly) Drop(!hadWal);
  state_ = state;
  initialized_ = db_ && contents == Contents::kOurs;
}

bool Store::Readable() const {
  return db_ && initialized_ &&
         (state_ == StoreState::kWritable || state_ == StoreState::kReadOnly);
}

int Store::Execute(const char* sql) {
  // The transaction statements run at nearly every call: kept prepared.
  for (Statement control : {kBegin, kBeginImmediate, kCommit, kRollback}) {
    if (std::strcmp(sql, kStatementSql[control]) != 0) continue;
    sqlite3_stmt* statement = statements_.empty() ? nullptr : Use(control);
    if (!statement) break;
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

// The missing database: its folders, then an empty file of mode 0600 that
// the schema goes into. Another copy may create it at the same moment;
// O_EXCL lets exactly one of them make the file.
DWORD Store::Create() {
  if (path_.empty()) return ERROR_PATH_NOT_FOUND;
  DWORD error = MakeFolders(FolderOf(path_));
  if (error != ERROR_SUCCESS) return error;
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    fchmod(fd, 0600);
    close(fd);
  } else if (errno != EEXIST) {
    return ErrorFromErrno(errno);
  }
  probed_ = false;
  Refresh();
  return ERROR_SUCCESS;
}

// The schema in an empty database, unless another copy put it there first.
DWORD Store::Initialize() {
  int rc = Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail(rc);
  Contents contents = Contents::kEmpty;
  rc = ReadContents(db_, &contents);
  if (rc == SQLITE_OK && contents == Contents::kForeign) rc = SQLITE_NOTADB;
  if (rc == SQLITE_OK && contents == Contents::kEmpty) {
    rc = Execute(kSchema);
    if (rc == SQLITE_OK) {
      std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
      rc = Execute(pragmas.c_str());
    }
    if (rc == SQLITE_OK) {
      sqlite3_stmt* insert = nullptr;
      rc = sqlite3_prepare_v2(db_, "INSERT INTO keys (id, parent, name, fold) VALUES (?1, NULL, ?2, ?3)",
                              -1, &insert, nullptr);
      if (rc == SQLITE_OK) {
        std::u16string root(kRootName, kRootName + sizeof kRootName - 1);
        sqlite3_bind_int64(insert, 1, kRootKey);
        BindBytes(insert, 2, StoredName(root));
        BindBytes(insert, 3, FoldName(root));
        rc = sqlite3_step(insert);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
      sqlite3_finalize(insert);
    }
  }
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc != SQLITE_OK) {
    Execute("ROLLBACK");
    return Fail(rc);
  }
  Execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA journal_mode = WAL");
  initialized_ = true;
  ++changes_;
  return ERROR_SUCCESS;
}

// Makes sure that a write may go ahead: the database is there (created
// when missing), ours, writable, and has its schema.
DWORD Store::PrepareWrite() {
  Refresh();
  if (state_ == StoreState::kMissing && depth_ == 0) {
    DWORD error = Create();
    if (error != ERROR_SUCCESS) return error;
  }
  switch (state_) {
    case StoreState::kWritable:
      break;
    case StoreState::kMissing:
      return ERROR_PATH_NOT_FOUND;
    case StoreState::kDamaged:
      return ERROR_BADDB;
    case StoreState::kReadOnly:
    case StoreState::kUnreadable:
    case StoreState::kNotAFile:
      return ERROR_ACCESS_DENIED;
  }
  if (!db_) return ERROR_CANTOPEN;
  return initialized_ ? ERROR_SUCCESS : Initialize();
}

DWORD Store::Begin(const char* sql) {
  if (depth_ == 0) {
    int rc = Execute(sql);
    if (rc != SQLITE_OK) return Fail(rc);
    batchFailed_ = false;
  }
  ++depth_;
  return ERROR_SUCCESS;
}

DWORD Store::Finish(bool commit) {
  if (depth_ == 0) return db_ ? ERROR_SUCCESS : ERROR_BADDB;
  if (!commit) batchFailed_ = true;
  if (--depth_ > 0) return ERROR_SUCCESS;
  bool failed = batchFailed_;
  batchFailed_ = false;
  if (!failed) {
    int rc = Execute("COMMIT");
    if (rc == SQLITE_OK) return ERROR_SUCCESS;
    Execute("ROLLBACK");
    ++changes_;
    return Fail(rc);
  }
  Execute("ROLLBACK");
  ++changes_;  // keys inserted and rolled back: cursors taken meanwhile are void
  return ERROR_CANTWRITE;
}

sqlite3_stmt* Store::Use(Statement statement) {
  sqlite3_stmt*& prepared = statements_[statement];
  if (!prepared) {
    if (sqlite3_prepare_v3(db_, kStatementSql[statement], -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                           nullptr) != SQLITE_OK) {
      prepared = nullptr;
    }
  } else {
    sqlite3_reset(prepared);
  }
  return prepared;
}

// A failure of SQLite as the platform's code. A database found damaged
// under an open connection is dropped and looked at afresh at the next
// call: the file may have been cut short or replaced by someone else (an
// empty file is then taken as new), or damaged in place (then it reads as
// empty and is left alone, as one found damaged at its opening).
DWORD Store::Fail(int rc) {
  int primary = rc & 0xFF;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    if (db_ && !sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
    Drop(false);
    probed_ = false;
    state_ = StoreState::kDamaged;
  }
  return ErrorFromSqlite(rc);
}

// Why a key's row or value was not found: missing, or the key itself gone.
DWORD Store::MissingIn(KeyId key, DWORD missing) {
  if (key == kRootKey) return missing;
  DWORD error = HasKey(key);
  return error == ERROR_SUCCESS ? missing : error;
}

DWORD Store::KeyExists(KeyRef key) {
  Refresh();
  if (!Current(key)) return ERROR_KEY_DELETED;
  return HasKey(key.id);
}

DWORD Store::HasKey(KeyId key) {
  if (!Readable()) return key == kRootKey ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  sqlite3_stmt* statement = Use(kKeyExists);
  if (!statement) return Fail(sqlite3_errcode(db_));
  ResetOnExit reset(statement);
  sqlite3_bind_int64(statement, 1, key);
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return Fail(rc);
}

DWORD Store::FindChild(KeyId parent, std::u16string_view name, KeyId* child) {
  sqlite3_stmt* statement = Use(kFindChild);
  if (!statement) return Fail(sqlite3_errcode(db_));
  {
    ResetOnExit reset(statement);
    sqlite3_bind_int64(statement, 1, parent);
    BindBytes(statement, 2, FoldName(name));
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      *child = sqlite3_column_int64(statement, 0);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  return MissingIn(parent, ERROR_FILE_NOT_FOUND);
}

DWORD Store::InsertChild(KeyId parent, std::u16string_view name, KeyId* child) {
  // Whoever asks, no key gets a name that the calls could not open.
  if (name.empty()) return ERROR_BAD_PATHNAME;
  if (name.size() > kRegistryMaxKeyNameLength || name.find(u'\\') != std::u16string_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  sqlite3_stmt* statement = Use(kInsertChild);
  if (!statement) return Fail(sqlite3_errcode(db_));
  ResetOnExit reset(statement);
  sqlite3_bind_int64(statement, 1, parent);
  BindBytes(statement, 2, StoredName(name));
  BindBytes(statement, 3, FoldName(name));
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) return Fail(rc);
  *child = sqlite3_last_insert_rowid(db_);
  ++changes_;
  return ERROR_SUCCESS;
}

DWORD Store::OpenPath(KeyRef base, const std::vector<std::u16string_view>& names, KeyRef* result) {
  Refresh();
  if (!Current(base)) return ERROR_KEY_DELETED;
  if (!Readable()) {
    if (base.id != kRootKey) return ERROR_KEY_DELETED;
    if (!names.empty()) return ERROR_FILE_NOT_FOUND;
    *result = kRoot;
    return ERROR_SUCCESS;
  }
  KeyId at = base.id;
  if (names.empty()) {
    DWORD error = HasKey(at);
    if (error != ERROR_SUCCESS) return error;
  }
  // One read transaction for the whole path instead of one per name: each
  // costs a lock and an unlock of the shared WAL index.
  bool together = names.size() > 1 && Begin("BEGIN") == ERROR_SUCCESS;
  DWORD error = ERROR_SUCCESS;
  for (std::size_t i = 0; error == ERROR_SUCCESS && i < names.size(); ++i) {
    error = FindChild(at, names[i], &at);
  }
  if (together) Finish(true);
  if (error != ERROR_SUCCESS) return error;
  *result = Here(at);
  return ERROR_SUCCESS;
}

DWORD Store::CreatePath(KeyRef base, const std::vector<std::u16string_view>& names, KeyRef* result,
                        bool* created) {
  *created = false;
  // Most calls open keys that are there already: a read, no transaction.
  DWORD error = OpenPath(base, names, result);
  if (error != ERROR_FILE_NOT_FOUND) return error;

  error = PrepareWrite();
  if (error != ERROR_SUCCESS) return error;
  // Creating the database starts a new opening, in which only the root
  // can be named.
  if (!Current(base)) return ERROR_KEY_DELETED;
  error = Begin("BEGIN IMMEDIATE");
  if (error != ERROR_SUCCESS) return error;
  KeyId at = base.id;
  bool made = false;
  error = HasKey(at);
  for (std::size_t i = 0; error == ERROR_SUCCESS && i < names.size(); ++i) {
    KeyId child = 0;
    error = FindChild(at, names[i], &child);
    made = false;
    if (error == ERROR_FILE_NOT_FOUND) {
      error = InsertChild(at, names[i], &child);
      made = true;
    }
    at = child;
  }
  if (error != ERROR_SUCCESS) {
    Finish(false);
    return error;
  }
  error = Finish(true);
  if (error != ERROR_SUCCESS) return error;
  *result = Here(at);
  *created = made;
  return ERROR_SUCCESS;
}

DWORD Store::GetValue(KeyRef key, std::u16string_view name, DWORD* type, std::string* data) {
  Refresh();
  if (!Current(key)) return ERROR_KEY_DELETED;
  if (!Readable()) return key.id == kRootKey ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  sqlite3_stmt* statement = Use(kGetValue);
  if (!statement) return Fail(sqlite3_errcode(db_));
  {
    ResetOnExit reset(statement);
    sqlite3_bind_int64(statement, 1, key.id);
    BindBytes(statement, 2, FoldName(name));
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      *type = static_cast<DWORD>(sqlite3_column_int64(statement, 0));
      *data = BlobFromColumn(statement, 1);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  return MissingIn(key.id, ERROR_FILE_NOT_FOUND);
}

DWORD Store::SetValue(KeyRef key, std::u16string_view name, DWORD type, const BYTE* data,
                      std::size_t size) {
  DWORD error = PrepareWrite();
  if (error != ERROR_SUCCESS) return error;
  if (!Current(key)) return ERROR_KEY_DELETED;
  if (depth_ > 0) return WriteValue(key, name, type, data, size, nullptr);

  // The look at what is stored and the write share one transaction, so a
  // changed value costs one transaction's locks, not a read's and then a
  // write's; a value that holds these bytes already still takes no write
  // lock. The transaction starts as a read: when another copy has written
  // since, it cannot become a write (SQLITE_BUSY), and the value is written
  // again in a transaction that takes the write lock at its start, waiting
  // for the other copy as every write does.
  for (const char* begin : {"BEGIN", "BEGIN IMMEDIATE"}) {
    error = Begin(begin);
    if (error != ERROR_SUCCESS) return error;
    int rc = SQLITE_OK;
    error = WriteValue(key, name, type, data, size, &rc);
    if (error == ERROR_SUCCESS) return Finish(true);
    Finish(false);
    if ((rc & 0xFF) != SQLITE_BUSY || !db_) return error;
  }
  return error;
}

// Writes the value unless it holds these bytes already; *rcOut (when given)
// gets SQLite's code of a step that failed.
DWORD Store::WriteValue(KeyRef key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size,
                        int* rcOut) {
  std::string fold = FoldName(name);

  // A value that holds these bytes already is not written again: the
  // position saved on closing is most often the one saved while scrolling.
  sqlite3_stmt* statement = Use(kGetValue);
  if (!statement) return Fail(sqlite3_errcode(db_));
  {
    ResetOnExit reset(statement);
    sqlite3_bind_int64(statement, 1, key.id);
    BindBytes(statement, 2, fold);
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW && static_cast<DWORD>(sqlite3_column_int64(statement, 0)) == type &&
        static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)) == size &&
        (size == 0 || std::memcmp(sqlite3_column_blob(statement, 1), data, size) == 0)) {
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      if (rcOut) *rcOut = rc;
      return Fail(rc);
    }
  }

  statement = Use(kSetValue);
  if (!statement) return Fail(sqlite3_errcode(db_));
  ResetOnExit reset(statement);
  sqlite3_bind_int64(statement, 1, key.id);
  BindBytes(statement, 2, StoredName(name));
  BindBytes(statement, 3, fold);
  sqlite3_bind_int64(statement, 4, type);
  BindBytes(statement, 5, data, size);
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) {
    if (rcOut) *rcOut = rc;
    if (depth_ > 0) batchFailed_ = true;
    return Fail(rc);
  }
  return ERROR_SUCCESS;
}

DWORD Store::ChildAt(KeyRef parent, std::size_t index, EnumCursor* cursor, std::u16string* name) {
  Refresh();
  if (!Current(parent)) return ERROR_KEY_DELETED;
  if (!Readable()) return parent.id == kRootKey ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  bool next = cursor && cursor->stamp == changes_ && cursor->parent == parent.id &&
              cursor->index + 1 == index;
  sqlite3_stmt* statement = Use(next ? kChildAfter : kChildAtOffset);
  if (!statement) return Fail(sqlite3_errcode(db_));
  {
    ResetOnExit reset(statement);
    sqlite3_bind_int64(statement, 1, parent.id);
    if (next) {
      BindBytes(statement, 2, cursor->fold);
    } else {
      sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(index));
    }
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      *name = NameFromColumn(statement, 0);
      if (cursor) {
        cursor->stamp = changes_;
        cursor->parent = parent.id;
        cursor->index = index;
        cursor->fold = BlobFromColumn(statement, 1);
      }
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  return MissingIn(parent.id, ERROR_NO_MORE_ITEMS);
}

DWORD Store::Children(KeyRef parent, std::vector<Subkey>* children) {
  children->clear();
  Refresh();
  if (!Current(parent)) return ERROR_KEY_DELETED;
  if (!Readable()) return parent.id == kRootKey ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  sqlite3_stmt* statement = Use(kChildren);
  if (!statement) return Fail(sqlite3_errcode(db_));
  ResetOnExit reset(statement);
  sqlite3_bind_int64(statement, 1, parent.id);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    children->push_back({Here(sqlite3_column_int64(statement, 0)), NameFromColumn(statement, 1)});
  }
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

DWORD Store::Values(KeyRef key, std::vector<StoredValue>* values) {
  values->clear();
  Refresh();
  if (!Current(key)) return ERROR_KEY_DELETED;
  if (!Readable()) return key.id == kRootKey ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  sqlite3_stmt* statement = Use(kValues);
  if (!statement) return Fail(sqlite3_errcode(db_));
  ResetOnExit reset(statement);
  sqlite3_bind_int64(statement, 1, key.id);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    values->push_back({NameFromColumn(statement, 0),
                       static_cast<DWORD>(sqlite3_column_int64(statement, 1)),
                       BlobFromColumn(statement, 2)});
  }
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

DWORD Store::BeginBatch(DWORD waitMs) {
  DWORD error = PrepareWrite();
  if (error != ERROR_SUCCESS) return error;
  if (depth_ > 0 || waitMs == kDefaultWaitMs) return Begin("BEGIN IMMEDIATE");
  sqlite3_busy_timeout(db_, static_cast<int>(std::min<DWORD>(waitMs, 1u << 30)));
  error = Begin("BEGIN IMMEDIATE");
  if (db_) sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return error;
}

DWORD Store::EndBatch(bool commit) { return Finish(commit); }

void Store::BeginSnapshot() {
  Refresh();
  if (Readable()) Begin("BEGIN");
}

void Store::EndSnapshot() {
  if (depth_ > 0) Finish(true);
}

}  // namespace host::registry
