// The mapped window over a document and the storage of its line-break index.
//
// A document is opened read-only and mapped whole as one mapping object, but
// only one view of it exists at a time: the window, a run of consecutive
// 64 KB blocks. When a caller needs a block outside the window, the old view
// is released first and exactly the blocks asked for are mapped, so the
// memory the viewer holds follows what it shows, never the size of the file.
//
// The index is filled lazily: the first time a block enters the window its
// bytes are scanned for LF bytes and the offsets stored in its entry, which
// then stays valid (also while the window is elsewhere) until the next Open.
// The scan writes into one scratch buffer large enough for a block full of
// LFs and the entry takes an exact copy, so the index holds 8 bytes per line
// break of each block visited and no growth slack.
//
// Block numbers and the window's length are 32-bit values taken through the
// checked conversions: an offset, a window or a block count that does not fit
// ends the program through the fatal error box rather than wrapping.
#include "file/mapped_file.h"

#include "app/fatal.h"
#include "app/text_conversion.h"
#include "file/internal/block_number.h"
#include "file/line_scan.h"
#include "platform/files.h"

namespace {

// Where one block's breaks are collected before its entry takes them: room
// for a block of nothing but LFs, plus what the scan may write past its end.
// Made on the first scan and kept for the life of the process.
FileOffset* ScanScratch() {
  static FileOffset* scratch = new FileOffset[static_cast<std::size_t>(FileReadBlockSize) + kScanSlack];
  return scratch;
}

DWORD HighWord(FileOffset value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32); }
DWORD LowWord(FileOffset value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value)); }

}  // namespace

bool MappedFile::Open(const std::string& newPath) {
  path = newPath;

  fileHandle = CreateFileForMappingW(NarrowToWide(newPath).get(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fileHandle == INVALID_HANDLE_VALUE) return false;

  DWORD high = 0;
  DWORD low = GetFileSize(fileHandle, &high);
  fileSize = static_cast<FileOffset>((static_cast<std::uint64_t>(high) << 32) | low);
  if (fileSize == 0) return false;

  mappingHandle = CreateFileMappingW(fileHandle, nullptr, PAGE_READONLY, HighWord(fileSize),
                                     LowWord(fileSize), nullptr);
  if (!mappingHandle) return false;

  std::uint64_t count = ((static_cast<std::uint64_t>(fileSize) - 1) >> kBlockShift) + 1;
  auto blocks = static_cast<std::uint32_t>(NarrowToInt32Upper(static_cast<std::int64_t>(count)));

  blockIndex.clear();
  blockIndex.resize(blocks);

  view = nullptr;
  MapBlocks(0, 0);
  return true;
}

void MappedFile::Close() {
  if (view) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  if (mappingHandle && mappingHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(mappingHandle);
    mappingHandle = nullptr;
  }
  if (fileHandle && fileHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(fileHandle);
    fileHandle = nullptr;
  }
}

void MappedFile::MapBlocks(std::uint32_t first, std::uint32_t last) {
  const std::uint32_t count = BlockCount();
  if (first >= count) ReportFatalError("Attempt to begin map a block outside of the file.");
  if (last >= count) ReportFatalError("Attempt to end map a block outside of the file.");

  firstBlock = first;
  lastBlock = last;
  loadedStart = static_cast<FileOffset>(static_cast<std::uint64_t>(first) << kBlockShift);
  loadedEnd = static_cast<FileOffset>((static_cast<std::uint64_t>(last) + 1) << kBlockShift);
  if (static_cast<std::uint64_t>(loadedEnd) > static_cast<std::uint64_t>(fileSize)) loadedEnd = fileSize;

  if (view && !UnmapViewOfFile(view)) ReportFatalError("UnmapViewOfFile failed");

  const auto length = static_cast<std::uint32_t>(NarrowToInt32(loadedEnd - loadedStart));
  view = static_cast<const std::uint8_t*>(
      MapViewOfFile(mappingHandle, FILE_MAP_READ, HighWord(loadedStart), LowWord(loadedStart), length));
  if (!view) ReportFatalError("MapViewOfFile failed");

  loadedSize = NarrowToInt32(loadedEnd - loadedStart);

  FileOffset* scratch = ScanScratch();
  for (std::uint64_t b = first; b <= last; ++b) {
    BlockIndex& entry = blockIndex[b];
    if (entry.valid) continue;
    std::size_t n = static_cast<std::size_t>(FileReadBlockSize);
    if (b == count - 1) n = static_cast<std::size_t>(fileSize - static_cast<FileOffset>((count - 1ULL) << kBlockShift));
    const std::uint8_t* bytes = view + ((b - first) << kBlockShift);
    std::size_t found = ScanLineBreaks(bytes, n, loadedStart + static_cast<FileOffset>((b - first) << kBlockShift),
                                       scratch);
    entry.breaks.assign(scratch, scratch + found);
    entry.valid = true;
  }
}

bool MappedFile::IsBlockMapped(std::uint32_t block) const { return firstBlock <= block && block <= lastBlock; }

void MappedFile::EnsureMapped(FileOffset start, FileOffset end) {
  const std::uint32_t a = BlockOf(start);
  const std::uint32_t e = BlockOf(end);
  for (std::uint64_t b = a; b <= e; ++b) {
    if (!IsBlockMapped(static_cast<std::uint32_t>(b))) {
      MapBlocks(a, e);
      return;
    }
  }
}

const std::uint8_t* MappedFile::PointerAt(FileOffset offset) const {
  return view + static_cast<std::uint32_t>(LowWord(offset) - LowWord(loadedStart));
}

std::uint32_t MappedFile::BlockCount() const { return static_cast<std::uint32_t>(blockIndex.size()); }
