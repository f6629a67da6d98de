/*
 * Builds a fork's extent list and reads the fork through it. The overflow records sit in two maps
 * keyed by (file ID, start block), one per fork kind. forkExtents takes the fork's own extents,
 * then looks up the overflow record that starts at the number of blocks gathered so far, cutting
 * every list at the fork's total. ForkReader maps a file offset to a volume offset by adding up
 * extent lengths in order, zero-fills what it cannot read, and streams pieces to a sink.
 */
#include "fs/hfsplus/HfsFork.h"

#include <algorithm>

#include "io/Arithmetic.h"

namespace quorvel::hfsfmt {

void ExtentsOverflow::add(const ExtentsRecord& record) {
  // Records of any other fork type are dropped; emplace leaves an existing key alone, so the first
  // record added for a key stays.
  if (record.forkType != kDataFork && record.forkType != kResourceFork) return;
  (record.forkType == kDataFork ? data_ : resource_)
      .emplace(std::make_pair(record.fileId, record.startBlock), record.extents);
}

const ExtentRecord* ExtentsOverflow::find(std::uint32_t fileId, std::uint32_t startBlock, bool resourceFork) const {
  const auto& records = resourceFork ? resource_ : data_;
  const auto it = records.find({fileId, startBlock});
  return it == records.end() ? nullptr : &it->second;
}

namespace {

// Appends the extents of one record up to the fork's total: the blocks added.
std::uint64_t appendExtents(const ExtentRecord& record, std::uint64_t have, std::uint64_t total,
                            std::vector<Extent>& out) {
  std::uint64_t added = 0;
  for (const Extent& e : record) {
    // A zero-length extent ends the record: the slots after it are unused.
    if (e.blockCount == 0) break;
    if (have + added >= total) break;
    // Example: total 10, have 6 and an extent of 8 blocks, so 4 blocks are taken.
    const std::uint64_t count = std::min<std::uint64_t>(e.blockCount, total - have - added);
    added += count;
    // Blocks past the volume's end stay in the list, so that later blocks
    // keep their file offsets; the volume's view never reads them.
    out.push_back({e.startBlock, static_cast<std::uint32_t>(count)});
  }
  return added;
}

}  // namespace

std::vector<Extent> forkExtents(std::uint32_t fileId, const ForkData& fork, const ExtentsOverflow* overflow,
                                bool resourceFork) {
  std::vector<Extent> out;
  const std::uint64_t total = fork.totalBlocks;
  std::uint64_t have = appendExtents(fork.extents, 0, total, out);
  // Each overflow record begins where the blocks so far end.
  while (overflow && have < total) {
    // The key is the count of blocks so far: if the eight extents inside the fork cover 120
    // blocks, the record that starts at block 120 is looked up.
    const ExtentRecord* next = overflow->find(fileId, static_cast<std::uint32_t>(have), resourceFork);
    if (!next) break;
    const std::uint64_t added = appendExtents(*next, have, total, out);
    // A record that adds nothing ends the lookup; otherwise the same key would be found again
    // forever.
    if (added == 0) break;
    have += added;
  }
  return out;
}

ForkReader::ForkReader(const VolumeView& view, std::uint64_t blockSize, std::vector<Extent> extents)
    : view_(view), blockSize_(blockSize), extents_(std::move(extents)) {
  for (const Extent& e : extents_) allocated_ += saturatingProduct(e.blockCount, blockSize_);
}

bool ForkReader::holds(std::uint64_t volumeOffset, std::uint64_t count) const {
  for (const Extent& e : extents_) {
    const std::uint64_t start = saturatingProduct(e.startBlock, blockSize_);
    const std::uint64_t length = saturatingProduct(e.blockCount, blockSize_);
    // The offset is checked to be at or past the start before any subtraction, so no difference
    // wraps; `count` must fit in what is left of this extent.
    if (volumeOffset >= start && volumeOffset - start <= length && count <= length - (volumeOffset - start)) return true;
  }
  return false;
}

bool ForkReader::read(std::uint64_t offset, std::span<std::uint8_t> out, ReadAhead* ahead) const {
  // Filled first, so that gaps and failed reads stay zero.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  bool whole = true;
  std::uint64_t extentStart = 0;  // file offset of the current extent
  std::size_t done = 0;
  for (const Extent& e : extents_) {
    if (done == out.size()) break;
    const std::uint64_t length = saturatingProduct(e.blockCount, blockSize_);
    const std::uint64_t at = offset + done;
    // Example: extents of 4 and 6 blocks of 4096 bytes; file offset 20000 falls in the second,
    // which starts at 16384, 3616 bytes in.
    if (at >= extentStart && at - extentStart < length) {
      const std::uint64_t within = at - extentStart;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - within, out.size() - done));
      const std::uint64_t volumeOffset = saturatingProduct(e.startBlock, blockSize_) + within;
      const std::span<std::uint8_t> part = out.subspan(done, n);
      if (!(ahead ? ahead->read(volumeOffset, part) : view_.read(volumeOffset, part))) whole = false;
      done += n;
    }
    extentStart += length;
  }
  // A request that runs past the last extent leaves `done` short, so the result is false.
  return whole && done == out.size();
}

bool ForkReader::stream(std::uint64_t length, ContentSink& sink, std::size_t piece) const {
  std::vector<std::uint8_t> buffer;
  std::uint64_t left = length;
  bool whole = true;
  for (const Extent& e : extents_) {
    std::uint64_t volumeOffset = saturatingProduct(e.startBlock, blockSize_);
    // Each extent gives no more than the bytes still wanted, so `left` cannot go below zero.
    std::uint64_t extentLeft = std::min(left, saturatingProduct(e.blockCount, blockSize_));
    while (extentLeft > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(extentLeft, piece));
      buffer.resize(n);
      if (!view_.read(volumeOffset, buffer)) whole = false;
      // A sink that refuses stops the stream at once; a failed volume read still goes on, but
      // makes the result false.
      if (!sink.write(Bytes(buffer.data(), n))) return false;
      volumeOffset += n;
      extentLeft -= n;
      left -= n;
    }
    if (left == 0) break;
  }
  // Also false when the extents end before `length` bytes were sent.
  return whole && left == 0;
}

}  // namespace quorvel::hfsfmt
