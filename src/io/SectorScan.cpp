#include "io/SectorScan.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quorvel {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// A chunk buffer of whole 2 MiB pages that the kernel may back with huge
// pages: the first read into a fresh buffer then takes a few page faults
// instead of one per 4 KiB, and each fault costs microseconds (many more in
// a virtual machine: 13 us apiece here, 2,560 of them for a 10 MiB chunk).
std::uint8_t* allocateChunk(std::size_t bytes) {
  const bool huge = bytes >= kHugePage;
  const std::size_t whole = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : std::max<std::size_t>(bytes, 1);
  void* chunk = huge ? std::aligned_alloc(kHugePage, whole) : std::malloc(whole);
  if (!chunk) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(chunk, whole, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
  return static_cast<std::uint8_t*>(chunk);
}
std::size_t wholeSteps(std::size_t chunkBytes, std::size_t stepBytes) {
  return std::max(stepBytes, chunkBytes / stepBytes * stepBytes);
}
}  // namespace

std::uint64_t chunksCovering(std::uint64_t bytes, std::size_t chunkBytes, std::size_t stepBytes) {
  const std::size_t chunk = wholeSteps(chunkBytes, std::max<std::size_t>(1, stepBytes));
  return bytes / chunk + (bytes % chunk != 0 ? 1 : 0);
}

SectorScan::SectorScan(const VolumeView& view, JobContext& job, SectorScanOptions options)
    : view_(view),
      job_(job),
      from_(options.from),
      to_(std::min(options.to, view.size())),
      stepBytes_(std::max<std::size_t>(1, options.stepBytes)),
      skipHoles_(options.skipHoles) {
  // Whole steps per chunk, so a step never straddles two reads.
  chunkBytes_ = wholeSteps(options.chunkBytes, stepBytes_);
  chunk_.reset(allocateChunk(static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, to_ > from_ ? to_ - from_ : 0))));
}

void SectorScan::FreeChunk::operator()(std::uint8_t* bytes) const { std::free(bytes); }

std::uint64_t SectorScan::chunkCount() const {
  return to_ > from_ ? chunksCovering(to_ - from_, chunkBytes_, stepBytes_) : 0;
}

std::uint64_t SectorScan::chunksBefore(std::uint64_t offset) const {
  if (offset <= from_) return 0;
  return std::min(chunksCovering(std::min(offset, to_) - from_, chunkBytes_, stepBytes_), chunkCount());
}

std::uint64_t SectorScan::pastHole(std::uint64_t at) const {
  if (!skipHoles_ || at >= to_) return at;
  const std::uint64_t data = std::min(view_.dataFrom(at), to_);
  // Short holes are read like data: a jump must save more than it costs.
  if (data <= at || data - at < 2 * static_cast<std::uint64_t>(chunkBytes_)) return at;
  const std::uint64_t resume = data - chunkBytes_;
  return at + (resume - at) / stepBytes_ * stepBytes_;
}

std::int64_t SectorScan::readChunk(std::uint64_t at, std::size_t wanted) {
  std::size_t have = 0;
  // A short read is not the end until the source says so.
  while (have < wanted) {
    const std::int64_t got =
        view_.readUpTo(at + have, std::span<std::uint8_t>(chunk_.get() + have, wanted - have));
    if (got < 0) return have > 0 ? static_cast<std::int64_t>(have) : -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(have);
}

}  // namespace quorvel
