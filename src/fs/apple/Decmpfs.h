#pragma once
// Files the system stored compressed: the "com.apple.decmpfs" attribute's
// header names the code and the size, and the bytes live in the attribute
// after it or in the resource fork as a table of 64 KiB chunks. Reading
// holds one chunk in and one chunk out, whatever the header claims.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "fs/FileSystemParser.h"
#include "io/Endian.h"

namespace quorvel {

// Where the bytes are and how they are coded.
enum class DecmpfsType : std::uint32_t {
  ZlibInAttribute = 3,
  ZlibInResourceFork = 4,
  LzvnInAttribute = 7,
  LzvnInResourceFork = 8,
  StoredInAttribute = 9,
  StoredInResourceFork = 10,
  LzfseInAttribute = 11,
  LzfseInResourceFork = 12,
};

struct DecmpfsHeader {
  std::uint32_t type = 0;  // a DecmpfsType, or a code this reader does not know
  std::uint64_t size = 0;  // of the file as its user sees it
};

// The header of the attribute; nothing when it is too short or lacks the
// "fpmc" magic.
std::optional<DecmpfsHeader> readDecmpfsHeader(Bytes attribute);

// The file's resource fork: its length, and a reader that fills the span
// from the offset (false when the bytes cannot be read).
struct ResourceForkReader {
  std::uint64_t length = 0;
  std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)> read;
};

enum class DecmpfsStatus {
  Ok,
  NotCompressed,    // no decmpfs header
  UnknownType,      // a compression type this reader does not know
  InlineTooLarge,   // an attribute claiming more than one chunk's worth
  BadChunkTable,    // the fork's table does not fit, overlaps, points backwards or past the fork
  ForkUnreadable,   // the resource fork could not be read
  ChunkCorrupt,     // a chunk's code is damaged or cut short
  ChunkSizeWrong,   // a chunk decodes to more or fewer bytes than the file's size gives it
  SinkRefused,      // the sink stopped taking bytes
};

struct DecmpfsResult {
  DecmpfsStatus status = DecmpfsStatus::Ok;
  std::uint64_t written = 0;  // bytes handed to the sink
};

// Writes the file's bytes to the sink in order, at most one chunk a write.
DecmpfsResult readDecmpfsContent(Bytes attribute, const ResourceForkReader& fork, ContentSink& sink);

// A short text for a message about the file.
std::string_view describe(DecmpfsStatus status);

}  // namespace quorvel
