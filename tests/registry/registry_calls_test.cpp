// The registry calls as the settings and bookmarks use them: opening and
// creating keys, values byte for byte, sizes and small buffers, the order of
// subkeys, names without regard to case, handles, and keys that another
// process removes.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/store.h"
#include "tests/registry/registry_fixture.h"

namespace registry_test {
namespace {

// Typed as LONG so that EXPECT_EQ compares a call's result with a value of its own type. The
// failure codes are cast to LONG where they are used for the same reason.
constexpr LONG kSuccess = ERROR_SUCCESS;

using CallsTest = RegistryTest;

TEST_F(CallsTest, OpenFindsOnlyWhatExistsAndCreatesNothing) {
  // Nothing stored yet: every open fails and the database stays uncreated.
  HKEY key = nullptr;
  // This has to run before the first CreateKey: once a key is stored, the database exists and the
  // Exists checks below can no longer tell whether an open created it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(Exists(db));
  EXPECT_FALSE(Exists(dir.Path("config")));

  HKEY settings = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  // The value marks the key. It is read back below through handles opened under another spelling
  // or with no subkey, which shows that they reach this key and not a new, empty one.
  ASSERT_EQ(SetDword(settings, u"ScrollLines", 5), kSuccess);
  RegCloseKey(settings);

  // Two kinds of failure are kept apart. A well-formed path with no key behind it gives
  // ERROR_FILE_NOT_FOUND, while a path with an empty name before, between or after backslashes
  // gives ERROR_BAD_PATHNAME, even where "Software" itself exists.
  const struct {
    const char* name;
    const char16_t* path;
    LONG error;
  } cases[] = {
      {"whole path", u"Software\\Harvoln\\Nimbrel\\Settings", kSuccess},
      {"other case", u"SOFTWARE\\harvoln\\NiMbReL\\settings", kSuccess},
      {"intermediate key", u"Software\\Harvoln", kSuccess},
      {"missing last name", u"Software\\Harvoln\\Nimbrel\\Bookmarks", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},
      {"missing first name", u"Hardware\\Harvoln", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},
      {"prefix of a name", u"Soft", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},
      {"doubled backslash", u"Software\\\\Harvoln", static_cast<LONG>(ERROR_BAD_PATHNAME)},
      {"leading backslash", u"\\Software", static_cast<LONG>(ERROR_BAD_PATHNAME)},
      {"trailing backslash", u"Software\\", static_cast<LONG>(ERROR_BAD_PATHNAME)},
  };
  for (const auto& c : cases) {
    // Reset on each round, so that the check after the call sees what this call stored and not the
    // handle of an earlier case.
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, c.path, 0, 0, &opened), c.error) << c.name;
    // Checks both directions: a success must hand out a handle, and a failure must leave the
    // pointer null.
    EXPECT_EQ(opened != nullptr, c.error == kSuccess) << c.name;
    if (opened) RegCloseKey(opened);
  }
  // Failed opens made no key.
  HKEY nimbrel = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel", 0, 0, &nimbrel), kSuccess);
  // "Bookmarks" was asked for below this key, and "Hardware" and "Soft" below the root. Both lists
  // must still hold a single name.
  EXPECT_EQ(SubkeyNames(nimbrel), std::vector<std::u16string>{u"Settings"});
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});

  // A key opened in another case is the same key, with its values.
  HKEY other = nullptr;
  ASSERT_EQ(RegOpenKeyExW(nimbrel, u"SETTINGS", 0, 0, &other), kSuccess);
  ReadValue lines = Query(other, u"scrolllines");
  EXPECT_EQ(lines.error, kSuccess);
  EXPECT_EQ(lines.type, REG_DWORD);
  // The length is given because the bytes contain zeros, at which a plain C string would end. A
  // DWORD of 5 is stored low byte first: 05 00 00 00.
  EXPECT_EQ(lines.bytes, std::string("\x05\0\0\0", 4));
  // An empty or null subkey opens the key itself.
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExW(other, nullptr, 0, 0, &same), kSuccess);
  EXPECT_EQ(Query(same, u"ScrollLines").error, kSuccess);
  RegCloseKey(same);
  ASSERT_EQ(RegOpenKeyExW(other, u"", 0, 0, &same), kSuccess);
  EXPECT_EQ(Query(same, u"ScrollLines").error, kSuccess);
  RegCloseKey(same);
  RegCloseKey(other);
  RegCloseKey(nimbrel);
}

// Each create below relies on the keys left by the one before it, so the order of the steps
// matters: the first makes the whole path, the second finds it in other case, and the third adds
// one name to it.
TEST_F(CallsTest, CreateMakesThePathAndKeepsTheCaseOfNamesCreatedFirst) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks\\(default)", 0,
                            nullptr, 0, 0, nullptr, &key, &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetDword(key, u"Offset", 300), kSuccess);
  RegCloseKey(key);

  // Each name in the path differs from the stored one in case alone, so nothing may be created.
  // The disposition shows that, and the value written above must be readable through the new
  // handle.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\harvoln\\NIMBREL\\bookmarks\\(DEFAULT)", 0,
                            nullptr, 0, 0, nullptr, &key, &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // 300 is 0x012C, so the stored bytes are 2C 01 00 00.
  EXPECT_EQ(Query(key, u"offset").bytes, std::string("\x2c\x01\0\0", 4));
  RegCloseKey(key);

  // Only the missing tail is created, below the names as first written.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\harvoln\\nimbrel\\Settings", 0, nullptr, 0, 0,
                            nullptr, &key, &disposition),
            kSuccess);
  // The disposition speaks of the last name in the path: three of the four keys existed already,
  // yet the result is "created".
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // Three spellings of the first name were used. A single "Software" shows that the later ones
  // neither added a second key nor renamed the first.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
  HKEY nimbrel = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\HARVOLN\\NIMBREL", 0, 0, &nimbrel), kSuccess);
  EXPECT_EQ(SubkeyNames(nimbrel), (std::vector<std::u16string>{u"Bookmarks", u"Settings"}));

  // A key below an open handle, and an empty subkey (the key itself).
  HKEY below = nullptr;
  // Two levels are missing here, and one call makes both. "Extra" then appears in the list read
  // below, although it was just a step on the way to "Deeper".
  ASSERT_EQ(RegCreateKeyExW(nimbrel, u"Extra\\Deeper", 0, nullptr, 0, 0, nullptr, &below, &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(below);
  // The handle returned is a further one to the same key, to be closed apart from nimbrel. Listing
  // through it gives the children of nimbrel.
  ASSERT_EQ(RegCreateKeyExW(nimbrel, u"", 0, nullptr, 0, 0, nullptr, &below, &disposition), kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(SubkeyNames(below), (std::vector<std::u16string>{u"Bookmarks", u"Extra", u"Settings"}));
  RegCloseKey(below);
  RegCloseKey(nimbrel);
}

TEST_F(CallsTest, NamesThatCannotBeCreated) {
  std::u16string longest(255, u'n');
  std::u16string tooLong(256, u'n');
  // The first name is valid and new, the second is too long. Creating names one by one until the
  // bad one is met would leave "Fresh" behind, so the whole path has to be refused before anything
  // is kept.
  std::u16string underLong = u"Fresh\\" + tooLong;
  const struct {
    const char* name;
    std::u16string path;
    LONG error;
  } cases[] = {
      {"255 units", longest, kSuccess},
      {"256 units", tooLong, static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"256 units below a new key", underLong, static_cast<LONG>(ERROR_INVALID_PARAMETER)},
      {"doubled backslash", u"Fresh\\\\x", static_cast<LONG>(ERROR_BAD_PATHNAME)},
      {"leading backslash", u"\\Fresh", static_cast<LONG>(ERROR_BAD_PATHNAME)},
      {"trailing backslash", u"Fresh\\", static_cast<LONG>(ERROR_BAD_PATHNAME)},
  };
  for (const auto& c : cases) {
    HKEY key = nullptr;
    // The last argument is null: a caller that doesn't need the disposition may leave it out.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, c.path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
              c.error)
        << c.name;
    if (key) RegCloseKey(key);
  }
  // Nothing of the refused paths was made, not even "Fresh".
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{longest});
  // A name too long to create is never found either.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, 0, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Volatile keys are refused outright with an error, rather than being stored as lasting ones.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Volatile", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr,
                            &key, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(CallsTest, ValuesComeBackByteForByte) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Values");
  std::string everyByte;
  // All 256 byte values, zero among them, so that cutting at a zero or converting the data as text
  // would show up as a difference.
  for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
  // Data is kept as bytes whatever the type says. The REG_SZ of three bytes has an odd length and
  // gets no terminator added, the unit 0xDCE9 alone has no valid UTF-8 form and so would not
  // survive a strict conversion, and the type 0x12345678 must come back unchanged. FB FF FF FF is
  // -5, low byte first.
  const struct {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } values[] = {
      {u"FontSize", REG_DWORD, std::string("\x0c\0\0\0", 4)},
      {u"Negative", REG_DWORD, std::string("\xfb\xff\xff\xff", 4)},
      {u"FontFace", REG_SZ, StringData(u"Tahoma")},
      {u"Offset", REG_BINARY, std::string("\x2c\x01\0\0\0\0\0\0", 8)},
      {u"Every byte", REG_BINARY, everyByte},
      {u"Empty", REG_BINARY, ""},
      {u"No terminator", REG_SZ, std::string("a\0b", 3)},
      {u"Lone surrogate", REG_SZ, StringData(u"/tmp/caf\xdce9")},
      {u"Other type", 0x12345678, "raw"},
      {u"", REG_SZ, StringData(u"default value")},
  };
  for (const auto& v : values) ASSERT_EQ(SetBytes(key, v.name, v.type, v.bytes), kSuccess);
  RegCloseKey(key);
  // Read back through a fresh connection, as the next start would.
  host::registry::Store::Get().Close();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Values", 0, 0, &key), kSuccess);
  for (const auto& v : values) {
    ReadValue read = Query(key, v.name);
    EXPECT_EQ(read.error, kSuccess);
    EXPECT_EQ(read.type, v.type);
    EXPECT_EQ(read.bytes, v.bytes);
  }
  // A null name is the default value.
  EXPECT_EQ(Query(key, nullptr).bytes, StringData(u"default value"));

  // Writing again replaces type and bytes; a longer value, then a shorter one.
  ASSERT_EQ(SetBytes(key, u"fontsize", REG_SZ, StringData(u"13")), kSuccess);
  EXPECT_EQ(Query(key, u"FontSize").type, REG_SZ);
  // From 256 bytes down to one: no tail of the old data may remain.
  ASSERT_EQ(SetBytes(key, u"Every byte", REG_BINARY, "x"), kSuccess);
  EXPECT_EQ(Query(key, u"Every byte").bytes, "x");

  // The name keeps the case it was first written with.
  std::vector<host::registry::StoredValue> stored;
  // Query returns type and bytes but no name, so the stored spelling is read from the store
  // itself. OpenPath takes the path already split into names, starting at kRoot.
  host::registry::KeyRef ref;
  std::vector<std::u16string_view> path{u"Software", u"Values"};
  ASSERT_EQ(host::registry::Store::Get().OpenPath(host::registry::kRoot, path, &ref), ERROR_SUCCESS);
  ASSERT_EQ(host::registry::Store::Get().Values(ref, &stored), ERROR_SUCCESS);
  auto fontSize = std::find_if(stored.begin(), stored.end(),
                               [](const auto& value) { return value.name == u"FontSize"; });
  EXPECT_NE(fontSize, stored.end());
  // Ten values were written, and the rewrites under another case must not have made an eleventh.
  // This has to be counted before "Null and empty" is added below.
  EXPECT_EQ(stored.size(), std::size(values));

  // A null pointer is refused when the size says that there are bytes to read. With size 0, as in
  // the next call, it stores an empty value.
  EXPECT_EQ(RegSetValueExW(key, u"Null data", 0, REG_BINARY, nullptr, 4),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegSetValueExW(key, u"Null and empty", 0, REG_BINARY, nullptr, 0), kSuccess);
  EXPECT_EQ(Query(key, u"Null and empty").bytes, "");
  RegCloseKey(key);
}

TEST_F(CallsTest, QueryReportsSizesAndRefusesSmallBuffers) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Sizes");
  // Eleven characters and the terminator make 12 units of two bytes each.
  std::string face = StringData(u"DejaVu Sans");  // 24 bytes
  ASSERT_EQ(SetBytes(key, u"FontFace", REG_SZ, face), kSuccess);

  // Size only: data null.
  DWORD type = 0, size = 0;
  // The size passed in is 0, yet this succeeds, because a null data pointer asks for the size. The
  // first case in the table below passes 0 with a real buffer and gets ERROR_MORE_DATA.
  EXPECT_EQ(RegQueryValueExW(key, u"FontFace", nullptr, &type, nullptr, &size), kSuccess);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, face.size());
  // Type only.
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"FontFace", nullptr, &type, nullptr, nullptr), kSuccess);
  EXPECT_EQ(type, REG_SZ);

  // The limit lies between 23 and 24: one byte short is refused, an exact fit is accepted.
  const struct {
    DWORD buffer;
    LONG error;
  } cases[] = {
      {0, static_cast<LONG>(ERROR_MORE_DATA)},
      {4, static_cast<LONG>(ERROR_MORE_DATA)},
      {23, static_cast<LONG>(ERROR_MORE_DATA)},
      {24, kSuccess},
      {512, kSuccess},
  };
  for (const auto& c : cases) {
    // The real buffer is larger than any size passed in and filled with a marker, so that a write
    // beyond the stated size lands in memory the test can inspect.
    std::string buffer(600, '#');
    DWORD bytes = c.buffer;
    // Cleared each time, since the type must be reported even when the data doesn't fit.
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"FontFace", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                               &bytes),
              c.error)
        << c.buffer;
    EXPECT_EQ(type, REG_SZ) << c.buffer;
    EXPECT_EQ(bytes, face.size()) << c.buffer;  // the size there is, or the size needed
    if (c.error == kSuccess) {
      EXPECT_EQ(buffer.substr(0, face.size()), face) << c.buffer;
      // After a success, 24 bytes hold the value and the other 576 must still be the marker, even
      // when the call was told it had 512 bytes.
      EXPECT_EQ(buffer.substr(face.size()), std::string(600 - face.size(), '#')) << c.buffer;
    } else {
      EXPECT_EQ(buffer, std::string(600, '#')) << c.buffer;  // left as it was
    }
  }

  DWORD buffer = 0;
  // A buffer without a size can't be checked for room, so it is refused. Leaving out the size is
  // allowed when the data pointer is null too, as in the type query above.
  EXPECT_EQ(RegQueryValueExW(key, u"FontFace", nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer), nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
}

TEST_F(CallsTest, SubkeysListInCaseInsensitiveOrder) {
  HKEY parent = CreateKey(HKEY_CURRENT_USER, u"Software\\Order");
  // Upper-cased for comparing: '_' (0x5F) comes after the letters, and the
  // non-ASCII letters keep their own case and code.
  const char16_t* created[] = {u"b", u"_x", u"Z", u"a1", u"A", u"c", u"\u00e9", u"\u00c9", u"a"};
  for (const char16_t* name : created) RegCloseKey(CreateKey(parent, name));
  // "A" comes before "a1" because it is a prefix of it once folded. Folding to lower case instead
  // would put "_x" first, since 0x5F is below 'a' (0x61).
  std::vector<std::u16string> expected = {u"A", u"a1", u"b", u"c", u"Z", u"_x", u"\u00c9", u"\u00e9"};
  EXPECT_EQ(SubkeyNames(parent), expected);  // "a" was "A" already

  // Any index, in any order.
  for (DWORD index : {5u, 0u, 7u, 3u, 3u, 4u}) {
    WCHAR name[16];
    // The size is both input and output: room in units going in, length of the name coming out. It
    // must be set again before each call.
    DWORD size = 16;
    ASSERT_EQ(RegEnumKeyExW(parent, index, name, &size, nullptr, nullptr, nullptr, nullptr), kSuccess);
    EXPECT_EQ(std::u16string(name, size), expected[index]) << index;
    EXPECT_EQ(name[size], u'\0');
  }
  WCHAR name[16];
  DWORD size = 16;
  // Eight keys have the indices 0 to 7, so 8 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExW(parent, 8, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));

  // The buffer's size counts the terminator.
  RegCloseKey(CreateKey(parent, u"zzzz"));
  std::vector<std::u16string> now = SubkeyNames(parent);
  const DWORD zzzz = static_cast<DWORD>(std::find(now.begin(), now.end(), u"zzzz") - now.begin());
  ASSERT_EQ(zzzz, 5u);  // after "Z", before "_x"
  // "zzzz" needs five units with its terminator. Size 4 therefore fails and 5 succeeds, returning
  // 4, the length without the terminator. On failure the size stays as passed in: 0 remains 0.
  // RegQueryValueExW differs here, as it reports the size needed.
  const struct {
    DWORD size;
    LONG error;
    DWORD after;
  } buffers[] = {
      {4, static_cast<LONG>(ERROR_MORE_DATA), 4},
      {5, kSuccess, 4},
      {0, static_cast<LONG>(ERROR_MORE_DATA), 0},
  };
  for (const auto& b : buffers) {
    WCHAR text[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    size = b.size;
    EXPECT_EQ(RegEnumKeyExW(parent, zzzz, text, &size, nullptr, nullptr, nullptr, nullptr), b.error)
        << b.size;
    EXPECT_EQ(size, b.after) << b.size;
    EXPECT_EQ(std::u16string(text, 4), b.error == kSuccess ? u"zzzz" : u"####") << b.size;
  }

  // A class is asked for: there is none; the time is not kept.
  WCHAR keyClass[4] = {u'#'};
  DWORD classSize = 4;
  FILETIME time{1, 1};
  size = 16;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &size, nullptr, keyClass, &classSize, &time), kSuccess);
  EXPECT_EQ(keyClass[0], u'\0');
  EXPECT_EQ(classSize, 0u);
  EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u);
  EXPECT_EQ(RegEnumKeyExW(parent, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  RegCloseKey(parent);
}

TEST_F(CallsTest, EnumerationFollowsKeysAddedWhileItWalks) {
  HKEY parent = CreateKey(HKEY_CURRENT_USER, u"Software\\Walk");
  std::vector<std::u16string> names;
  // The second letter changes slowest, so creation order is not sorted order: "Key Aa", "Key Ba"
  // and so on, with "Key Ab" only at i = 26. Each pair of letters occurs once, which keeps the 300
  // names distinct when folded.
  for (int i = 0; i < 300; ++i) {
    names.push_back(u"Key " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26)));
  }
  for (const auto& n : names) RegCloseKey(CreateKey(parent, n.c_str()));
  std::vector<std::u16string> sorted = names;
  // The expected order compares the folded names, the form in which names are matched without
  // regard to case.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return host::registry::FoldName(a) < host::registry::FoldName(b);
  });
  EXPECT_EQ(SubkeyNames(parent), sorted);

  // A key added before the walk's position moves every later index by one.
  WCHAR name[32];
  DWORD size = 32;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr), kSuccess);
  size = 32;
  ASSERT_EQ(RegEnumKeyExW(parent, 1, name, &size, nullptr, nullptr, nullptr, nullptr), kSuccess);
  EXPECT_EQ(std::u16string(name, size), sorted[1]);
  // '0' (0x30) sorts before 'A' (0x41), so this key becomes index 0 and "Key Ab" moves from 1 to
  // 2. The next call must return "Key Ab" a second time; a list remembered from before the
  // insertion would give "Key Ac".
  RegCloseKey(CreateKey(parent, u"Key 0"));
  size = 32;
  ASSERT_EQ(RegEnumKeyExW(parent, 2, name, &size, nullptr, nullptr, nullptr, nullptr), kSuccess);
  EXPECT_EQ(std::u16string(name, size), sorted[1]);
  RegCloseKey(parent);
}

TEST_F(CallsTest, HandlesAreCheckedAndTheRootIsAlwaysOpen) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software");
  ASSERT_EQ(RegCloseKey(key), kSuccess);
  // The variable still holds the old value after the close, and a second close must be recognised
  // as such.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  DWORD value = 1;
  DWORD size = 4;
  WCHAR name[8];
  HKEY opened = nullptr;
  // Three kinds of bad handle: one already closed, null, and the address of an ordinary variable
  // that was never a handle. Each call must report an error for them.
  HKEY stale[] = {key, nullptr, reinterpret_cast<HKEY>(&value)};
  for (HKEY handle : stale) {
    EXPECT_EQ(SetDword(handle, u"x", 1), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExW(handle, u"x", nullptr, nullptr, nullptr, &size),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
    size = 8;
    EXPECT_EQ(RegEnumKeyExW(handle, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
    // An empty subkey stands for the key itself, but the handle is checked all the same.
    EXPECT_EQ(RegOpenKeyExW(handle, u"", 0, 0, &opened), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCreateKeyExW(handle, u"x", 0, nullptr, 0, 0, nullptr, &opened, nullptr),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));

  // The root holds values too, and closing it changes nothing.
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"AtRoot", 7), kSuccess);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), kSuccess);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"atroot").bytes, std::string("\x07\0\0\0", 4));
  // The creates of "x" on bad handles must not have fallen back to the root.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
}

// Another program (or the user with a tool) removes a key while a handle
// to it is open: the calls on that handle fail, and nothing comes back.
TEST_F(CallsTest, KeyRemovedByAnotherConnection) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks\\(default)");
  ASSERT_EQ(SetDword(key, u"Offset", 1), kSuccess);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks", 0, 0, &parent),
            kSuccess);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 2000);
  // SQLite keeps this setting per connection and leaves it off by default, so the store's own
  // connection can't supply it. With it on, the schema's foreign key rules apply to this delete.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* remove = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "DELETE FROM keys WHERE fold = ?1", -1, &remove, nullptr), SQLITE_OK);
  std::string fold = host::registry::FoldName(u"(default)");
  // Bound as a blob because SQLite never treats a blob and a text value as equal, even with the
  // same bytes. SQLITE_TRANSIENT makes SQLite take its own copy.
  sqlite3_bind_blob(remove, 1, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(remove), SQLITE_DONE) << sqlite3_errmsg(other);
  // Makes sure that the key really went away. With no row deleted, the checks below would be
  // testing a live key.
  EXPECT_EQ(sqlite3_changes(other), 1);
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(remove);
  sqlite3_close(other);

  // The handle itself is still valid, so the error is ERROR_KEY_DELETED and not
  // ERROR_INVALID_HANDLE. Closing it still succeeds.
  const LONG deleted = static_cast<LONG>(ERROR_KEY_DELETED);
  DWORD size = 4;
  WCHAR name[8];
  HKEY opened = nullptr;
  EXPECT_EQ(RegQueryValueExW(key, u"Offset", nullptr, nullptr, nullptr, &size), deleted);
  EXPECT_EQ(SetDword(key, u"Offset", 2), deleted);
  size = 8;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), deleted);
  EXPECT_EQ(RegOpenKeyExW(key, u"", 0, 0, &opened), deleted);
  EXPECT_EQ(RegOpenKeyExW(key, u"Below", 0, 0, &opened), deleted);
  // A create below the removed key must not bring that key back. The empty list of the parent
  // confirms this.
  EXPECT_EQ(RegCreateKeyExW(key, u"Below", 0, nullptr, 0, 0, nullptr, &opened, nullptr), deleted);
  EXPECT_EQ(RegCloseKey(key), kSuccess);

  // The parent is still there and has no subkeys; creating the key anew works.
  EXPECT_EQ(SubkeyNames(parent), std::vector<std::u16string>{});
  key = CreateKey(parent, u"(default)");
  // The new key has the same name but starts empty: the Offset written before the removal must not
  // reappear.
  EXPECT_EQ(Query(key, u"Offset").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
  RegCloseKey(parent);
}

// A write of what is stored already takes no write lock: it succeeds at
// once while another copy holds the database for writing.
TEST_F(CallsTest, WritingTheSameBytesAgainWritesNothing) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Same");
  ASSERT_EQ(SetBytes(key, u"Offset", REG_BINARY, std::string(8, '\1')), kSuccess);
  ASSERT_EQ(SetBytes(key, u"Filename", REG_SZ, StringData(u"/var/log/syslog")), kSuccess);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, while others can still read. A call that tried
  // to write now would find the database busy, so success shows that it compared and stopped
  // there.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The same type and bytes, under either case of the name.
  EXPECT_EQ(SetBytes(key, u"Filename", REG_SZ, StringData(u"/var/log/syslog")), kSuccess);
  EXPECT_EQ(SetBytes(key, u"OFFSET", REG_BINARY, std::string(8, '\1')), kSuccess);
  // The lock must be released before the next write, which changes the type and so really has to
  // reach the database.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  // The same bytes under another type are a change.
  EXPECT_EQ(SetBytes(key, u"Offset", REG_NONE, std::string(8, '\1')), kSuccess);
  EXPECT_EQ(Query(key, u"Offset").type, REG_NONE);
  RegCloseKey(key);
}

}  // namespace
}  // namespace registry_test
