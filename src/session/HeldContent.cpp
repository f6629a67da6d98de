/*
 * Keeps a file's content as one byte buffer plus a list of alternating runs, where a byte run's
 * length says how far to advance in the buffer and a zero run holds only a count. The runs are
 * replayed in order or, when they are a single byte run, given out directly.
 */
#include "session/HeldContent.h"

namespace quorvel {

bool HeldContent::write(Bytes data) {
  // Only held bytes count toward the limit, and the subtraction cannot wrap because bytes_ never
  // grows past limit_. Once overflowed, every later call fails.
  if (overflowed_ || data.size() > limit_ - bytes_.size()) {
    overflowed_ = true;
    return false;
  }
  if (data.empty()) return true;
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // Next to each other, writes of the same kind merge into one run.
  if (!runs_.empty() && !runs_.back().zeros)
    runs_.back().length += data.size();
  else
    runs_.push_back({false, data.size()});
  return true;
}

bool HeldContent::zeros(std::uint64_t count) {
  if (overflowed_) return false;
  if (count == 0) return true;
  if (!runs_.empty() && runs_.back().zeros)
    runs_.back().length += count;
  else
    runs_.push_back({true, count});
  return true;
}

std::optional<Bytes> HeldContent::contiguous() const {
  if (runs_.empty()) return Bytes();
  if (runs_.size() == 1 && !runs_.front().zeros) return Bytes(bytes_.data(), bytes_.size());
  return std::nullopt;
}

bool HeldContent::replay(ContentSink& sink) const {
  std::size_t offset = 0;
  for (const Run& run : runs_) {
    if (run.zeros) {
      if (!sink.zeros(run.length)) return false;
      continue;
    }
    const auto length = static_cast<std::size_t>(run.length);
    if (!sink.write(Bytes(bytes_.data() + offset, length))) return false;
    offset += length;
  }
  return true;
}

}  // namespace quorvel
