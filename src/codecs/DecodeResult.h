#pragma once
#include <cstddef>

namespace quorvel {

// How a decoder ended: Truncated when the input stopped before its stream
// did, OutputFull when the stream holds more than the output takes.
enum class DecodeStatus { Ok, Truncated, Corrupt, OutputFull };

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Ok;
  std::size_t written = 0;
};

}  // namespace quorvel
