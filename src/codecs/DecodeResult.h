#pragma once
// What a decoder reports: how it stopped and how many bytes it wrote.

#include <cstddef>

namespace quorvel {

enum class DecodeStatus {
  Ok,          // the stream ended where its format says it ends
  Truncated,   // the input ran out before the stream ended
  Corrupt,     // a field no encoder writes (bad opcode, reference before the output, lying length)
  OutputFull,  // the stream would have written past the output buffer
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Ok;
  std::size_t written = 0;
};

}  // namespace quorvel
