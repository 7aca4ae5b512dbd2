// Realistic log documents for the view benchmarks.
//
// A multi-GB document must be made in seconds, so one 64 MB chunk of
// generated log lines (timestamps, levels, components, messages of varying
// length, about 100 bytes a line) is written again and again up to the size
// asked for; the document ends with a line break. The lines are produced from
// a fixed seed, so every run measures the same text.
#pragma once

#include <cstdint>
#include <string>

namespace view_bench {

// One chunk of log lines of about `bytes` bytes, ending with a line break;
// with mixedScripts the messages are UTF-8 text of several scripts (accented
// Latin, Greek, Cyrillic, CJK, kana, emoji, a combining mark).
std::string MakeLogChunk(std::size_t bytes, std::uint32_t seed, bool mixedScripts = false);

// Writes a log document of `size` bytes (cut after the last line break that
// fits, so the size may be a little less) to path. False on a write error.
bool WriteLogFile(const std::string& path, std::uint64_t size, bool mixedScripts = false);

// Writes one log line, then `size` bytes of log text with spaces but without
// any line break. False on a write error.
bool WriteUnbrokenFile(const std::string& path, std::uint64_t size, bool mixedScripts = false);

// Writes `size` bytes of log text with spaces but without any line break,
// the document's first text line, then a line break and log lines of
// about tailBytes bytes. False on a write error.
bool WriteLongFirstLineFile(const std::string& path, std::uint64_t size, std::size_t tailBytes);

// The environment of an in-process benchmark run, so that nothing of the
// user's settings is seen: a new folder named after `name` (under
// $NIMBREL_BENCH_DIR, or the temporary folder) with a private runtime folder
// and the registry, the headless display and the tests' font configuration.
// Returns the folder, which the caller removes at the end.
std::string PrepareBenchEnvironment(const std::string& name);

}  // namespace view_bench
