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
// then stays valid while the window is elsewhere. The one exception is the
// run of blocks that a search maps ahead of itself (search_run.h): those are
// scanned only when a search reaches them. The scan writes into one scratch
// buffer large enough for a block full of LFs, and the entry takes an exact
// copy as 16-bit offsets inside the block: 2 bytes a break, no growth slack.
//
// The index is held within a budget. Reading a log through would otherwise
// keep every break of it (some 21 MB per GB even at 2 bytes a break) until
// the process runs out of memory. The budget counts the lists and the pages
// of the array of entries that have been written (resident until the next
// Open; 1 MB for a 4 GB file read through). When a scan, or a move of the
// window, leaves the index costing more than the budget, the lists of the
// blocks farthest from the window are dropped until it takes three quarters
// of it (or only the window's lists are left), so that one trim pays for
// many scans and the index, the window's lists aside, never costs more than
// the budget unless the written pages of the array alone do (a file of more
// than some 128 GB read through).
//
// The next access is nearly always near the window (a line, a page, the
// screen painted), while a jump (Home, End, the thumb) needs one or two
// blocks wherever it lands and finds them by their number, not through the
// blocks kept; so distance from the window ranks the lists without any
// bookkeeping on the way. The window's own blocks are never dropped: the
// caller that mapped them, and the search that is scanning one, read them
// next. A block that holds no break is never dropped either: it holds no
// list, only its entry, and keeping it valid spares the next crossing of a
// stretch without line breaks the rescan.
//
// Open and Close cost the same for any size of file. The array of entries
// is zero-filled memory that is not written at Open (zero bytes are an
// empty entry), and the blocks that hold a list are numbered in
// scannedBlocks, within the budget too, so replacing the index frees
// exactly those lists and then the array, whose untouched pages were never
// resident.
//
// A file that grows keeps its index: the array of entries is made with room
// to grow into (address space only), so new blocks are new zero entries;
// past the room only the lists move to a larger array. The block that was
// the last, partial one is scanned on from where its scan stopped, while it
// is in the window (the window follows the end while the view does), and
// is dropped, to be scanned whole, otherwise. A shrink starts the index
// again: what is left of the file may have been written anew (a log cut
// short and written again), and nothing tells which bytes.
//
// Block numbers and the window's length are 32-bit values taken through the
// checked conversions: an offset, a window or a block count that does not fit
// ends the program through the fatal error box rather than wrapping.
#include "file/mapped_file.h"

#include <algorithm>
#include <new>

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "file/internal/block_number.h"
#include "file/internal/search_run.h"
#include "file/line_scan.h"
#include "platform/errors.h"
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

// The fixed share of IndexCost: the list's header and the heap's own
// bookkeeping of the allocation (16 bytes with glibc), and the block's place
// in scannedBlocks, rounded up.
constexpr std::size_t kListOverheadBytes = 32;

// Frees the breaks of every entry that holds a list and forgets them:
// afterwards every entry of the array is zero bytes again, apart from the
// valid flags of blocks without breaks, which the next array replaces.
void FreeScannedBreaks(MappedFile& file) {
  for (std::uint32_t b : file.scannedBlocks) {
    BlockIndex& entry = file.blockIndex[b];
    entry.breaks.Release();
    entry.valid = false;
  }
  std::vector<std::uint32_t>().swap(file.scannedBlocks);
  file.indexBytes = 0;
}

// How many blocks lie between b and the window: 0 inside it.
std::uint32_t DistanceFromWindow(const MappedFile& file, std::uint32_t b) {
  if (b < file.firstBlock) return file.firstBlock - b;
  if (b > file.lastBlock) return b - file.lastBlock;
  return 0;
}

// When the index costs more than the budget, drops the lists of the blocks
// farthest from the window, down to three quarters of the budget or to the
// window's own blocks (the pages of the array stay). Sorted by block number, the farthest is always at one
// end of scannedBlocks, so the lists kept are a run in the middle of it.
void KeepWithinBudget(MappedFile& file) {
  if (file.indexBytes <= file.indexBudget) return;
  const std::size_t goal = file.indexBudget - file.indexBudget / 4;
  std::vector<std::uint32_t>& blocks = file.scannedBlocks;
  std::sort(blocks.begin(), blocks.end());
  std::size_t low = 0, high = blocks.size();
  while (file.indexBytes > goal && low < high) {
    const std::uint32_t lowDistance = DistanceFromWindow(file, blocks[low]);
    const std::uint32_t highDistance = DistanceFromWindow(file, blocks[high - 1]);
    if (lowDistance == 0 && highDistance == 0) break;
    BlockIndex& entry = file.blockIndex[lowDistance >= highDistance ? blocks[low++] : blocks[--high]];
    file.indexBytes -= MappedFile::IndexCost(entry.breaks.size());
    entry.breaks.Release();
    entry.valid = false;
  }
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(high), blocks.end());
  blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(low));
}

// The window becomes blocks first to last; nothing is scanned. False, with
// the system's error as the last error and no view, when the system refuses
// to map them.
bool TryMapWindow(MappedFile& file, std::uint32_t first, std::uint32_t last) {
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
  if (!file.view) return false;

  file.loadedSize = NarrowToInt32(file.loadedEnd - file.loadedStart);
  // The blocks that left the window count against the budget now.
  KeepWithinBudget(file);
  return true;
}

// The same for a file that was mapped before: a refusal now, in the middle
// of reading, is a condition the program cannot continue from.
void MapWindow(MappedFile& file, std::uint32_t first, std::uint32_t last) {
  if (!TryMapWindow(file, first, last)) ReportFatalError("MapViewOfFile failed");
}

// The page of the array that holds entry b counts against the budget from
// its first write on: it stays resident until the next Open, whatever is
// dropped. The first entry of the page keeps the mark.
void ChargePage(MappedFile& file, std::uint32_t b) {
  static_assert(kIndexPageBytes % sizeof(BlockIndex) == 0, "entries fill the pages of the array");
  constexpr std::uint32_t kPerPage = kIndexPageBytes / sizeof(BlockIndex);
  BlockIndex& first = file.blockIndex[b / kPerPage * kPerPage];
  if (first.pageCharged) return;
  first.pageCharged = true;
  file.indexBytes += kIndexPageBytes;
}

// Scans block b, which is in the window and not valid, into its entry, and
// keeps the index within the budget.
void ScanBlock(MappedFile& file, std::uint32_t b) {
  const std::uint64_t count = file.BlockCount();
  std::size_t n = static_cast<std::size_t>(FileReadBlockSize);
  if (b == count - 1) n = static_cast<std::size_t>(file.fileSize - static_cast<FileOffset>((count - 1) << kBlockShift));
  const std::uint64_t inWindow = std::uint64_t{b} - file.firstBlock;
  FileOffset* scratch = ScanScratch();
  const std::size_t found = ScanLineBreaks(file.view + (inWindow << kBlockShift), n,
                                           file.loadedStart + static_cast<FileOffset>(inWindow << kBlockShift), scratch);
  BlockIndex& entry = file.blockIndex[b];
  entry.breaks = BreakList(scratch, found);
  entry.valid = true;
  file.lineCounts.Record(b, static_cast<std::uint32_t>(found));
  if (b == count - 1) file.lineCounts.RecordEnd(found != 0 && scratch[found - 1] == file.fileSize - 1);
  ChargePage(file, b);
  if (found != 0) {
    file.scannedBlocks.push_back(b);
    file.indexBytes += MappedFile::IndexCost(found);
  }
  KeepWithinBudget(file);
}

// Scans the bytes of block b from `from` (inside the block, past its
// breaks so far) to the block's end or the file's, and appends the breaks
// found to its entry: the block was the file's last, partial one before
// the file grew. b is in the window and its entry is valid.
void ScanBlockOn(MappedFile& file, std::uint32_t b, FileOffset from) {
  BlockIndex& entry = file.blockIndex[b];
  const FileOffset blockEnd = static_cast<FileOffset>((std::uint64_t{b} + 1) << kBlockShift);
  const FileOffset end = std::min(blockEnd, file.fileSize);
  FileOffset* scratch = ScanScratch();
  const std::size_t kept = entry.breaks.size();
  for (std::size_t i = 0; i < kept; ++i) scratch[i] = entry.breaks.Offset(i);
  const std::size_t found = ScanLineBreaks(file.PointerAt(from), static_cast<std::size_t>(end - from), from,
                                           scratch + kept);
  file.lineCounts.Record(b, static_cast<std::uint32_t>(kept + found));
  if (end == file.fileSize) {
    file.lineCounts.RecordEnd(kept + found != 0 && scratch[kept + found - 1] == file.fileSize - 1);
  }
  if (found == 0) return;
  file.indexBytes -= MappedFile::IndexCost(kept);
  if (kept == 0) file.scannedBlocks.push_back(b);
  entry.breaks = BreakList(scratch, kept + found);
  file.indexBytes += MappedFile::IndexCost(kept + found);
  KeepWithinBudget(file);
}

// An array of count empty entries with room to grow into: a log that
// grows while it is read gains entries without the array being moved. The
// room is address space only; its pages are never touched until used.
BlockIndexArray NewIndexArray(std::uint32_t count) {
  BlockIndexArray index;
  const std::size_t room = std::max<std::size_t>(count / 4, std::size_t{16384});
  index.reserve(std::size_t{count} + room);
  index.resize(count);
  return index;
}

// The index grows to count entries. Within the array's room the new
// entries are its untouched zero pages. Past it the lists move to a new,
// larger array (only the lists: the array's other entries are empty or
// valid without a list, and an entry left empty is scanned again when
// reached, which gives what it held), so the cost follows the lists, not
// the file.
void GrowIndex(MappedFile& file, std::uint32_t count) {
  if (count <= file.blockIndex.capacity()) {
    file.blockIndex.resize(count);
    return;
  }
  BlockIndexArray grown = NewIndexArray(count);
  file.indexBytes = 0;
  for (std::uint32_t b : file.scannedBlocks) {
    grown[b].valid = true;
    grown[b].breaks = std::move(file.blockIndex[b].breaks);
    file.indexBytes += MappedFile::IndexCost(grown[b].breaks.size());
  }
  file.blockIndex = std::move(grown);
  for (std::uint32_t b : file.scannedBlocks) ChargePage(file, b);
}

}  // namespace

BreakList::BreakList(const FileOffset* offsets, std::size_t count) {
  if (count == 0) return;
  data_ = static_cast<Header*>(::operator new(sizeof(Header) + count * sizeof(std::uint16_t)));
  data_->block = static_cast<std::uint32_t>(static_cast<std::uint64_t>(offsets[0]) >> kBlockShift);
  data_->count = static_cast<std::uint32_t>(count);
  auto* out = reinterpret_cast<std::uint16_t*>(data_ + 1);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(offsets[i]);
}

BreakList::BreakList(BreakList&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }

BreakList& BreakList::operator=(BreakList&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

std::size_t BreakList::HeapBytes() const { return data_ ? sizeof(Header) + data_->count * sizeof(std::uint16_t) : 0; }

void BreakList::Release() {
  ::operator delete(data_);
  data_ = nullptr;
}

std::size_t MappedFile::IndexCost(std::size_t count) {
  return count == 0 ? 0 : kListOverheadBytes + count * sizeof(std::uint16_t);
}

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

bool MappedFile::Open(const std::string& newPath, bool emptyToo) {
  // What an earlier Open still holds is released first: reopening never
  // leaves a view or a handle behind.
  Close();
  path = newPath;
  ++generation;

  fileHandle = CreateFileForMappingW(NarrowToWide(newPath).get(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fileHandle == INVALID_HANDLE_VALUE) return false;

  DWORD high = 0;
  DWORD low = GetFileSize(fileHandle, &high);
  fileSize = static_cast<FileOffset>((static_cast<std::uint64_t>(high) << 32) | low);
  // An Open that fails after the file was opened (an empty file, a refused
  // mapping) holds nothing afterwards, like one that could not open it.
  if (fileSize == 0) {
    if (!emptyToo) return ReleaseFailedOpen();
    FreeScannedBreaks(*this);
    blockIndex = NewIndexArray(0);
    lineCounts.Reset(0);
    view = nullptr;
    firstBlock = lastBlock = 0;
    loadedStart = loadedEnd = 0;
    loadedSize = 0;
    return true;
  }

  mappingHandle = CreateFileMappingW(fileHandle, nullptr, PAGE_READONLY, HighWord(fileSize),
                                     LowWord(fileSize), nullptr);
  if (!mappingHandle) return ReleaseFailedOpen();

  std::uint64_t count = ((static_cast<std::uint64_t>(fileSize) - 1) >> kBlockShift) + 1;
  auto blocks = static_cast<std::uint32_t>(NarrowToInt32Upper(static_cast<std::int64_t>(count)));

  // The entries of the old file that were scanned give back their breaks;
  // the others were never written. The new array is untouched zero pages.
  FreeScannedBreaks(*this);
  blockIndex = NewIndexArray(blocks);
  lineCounts.Reset(blocks);

  // A file that opens but that the system will not map (one of /sys, say)
  // fails here, as an Open, rather than as a fatal error at the first read.
  view = nullptr;
  if (!TryMapWindow(*this, 0, 0)) return ReleaseFailedOpen();
  ScanBlock(*this, 0);
  return true;
}

MappedFile::SizeChange MappedFile::Refresh() {
  if (!fileHandle || fileHandle == INVALID_HANDLE_VALUE) return SizeChange::kSame;
  SetLastError(ERROR_SUCCESS);
  DWORD high = 0;
  const DWORD low = GetFileSize(fileHandle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return SizeChange::kSame;
  const auto newSize = static_cast<FileOffset>((static_cast<std::uint64_t>(high) << 32) | low);
  if (newSize == fileSize) return SizeChange::kSame;

  HANDLE mapping = nullptr;
  if (newSize > 0) {
    mapping = CreateFileMappingW(fileHandle, nullptr, PAGE_READONLY, HighWord(newSize), LowWord(newSize), nullptr);
    if (!mapping) return SizeChange::kSame;
  }
  // Views stay valid after their mapping's handle is closed: the window is
  // replaced below, on the new mapping.
  if (mappingHandle && mappingHandle != INVALID_HANDLE_VALUE) CloseHandle(mappingHandle);
  mappingHandle = mapping;
  const std::uint64_t count = newSize == 0 ? 0 : ((static_cast<std::uint64_t>(newSize) - 1) >> kBlockShift) + 1;
  const auto blocks = static_cast<std::uint32_t>(NarrowToInt32Upper(static_cast<std::int64_t>(count)));

  if (newSize < fileSize || fileSize == 0) {
    // Read again from the start, as after Open.
    const SizeChange change = newSize < fileSize ? SizeChange::kShrunk : SizeChange::kGrown;
    if (view) UnmapViewOfFile(view);
    view = nullptr;
    FreeScannedBreaks(*this);
    fileSize = newSize;
    blockIndex = NewIndexArray(blocks);
    lineCounts.Reset(blocks);
    firstBlock = lastBlock = 0;
    loadedStart = loadedEnd = 0;
    loadedSize = 0;
    if (newSize > 0) MapBlocks(0, 0);
    return change;
  }

  const FileOffset oldSize = fileSize;
  const std::uint32_t oldLast = BlockCount() - 1;
  GrowIndex(*this, blocks);
  lineCounts.Grow(blocks);
  fileSize = newSize;
  const bool partial =
      (static_cast<std::uint64_t>(oldSize) & (static_cast<std::uint64_t>(FileReadBlockSize) - 1)) != 0;
  BlockIndex& tail = blockIndex[oldLast];
  // The old last block's count holds no more unless its scan goes on below;
  // otherwise whoever reads it next counts it again.
  if (partial && !(IsBlockMapped(oldLast) && tail.valid)) lineCounts.Forget(oldLast);
  if (IsBlockMapped(oldLast)) {
    // The window ended at the old end of the file: it is mapped again to
    // its blocks' new extent, and the old last block is scanned on from the
    // old end unless that scan was the whole of it. Its other blocks are
    // not scanned here: those that a search mapped ahead of itself, or
    // that lost their entries when the array moved, are scanned when they
    // are reached, as for any run a search maps.
    const bool scanOn = partial && tail.valid;
    MapWindow(*this, firstBlock, lastBlock);
    if (scanOn) ScanBlockOn(*this, oldLast, oldSize);
    return SizeChange::kGrown;
  }
  if (partial && tail.valid) {
    // Out of the window: scanned whole when it is next reached.
    if (!tail.breaks.empty()) {
      indexBytes -= IndexCost(tail.breaks.size());
      tail.breaks.Release();
      auto listed = std::find(scannedBlocks.begin(), scannedBlocks.end(), oldLast);
      if (listed != scannedBlocks.end()) scannedBlocks.erase(listed);
    }
    tail.valid = false;
  }
  // The window's blocks keep their entries unless the array moved; then
  // they are scanned again when reached.
  return SizeChange::kGrown;
}

bool MappedFile::ReleaseFailedOpen() {
  // The caller reads the reason from the last error: closing keeps it.
  const DWORD error = GetLastError();
  Close();
  fileHandle = INVALID_HANDLE_VALUE;
  SetLastError(error);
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
    // The window just crossed ends next to block, and its last block in the
    // direction of travel holds no break: a long stretch (search_run.h).
    const bool forward = travel == Travel::kForward;
    const bool crossing = forward ? (block > 0 && file.lastBlock == block - 1)
                                  : (file.firstBlock > 0 && file.firstBlock - 1 == block);
    std::uint32_t run = kSearchRunBlocks;
    if (crossing) {
      const BlockIndex& behind = index[forward ? block - 1 : block + 1];
      const std::uint32_t crossed = file.lastBlock - file.firstBlock + 1;
      if (behind.valid && behind.breaks.empty()) {
        run = std::max(kSearchRunBlocks, std::min(kLongestSearchRunBlocks, crossed * 2));
      }
    }
    std::uint32_t first = block, last = block;
    if (forward) {
      while (last - block + 1 < run && last + 1 < count && !index[last + 1].valid) ++last;
    } else {
      while (block - first + 1 < run && first > 0 && !index[first - 1].valid) --first;
    }
    MapWindow(file, first, last);
  }
  ScanBlock(file, block);
  return index[block];
}
