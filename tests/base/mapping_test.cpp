// The files service: opening, sizes, mappings, views, and reads of a file
// that shrinks while it is mapped.
#include "platform/files.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises the file and mapping calls on files made in a temporary folder that the fixture holds.
// The usual path runs from OpenForMapping through CreateFileMappingW to MapViewOfFile, and back
// through UnmapViewOfFile and CloseHandle; the tables of refusals stop at one of these calls and
// read GetLastError after it. Pattern supplies contents in which a view at a wrong place shows,
// and MappedLength asks the kernel, not the layer, how long a mapping is. The last two tests
// shrink a file under a mapping, first one of the layer's views and then a mapping made without
// the layer.
HANDLE OpenForMapping(const std::string& path) {
  return CreateFileForMappingW(host::ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file whose byte i is 'a' + i % 26, so any range can be checked.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 65536 % 26 is 16, so the second 64 KiB block starts with 'q' and not with 'a'. A view of the
  // wrong block therefore differs from its first byte.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// The length of the mapping in /proc/self/maps that starts at address.
std::size_t MappedLength(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  auto wanted = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash;
    // A line starts with the range, as in 7f0000001000-7f0000004000. Reading a hexadecimal number
    // stops at the dash, which then goes into its own variable; this example would give a length
    // of 0x3000.
    std::istringstream in(line);
    in >> std::hex >> start >> dash >> end;
    if (start == wanted) return end - start;
  }
  // Zero means that no mapping starts at the address, which is how a test can see that a view is
  // gone.
  return 0;
}

class MappingTest : public testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each has its own TempDir and names
  // such as "fifo" can be used again.
  TempDir dir;
};

TEST_F(MappingTest, FilesThatCannotBeOpened) {
  std::string file = dir.WriteFile("plain", "x");
  mkdir(dir.Path("folder").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);

  // Two kinds of missing path are told apart. When only the last name is absent the file is not
  // found; when a plain file stands where a folder is needed, the path is not found. The name of
  // 300 letters is over the 255 bytes that Linux allows for one name.
  const struct {
    const char* name;
    std::string path;
    DWORD error;
  } cases[] = {
      {"missing", dir.Path("missing.txt"), ERROR_FILE_NOT_FOUND},
      {"empty_path", "", ERROR_FILE_NOT_FOUND},
      {"file_used_as_folder", file + "/inside", ERROR_PATH_NOT_FOUND},
      {"name_too_long", dir.Path(std::string(300, 'n')), ERROR_FILENAME_EXCED_RANGE},
      {"directory", dir.Path("folder"), ERROR_ACCESS_DENIED},
      // A FIFO without a writer: refused at once, never waiting for one.
      {"fifo", dir.Path("fifo"), ERROR_ACCESS_DENIED},
      {"device", "/dev/null", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    // Neighbouring rows expect the same code, as the first two do. Without this reset, a call that
    // set no error could pass on the code left by the row before.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenForMapping(c.path), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

// What a path names, asked without opening it.
TEST_F(MappingTest, AttributesTellFoldersFilesAndOtherKinds) {
  std::string file = dir.WriteFile("plain", "x");
  std::string empty = dir.WriteFile("empty", "");
  mkdir(dir.Path("folder").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  // The row for this link expects the attributes of a folder, so the query has to follow the link
  // and not describe the link itself.
  ASSERT_EQ(symlink(dir.Path("folder").c_str(), dir.Path("link").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    DWORD attributes;
    DWORD error;  // when the attributes are INVALID_FILE_ATTRIBUTES
  } cases[] = {
      {"file", file, FILE_ATTRIBUTE_NORMAL, 0},
      {"empty_file", empty, FILE_ATTRIBUTE_NORMAL, 0},
      {"folder", dir.Path("folder"), FILE_ATTRIBUTE_DIRECTORY, 0},
      {"link_to_a_folder", dir.Path("link"), FILE_ATTRIBUTE_DIRECTORY, 0},
      {"fifo", dir.Path("fifo"), FILE_ATTRIBUTE_DEVICE, 0},
      {"device", "/dev/null", FILE_ATTRIBUTE_DEVICE, 0},
      {"missing", dir.Path("missing.txt"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"file_used_as_folder", file + "/inside", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {"name_not_utf8", dir.Path("bad\xFF\xFE"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesW(host::ToUtf16(c.path).c_str()), c.attributes) << c.name;
    // The last error is compared only after a failure; the 0 in the other rows is a filler that
    // nothing reads.
    if (c.attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
  // A name that is not UTF-8 is found by its very bytes.
  std::string odd = dir.WriteFile("bad\xFF\xFE.txt", "x");
  // The bytes FF and FE never occur in valid UTF-8. The conversion to UTF-16 must therefore keep
  // them in a form that the call can turn back into the same two bytes, or the file would not be
  // found.
  EXPECT_EQ(GetFileAttributesW(host::ToUtf16(odd).c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MappingTest, SocketIsRefused) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = dir.Path("sock");
  // sun_path is a small fixed array and strcpy does not check its size. The strict comparison
  // leaves room for the terminator, and a long temporary path stops the test here.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // Binding is what creates the socket's entry in the folder, so that there is a path to open.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(OpenForMapping(path), INVALID_HANDLE_VALUE);
  // Some error must be set, but the test does not fix which one.
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  close(s);
}

TEST_F(MappingTest, OnlyReadingAnExistingFileIsOffered) {
  std::u16string path = host::ToUtf16(dir.WriteFile("f", "x"));
  // The file exists and holds a byte, so each refusal comes from the access or the creation value.
  // Asking for no access at all is refused just like asking to write.
  const struct {
    DWORD access;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {GENERIC_READ, 1 /* CREATE_NEW */, ERROR_INVALID_PARAMETER},
      {GENERIC_READ, 4 /* OPEN_ALWAYS */, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFileForMappingW(path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.creation,
                                    FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.creation;
  }
  EXPECT_EQ(CreateFileForMappingW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// A read takes what the file holds from the current position on, 0 at its
// end; a file of /proc, whose size is 0, has bytes to read.
TEST_F(MappingTest, ReadingTheFirstBytes) {
  HANDLE file = OpenForMapping(dir.WriteFile("f", "hello"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  DWORD read = 99;
  EXPECT_TRUE(ReadFile(file, buffer, 3, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "lo");
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(ReadFile(file, nullptr, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  if (access("/proc/version", R_OK) == 0) {
    HANDLE proc = OpenForMapping("/proc/version");
    ASSERT_NE(proc, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(proc, nullptr), 0u);
    EXPECT_TRUE(ReadFile(proc, buffer, 1, &read, nullptr));
    EXPECT_EQ(read, 1u);
    EXPECT_TRUE(CloseHandle(proc));
  }
}

TEST_F(MappingTest, FileSizeInTwoWords) {
  // The size is high * 2^32 + low. Five GiB is 4 GiB + 1 GiB, which gives the high word 1 and the
  // low word 0x40000000.
  const struct {
    const char* name;
    std::int64_t size;
    DWORD high;
    DWORD low;
  } cases[] = {
      {"empty", 0, 0, 0},
      {"one_byte", 1, 0, 1},
      {"one_block", 65536, 0, 65536},
      {"low_word_all_ones", 0xFFFFFFFFLL, 0, 0xFFFFFFFF},
      {"five_gib", 5LL << 30, 1, 0x40000000},
  };
  for (const auto& c : cases) {
    HANDLE file = OpenForMapping(dir.WriteSparseFile(c.name, c.size, {}));
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
    // The filler shows that the high word is written even when it is 0.
    DWORD high = 0xAAAAAAAA;
    SetLastError(ERROR_INVALID_FUNCTION);
    EXPECT_EQ(GetFileSize(file, &high), c.low) << c.name;
    EXPECT_EQ(high, c.high) << c.name;
    // A file of 0xFFFFFFFF bytes has the same low word as the failure value. Only the last error
    // tells them apart, so a successful call has to clear the code that was set just before it.
    if (c.low == INVALID_FILE_SIZE) {
      EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << c.name;
    }
    EXPECT_EQ(GetFileSize(file, nullptr), c.low) << c.name;
    EXPECT_TRUE(CloseHandle(file));
  }
  // A made-up value must be recognised as no handle; following it as a pointer would crash.
  EXPECT_EQ(GetFileSize(reinterpret_cast<HANDLE>(0x10), nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MappingTest, MappingObjectsAreReadOnlyAndUnnamed) {
  HANDLE file = OpenForMapping(dir.WriteFile("f", Pattern(1000)));
  HANDLE empty = OpenForMapping(dir.WriteFile("e", ""));
  // A size of 0 asks for the whole file, which for an empty file leaves nothing to map, so that
  // row is refused. The other rows give a size, so that they fail only for the reason in their
  // name.
  const struct {
    const char* name;
    HANDLE file;
    DWORD protect;
    DWORD sizeLow;
    LPCWSTR mappingName;
    DWORD error;
  } cases[] = {
      {"not_a_handle", reinterpret_cast<HANDLE>(0x20), PAGE_READONLY, 1000, nullptr, ERROR_INVALID_HANDLE},
      {"read_write", file, 0x04 /* PAGE_READWRITE */, 1000, nullptr, ERROR_INVALID_PARAMETER},
      {"named", file, PAGE_READONLY, 1000, u"shared", ERROR_NOT_SUPPORTED},
      {"empty_file_whole", empty, PAGE_READONLY, 0, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.sizeLow, c.mappingName), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // A mapping handle is not a file handle.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 1000, nullptr);
  ASSERT_NE(mapping, nullptr);
  // Both kinds have the type HANDLE, so the compiler cannot catch a mix-up and the calls have to
  // check the kind at run time.
  EXPECT_EQ(CreateFileMappingW(mapping, nullptr, PAGE_READONLY, 0, 1000, nullptr), nullptr);
  EXPECT_EQ(GetFileSize(mapping, nullptr), INVALID_FILE_SIZE);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(CloseHandle(empty));
}

TEST_F(MappingTest, ViewsHoldExactlyTheRangeAsked) {
  const std::size_t size = 200000;
  std::string bytes = Pattern(size);
  HANDLE file = OpenForMapping(dir.WriteFile("f", bytes));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, size, nullptr);
  ASSERT_NE(mapping, nullptr);
  const long page = sysconf(_SC_PAGESIZE);

  // The offsets are multiples of 65536. From 131072 to the end of the 200000 bytes there are 68928
  // left, so asking for that many and asking for 0 must give the same view.
  const struct {
    DWORD offset;
    SIZE_T bytes;
    SIZE_T expectedBytes;
  } cases[] = {
      {0, 1, 1},
      {0, 65536, 65536},
      {65536, 100, 100},
      {131072, 68928, 68928},  // to the last byte
      {131072, 0, 68928},      // 0: to the end of the mapping
      {0, size, size},
  };
  for (const auto& c : cases) {
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, c.offset, c.bytes));
    ASSERT_NE(view, nullptr) << c.offset << "+" << c.bytes;
    // A view has no terminator, so the length is passed to the string; without it the copy could
    // run past the view.
    EXPECT_EQ(std::string(view, c.expectedBytes), bytes.substr(c.offset, c.expectedBytes));
    // Rounds up to whole pages, since the kernel maps nothing smaller. With pages of 4096 bytes,
    // 68928 bytes take 17 pages, or 69632 bytes, and 100 bytes take one.
    std::size_t pages = (c.expectedBytes + page - 1) / page;
    EXPECT_EQ(MappedLength(view), pages * page) << c.offset << "+" << c.bytes;
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(MappingTest, ViewsThatAreRefused) {
  HANDLE file = OpenForMapping(dir.WriteFile("f", Pattern(200000)));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 200000, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The rows sit close to the limits. 196608 + 3393 is 200001, one byte past the end. 262144 is a
  // multiple of 65536, so that row fails for its range and not its alignment. 4096 is refused
  // although it is a common page size, because offsets go in steps of 65536.
  const struct {
    const char* name;
    HANDLE mapping;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {"offset_1", mapping, FILE_MAP_READ, 1, 10, ERROR_MAPPED_ALIGNMENT},
      {"offset_one_page", mapping, FILE_MAP_READ, 4096, 10, ERROR_MAPPED_ALIGNMENT},
      {"offset_65535", mapping, FILE_MAP_READ, 65535, 10, ERROR_MAPPED_ALIGNMENT},
      {"past_the_end", mapping, FILE_MAP_READ, 196608, 3393, ERROR_ACCESS_DENIED},
      {"offset_past_the_end", mapping, FILE_MAP_READ, 262144, 0, ERROR_ACCESS_DENIED},
      {"write_access", mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 10, ERROR_ACCESS_DENIED},
      {"no_access", mapping, 0, 0, 10, ERROR_INVALID_PARAMETER},
      {"file_handle", file, FILE_MAP_READ, 0, 10, ERROR_INVALID_HANDLE},
      {"null_handle", nullptr, FILE_MAP_READ, 0, 10, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(MappingTest, ReleasingViewsAndHandles) {
  std::string bytes = Pattern(70000);
  HANDLE file = OpenForMapping(dir.WriteFile("f", bytes));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 70000, nullptr);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 70000));
  // This one check covers the two calls above as well, because a bad file or mapping handle gives
  // a null view.
  ASSERT_NE(view, nullptr);

  // Both handles may go first; the view still reads the file.
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(CloseHandle(mapping));
  // Nothing has read the view so far, so these last ten bytes must come through the mapping after
  // both handles are closed.
  EXPECT_EQ(std::string(view + 69990, 10), bytes.substr(69990));
  // A closed handle has to be refused the second time, with an error and not a crash.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));

  // The refusal must leave the view in place, since the next call still has to release it by its
  // start.
  EXPECT_FALSE(UnmapViewOfFile(view + 4096));  // not the start of a view
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_FALSE(UnmapViewOfFile(nullptr));
  // The kernel's own list confirms that the mapping is gone, and not just the layer's record of
  // it.
  EXPECT_EQ(MappedLength(view), 0u);
}

TEST_F(MappingTest, ManyViewsAtOnceUpToTheTable) {
  HANDLE file = OpenForMapping(dir.WriteFile("f", Pattern(4096)));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  std::vector<LPVOID> views;
  // Maps the same range until a call is refused. Each view takes a slot of its own although the
  // contents are the same, and the last error is read before another call can change it.
  for (;;) {
    LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096);
    if (!view) break;
    views.push_back(view);
    // Without this bound, a layer that never refused would keep the loop running until the system
    // ran out of mappings.
    ASSERT_LT(views.size(), 10000u);
  }
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_GE(views.size(), 16u);
  for (LPVOID view : views) EXPECT_TRUE(UnmapViewOfFile(view));
  // The slots are free again.
  LPVOID again = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096);
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(again));
  CloseHandle(mapping);
  CloseHandle(file);
}

// Another program truncates the file while it is mapped: pages past the new
// end read as zeros, pages before it keep their bytes, and nothing crashes.
TEST_F(MappingTest, TruncatedWhileMappedReadsZeros) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // On Linux a cut inside a page clears the rest of that page, while pages wholly past the new end
  // raise SIGBUS when read. The row mid_page meets both: with pages of 4096 bytes the file shrinks
  // from 20580 to 8202 bytes, so the third page keeps 10 bytes and 12378 bytes must read as zero.
  const struct {
    const char* name;
    std::size_t mapped;
    std::size_t newSize;
    bool throughOtherDescriptor;
  } cases[] = {
      {"to_nothing_by_path", 3 * page, 0, false},
      {"to_one_page_by_descriptor", 3 * page, page, true},
      {"mid_page", 5 * page + 100, 2 * page + 10, false},
      {"several_blocks", 200000, 70000, true},
  };
  for (const auto& c : cases) {
    std::string bytes(c.mapped, 'x');
    std::string path = dir.WriteFile(c.name, bytes);
    HANDLE file = OpenForMapping(path);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, static_cast<DWORD>(c.mapped), nullptr);
    // volatile makes the compiler read memory each time. It cannot know that the truncation
    // changes these bytes and could otherwise reuse a value read earlier.
    auto* view = static_cast<const volatile char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, c.mapped));
    ASSERT_NE(view, nullptr) << c.name;
    EXPECT_EQ(view[0], 'x');  // touch a page before the truncation

    // The layer's own handle is for reading only, so the file is cut from outside, either by its
    // path or through a second descriptor opened for writing.
    if (c.throughOtherDescriptor) {
      int fd = open(path.c_str(), O_WRONLY);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.newSize)), 0);
      close(fd);
    } else {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.newSize)), 0);
    }

    std::size_t zeros = 0, kept = 0;
    // Reads every byte in order and crosses the new end on the way. Past it, the layer has to deal
    // with the fault and let the same read go on with a zero.
    for (std::size_t i = 0; i < c.mapped; ++i) {
      char b = view[i];
      if (i < c.newSize) {
        kept += b == 'x';
      } else {
        zeros += b == 0;
      }
    }
    // The bytes are counted and compared once, so a failure gives one message and not one for each
    // of up to 200000 bytes.
    EXPECT_EQ(kept, c.newSize) << c.name;
    EXPECT_EQ(zeros, c.mapped - c.newSize) << c.name;
    EXPECT_TRUE(UnmapViewOfFile(const_cast<const char*>(view))) << c.name;
    CloseHandle(mapping);
    CloseHandle(file);
  }
}

// A fault outside the layer's views is not hidden.
TEST_F(MappingTest, BusErrorOutsideOurViewsStillEndsTheProcess) {
  std::string ours = dir.WriteFile("ours", Pattern(4096));
  std::string other = dir.WriteFile("other", Pattern(3 * 4096));
  // The view puts the layer's SIGBUS handler in place, but the faulting read goes through a plain
  // mmap that the layer does not know. The child must die of the signal itself; if the fault were
  // hidden, it would print the value and go on. Running this in a child keeps the test program
  // alive.
  EXPECT_EXIT(
      {
        HANDLE file = OpenForMapping(ours);
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 4096, nullptr);
        MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096);  // the handler is in place
        int fd = open(other.c_str(), O_RDONLY);
        auto* raw = static_cast<const volatile char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        truncate(other.c_str(), 0);
        std::fprintf(stderr, "read %d\n", raw[2 * 4096]);
      },
      testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
