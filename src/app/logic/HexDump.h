#pragma once
// Bytes as a hex dump: per line the offset, sixteen bytes in hex (two groups
// of eight) and the printable ones as characters, as the preview shows what
// is neither a picture nor text.
#include <cstdint>
#include <span>
#include <string>

namespace wizard {

inline constexpr std::size_t kHexDumpLineBytes = 16;

// One line for at most sixteen bytes at `offset`:
// "00000010  48 65 6c 6c 6f 0a 00 ff  10 20 41 42 43 44 45 46  |Hello.... ABCDEF|".
// A shorter last line keeps the character column where the others have it.
std::string hexDumpLine(std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Every line of `bytes`, the first at `offset`, each ended by '\n'. A run
// of whole lines equal to the one before shows as one line "*" (a run of
// zeros costs one line).
std::string hexDump(std::span<const std::uint8_t> bytes, std::uint64_t offset = 0);

}  // namespace wizard
