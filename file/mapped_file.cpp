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
// The one exception is the run of blocks that a search maps ahead of itself
// (search_run.h): those are scanned only when a search reaches them.
// The scan writes into one scratch buffer large enough for a block full of
// LFs and the entry takes an exact copy, so the index holds 8 bytes per line
// break of each block visited and no growth slack.
//
// Open and Close cost the same for any size of file. The array of entries
// is zero-filled memory that is not written at Open (zero bytes are an
// empty entry), and every scan records its block number, so replacing the
// index frees the breaks of exactly the blocks that were scanned and then
// the array, whose untouched pages were never resident.
//
// Block numbers and the window's length are 32-bit values taken through the
// checked conversions: an offset, a window or a block count that does not fit
// ends the program through the fatal error box rather than wrapping.
#include "file/mapped_file.h"

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "file/internal/block_number.h"
#include "file/internal/search_run.h"
#include "file/line_scan.h"
#include "platform/files.h"
#include "platform/memory.h"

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

// Frees the breaks of every scanned entry and forgets the scanned blocks:
// afterwards every entry of the array is zero bytes again.
void FreeScannedBreaks(MappedFile& file) {
  for (std::uint32_t b : file.scannedBlocks) {
    BlockIndex& entry = file.blockIndex[b];
    std::vector<FileOffset>().swap(entry.breaks);
    entry.valid = false;
  }
  std::vector<std::uint32_t>().swap(file.scannedBlocks);
}

// The window becomes blocks first to last; nothing is scanned.
void MapWindow(MappedFile& file, std::uint32_t first, std::uint32_t last) {
  const std::uint32_t count = file.BlockCount();
  if (first >= count) ReportFatalError("Attempt to begin map a block outside of the file.");
  if (last >= count) ReportFatalError("Attempt to end map a block outside of the file.");

  file.firstBlock = first;
  file.lastBlock = last;
  file.loadedStart = static_cast<FileOffset>(static_cast<std::uint64_t>(first) << kBlockShift);
  file.loadedEnd = static_cast<FileOffset>((static_cast<std::uint64_t>(last) + 1) << kBlockShift);
  if (static_cast<std::uint64_t>(file.loadedEnd) > static_cast<std::uint64_t>(file.fileSize)) {
    file.loadedEnd = file.fileSize;
  }

  if (file.view && !UnmapViewOfFile(file.view)) ReportFatalError("UnmapViewOfFile failed");

  const auto length = static_cast<std::uint32_t>(NarrowToInt32(file.loadedEnd - file.loadedStart));
  file.view = static_cast<const std::uint8_t*>(MapViewOfFile(
      file.mappingHandle, FILE_MAP_READ, HighWord(file.loadedStart), LowWord(file.loadedStart), length));
  if (!file.view) ReportFatalError("MapViewOfFile failed");

  file.loadedSize = NarrowToInt32(file.loadedEnd - file.loadedStart);
}

// Scans block b, which is in the window and not valid, into its entry.
void ScanBlock(MappedFile& file, std::uint32_t b) {
  const std::uint64_t count = file.BlockCount();
  std::size_t n = static_cast<std::size_t>(FileReadBlockSize);
  if (b == count - 1) n = static_cast<std::size_t>(file.fileSize - static_cast<FileOffset>((count - 1) << kBlockShift));
  const std::uint64_t inWindow = std::uint64_t{b} - file.firstBlock;
  FileOffset* scratch = ScanScratch();
  const std::size_t found = ScanLineBreaks(file.view + (inWindow << kBlockShift), n,
                                           file.loadedStart + static_cast<FileOffset>(inWindow << kBlockShift), scratch);
  BlockIndex& entry = file.blockIndex[b];
  entry.breaks.assign(scratch, scratch + found);
  entry.valid = true;
  file.scannedBlocks.push_back(b);
}

}  // namespace

// Committed pages, which the system fills with zeros when they are first
// touched.
void* AllocateZeroFilledPages(std::size_t bytes) {
  void* memory = VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) ReportOutOfMemory(bytes);
  return memory;
}

void FreeZeroFilledPages(void* memory, std::size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

// A MappedFile destroyed while a file is open gives back what it holds.
MappedFile::~MappedFile() {
  Close();
  FreeScannedBreaks(*this);
}

bool MappedFile::Open(const std::string& newPath) {
  // What an earlier Open still holds is released first: reopening never
  // leaves a view or a handle behind.
  Close();
  path = newPath;

  fileHandle = CreateFileForMappingW(NarrowToWide(newPath).get(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fileHandle == INVALID_HANDLE_VALUE) return false;

  DWORD high = 0;
  DWORD low = GetFileSize(fileHandle, &high);
  fileSize = static_cast<FileOffset>((static_cast<std::uint64_t>(high) << 32) | low);
  // An Open that fails after the file was opened (an empty file, a refused
  // mapping) holds nothing afterwards, like one that could not open it.
  if (fileSize == 0) return ReleaseFailedOpen();

  mappingHandle = CreateFileMappingW(fileHandle, nullptr, PAGE_READONLY, HighWord(fileSize),
                                     LowWord(fileSize), nullptr);
  if (!mappingHandle) return ReleaseFailedOpen();

  std::uint64_t count = ((static_cast<std::uint64_t>(fileSize) - 1) >> kBlockShift) + 1;
  auto blocks = static_cast<std::uint32_t>(NarrowToInt32Upper(static_cast<std::int64_t>(count)));

  // The entries of the old file that were scanned give back their breaks;
  // the others were never written. The new array is untouched zero pages.
  FreeScannedBreaks(*this);
  blockIndex = BlockIndexArray(blocks);

  view = nullptr;
  MapBlocks(0, 0);
  return true;
}

bool MappedFile::ReleaseFailedOpen() {
  Close();
  fileHandle = INVALID_HANDLE_VALUE;
  return false;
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
  MapWindow(*this, first, last);
  for (std::uint64_t b = first; b <= last; ++b) {
    if (!blockIndex[b].valid) ScanBlock(*this, static_cast<std::uint32_t>(b));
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

const BlockIndex& IndexedEntry(MappedFile& file, std::uint32_t block, Travel travel) {
  const std::uint32_t count = file.BlockCount();
  if (block >= count) file.MapBlocks(block, block);  // reports the block outside the file
  BlockIndexArray& index = file.blockIndex;
  if (index[block].valid) return index[block];
  if (!file.IsBlockMapped(block)) {
    std::uint32_t first = block, last = block;
    if (travel == Travel::kForward) {
      while (last - block + 1 < kSearchRunBlocks && last + 1 < count && !index[last + 1].valid) ++last;
    } else {
      while (block - first + 1 < kSearchRunBlocks && first > 0 && !index[first - 1].valid) --first;
    }
    MapWindow(file, first, last);
  }
  ScanBlock(file, block);
  return index[block];
}
