/*
 * Formats bytes as hex-dump text: hexDump walks the buffer sixteen bytes at a time and hands each
 * slice to hexDumpLine, which writes the offset, the hex pairs and the printable characters. Runs
 * of repeated full lines are folded into a single star.
 */
#include "logic/HexDump.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace wizard {

std::string hexDumpLine(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char start[24];
  // At least eight hex digits. A larger offset widens the field, and the 24-byte buffer still
  // holds the widest one plus the two spaces.
  std::snprintf(start, sizeof start, "%08llx  ", static_cast<unsigned long long>(offset));
  std::string line = start;
  std::string characters;
  for (std::size_t i = 0; i < kHexDumpLineBytes; ++i) {
    if (i < bytes.size()) {
      const std::uint8_t byte = bytes[i];
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0x0F];
      line += ' ';
      characters += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    } else {
      line += "   ";
    }
    // The extra space after the eighth byte splits the hex into two groups of eight.
    if (i == 7) line += ' ';
  }
  line += " |" + characters + "|";
  return line;
}

std::string hexDump(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::string dump;
  bool repeating = false;
  for (std::size_t at = 0; at < bytes.size(); at += kHexDumpLineBytes) {
    const std::span<const std::uint8_t> line = bytes.subspan(at, std::min(kHexDumpLineBytes, bytes.size() - at));
    // Only a full line is compared with the sixteen bytes before it, so the first line and a short
    // last line always print. For example, 48 zero bytes give the line at 0, then one "*" covering
    // the lines at 16 and 32.
    const bool sameAsBefore = at >= kHexDumpLineBytes && line.size() == kHexDumpLineBytes &&
                              std::equal(line.begin(), line.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at - kHexDumpLineBytes));
    if (sameAsBefore) {
      if (!repeating) dump += "*\n";
      repeating = true;
      continue;
    }
    // Reset so that a later run of repeats gets its own star.
    repeating = false;
    dump += hexDumpLine(offset + at, line);
    dump += '\n';
  }
  return dump;
}

}  // namespace wizard
