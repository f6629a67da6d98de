#pragma once
// A vector of small records in chunks of about 64 KiB: growing never copies
// what is there, so a table of a million entries never holds its old and
// new storage at once (a std::vector doubles, and for a moment holds both),
// and the memory in use stays within a chunk of what the records need.
// Ids index it as they would a vector.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#include "io/Prefault.h"

namespace quorvel {

template <typename T>
class ChunkedVector {
 public:
  // A power of two, so that an index splits with a shift and a mask.
  static constexpr std::size_t kPerChunk = std::bit_floor(std::size_t{64 * 1024} / sizeof(T));

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return chunks_[i / kPerChunk][i % kPerChunk]; }
  const T& operator[](std::size_t i) const { return chunks_[i / kPerChunk][i % kPerChunk]; }
  T& back() { return (*this)[size_ - 1]; }

  // Room in the chunk list for `count` records; the chunks come as they fill.
  void reserve(std::size_t count) { chunks_.reserve((count + kPerChunk - 1) / kPerChunk); }

  T& emplace_back() {
    if (size_ % kPerChunk == 0 && size_ / kPerChunk == chunks_.size()) {
      chunks_.emplace_back();
      chunks_.back().reserve(kPerChunk);
      // A chunk begun is filled, but for the last one.
      prefaultForWriting(chunks_.back().data(), kPerChunk * sizeof(T));
    }
    std::vector<T>& chunk = chunks_[size_ / kPerChunk];
    ++size_;
    return chunk.emplace_back();
  }
  void push_back(const T& value) { emplace_back() = value; }

  // Grows with default records, or drops those from `count` on.
  void resize(std::size_t count) {
    while (size_ > count) {
      std::vector<T>& last = chunks_[(size_ - 1) / kPerChunk];
      const std::size_t keep = std::max(count, size_ - last.size()) - (size_ - last.size());
      size_ -= last.size() - keep;
      last.resize(keep);
      if (keep == 0) chunks_.pop_back();
    }
    while (size_ < count) emplace_back();
  }

  // Drops every record and gives the memory back.
  void clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace quorvel
