// The open document's text encoding: which one it is read in, how that was
// decided, and the user's choice for the file.
//
// A document is read either as UTF-8 or as Western text (one byte, one
// character: byte b is U+00b, ISO 8859-1, as the viewer has always read
// every document). Which one is decided when the document opens, at a
// cost that does not depend on its size: a UTF-8 byte-order mark says UTF-8;
// otherwise three blocks of the file (the first, one in the middle and the
// last) are sampled, and UTF-8 it is when all three are well-formed UTF-8
// (plain ASCII included), Western otherwise. A UTF-16 or UTF-32 byte-order
// mark is recognised and told to the user; such a file is shown byte by byte
// (as Western text). The user may choose UTF-8 or Western for a file instead
// (or go back to the automatic choice); the choice is remembered for that
// file's path in the registry, beside the program's settings, and applied
// whenever the file is opened again.
#pragma once

#include <cstdint>
#include <string>

#include "file/mapped_file.h"

enum class TextEncoding { kWestern, kUtf8 };

// What the user chose for a file; kAuto lets detection decide.
enum class EncodingChoice : std::uint32_t { kAuto = 0, kUtf8 = 1, kWestern = 2 };

// The byte-order mark a file starts with.
enum class ByteOrderMark { kNone, kUtf8, kUtf16LittleEndian, kUtf16BigEndian, kUtf32LittleEndian, kUtf32BigEndian };

struct Detection {
  TextEncoding encoding = TextEncoding::kWestern;
  ByteOrderMark mark = ByteOrderMark::kNone;
};

// Bytes of each sampled block, and the most blocks a detection reads.
constexpr FileOffset kEncodingSampleBytes = FileReadBlockSize;
constexpr int kEncodingSamples = 3;

// The byte-order mark at the start of bytes[0, size).
ByteOrderMark MarkOf(const std::uint8_t* bytes, std::size_t size);

// Detects the encoding of an open file through views of its own on the
// file's mapping (the file's window and its line-break index stay as they
// are): at most kEncodingSamples blocks are read.
Detection DetectEncoding(const MappedFile& file);

// Names as the menu, the dump and the messages use them.
const char* EncodingName(TextEncoding encoding);     // "UTF-8", "Western"
const char* MarkName(ByteOrderMark mark);            // "UTF-16LE" ...; "" for none

// The document's encoding: owned by the main window, one per open document.
class DocumentEncoding {
 public:
  // Detects the encoding of the document just opened from path and applies
  // the choice remembered for that path. Publishes the dump field.
  void Open(const MappedFile& file);
  // No document: Western, nothing chosen.
  void Close();

  TextEncoding Current() const { return current_; }
  bool IsUtf8() const { return current_ == TextEncoding::kUtf8; }
  EncodingChoice Choice() const { return choice_; }
  const Detection& Detected() const { return detected_; }

  // The user's choice for the open document, remembered for its path (kAuto
  // forgets it). True when the current encoding changed.
  bool Choose(EncodingChoice choice);

  // The text telling the user that the document's byte-order mark is one of
  // an encoding shown byte by byte; empty for any other document.
  std::string MarkNotice() const;

  // The remembered choice for a path (kAuto when none), and remembering one.
  static EncodingChoice RememberedChoice(const std::string& path);
  static void Remember(const std::string& path, EncodingChoice choice);

 private:
  void Apply();
  void Publish() const;

  std::string path_;                                 // the document's path, as opened
  Detection detected_;                               // what detection found
  EncodingChoice choice_ = EncodingChoice::kAuto;    // the user's choice for the path
  TextEncoding current_ = TextEncoding::kWestern;    // what the document is read as
};
