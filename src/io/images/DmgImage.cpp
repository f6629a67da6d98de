/*
 * Reads UDIF .dmg images. openDmgImage opens the file raw and refuses encrypted and segmented
 * images. It decodes the trailer, reads the block tables from the plist or the resource fork,
 * turns them into chunks, and checks them before wrapping the file in a DmgImage. DmgImage::readAt
 * walks a request piece by piece, never crossing a chunk boundary. Gaps and zero-type chunks read
 * as zeros, raw chunks come straight from the file, and compressed chunks are decoded whole and
 * kept in a small cache guarded by a mutex. Failures are reported through an atomic error number,
 * because the const reads must set it.
 */
#include "io/images/DmgImage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "codecs/AdcDecoder.h"
#include "codecs/Bzip2Decoder.h"
#include "codecs/LzfseDecoder.h"
#include "codecs/ZlibDecoder.h"
#include "io/images/RawImage.h"
#include "io/images/UdifStructures.h"

namespace quorvel {

namespace {

using udif::Chunk;

// Real images use chunks of a mebibyte or less; a bigger claim is damage,
// and would otherwise decide how much memory one read takes.
constexpr std::uint64_t kMaxDecodedChunk = 64ULL << 20;
// Leaves a stored chunk an eighth more room than its decoded bytes, for data that does not shrink
// when compressed.
constexpr std::uint64_t kMaxStoredChunk = kMaxDecodedChunk + kMaxDecodedChunk / 8;
constexpr std::uint64_t kMaxTableText = 64ULL << 20;
// Decoded chunks kept for the next read: enough for a few readers walking
// along, bounded in bytes whatever the chunks claim.
constexpr std::size_t kCachedChunks = 16;
// Bounds the cache in bytes as well as in entries.
constexpr std::uint64_t kMaxCachedBytes = 64ULL << 20;
// Keeps sectorCount times the sector size below 2^63, so size_ and every byte offset fit.
constexpr std::uint64_t kMaxSectors = (1ULL << 63) / udif::kSectorSize;

using ChunkDecoder = DecodeResult (*)(Bytes in, std::span<std::uint8_t> out);

// The compressed chunk types and how each decodes; any other type reads as
// an error.
struct DecoderRow {
  std::uint32_t type;
  ChunkDecoder decode;
};
// Chunk types absent from this table, and neither raw nor zero-reading, fail with EIO when read.
constexpr std::array<DecoderRow, 4> kDecoders = {{
    {udif::kAdc, decodeAdc},
    {udif::kZlib, decodeZlib},
    {udif::kBzip2, decodeBzip2},
    {udif::kLzfse, decodeLzfse},
}};

const DecoderRow* decoderRow(std::uint32_t type) {
  for (const DecoderRow& row : kDecoders)
    if (row.type == type) return &row;
  return nullptr;
}

// Chunks of these types never touch the file.
bool readsAsZeros(std::uint32_t type) { return type == udif::kZeroFill || type == udif::kIgnore; }

// One chunk's decoded bytes. Left uninitialised until the decoder fills
// them: a chunk is only kept when every byte was written.
struct DecodedChunk {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
using Decoded = std::shared_ptr<const DecodedChunk>;

// An ImageBackend over the decoded disk. chunks_ must already be sorted and free of overlaps, as
// checkChunks leaves them; the binary search in chunkAtOrAfter depends on that.
class DmgImage final : public ImageBackend {
 public:
  DmgImage(std::unique_ptr<ImageBackend> file, std::vector<Chunk> chunks, std::uint64_t sectorCount)
      : file_(std::move(file)), chunks_(std::move(chunks)), size_(sectorCount * udif::kSectorSize) {}

  std::uint64_t size() const override { return size_; }
  int errorNumber() const override { return errorNumber_.load(); }

  // Returns -1 only when the first piece fails. After at least one byte, a failure returns the
  // count so far. A read that starts at or past size_ returns 0. For example, 4096 bytes asked at
  // size_ - 1024 gives 1024.
  std::int64_t readAt(std::uint64_t offset, void* destination, std::size_t byteCount) const override {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < byteCount && offset + done < size_) {
      const std::uint64_t at = offset + done;
      const std::size_t left = static_cast<std::size_t>(std::min<std::uint64_t>(byteCount - done, size_ - at));
      const std::size_t got = readPiece(at, out + done, left);
      if (got == 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }

  void adviseSequential() const override { file_->adviseSequential(); }

  // Gaps between chunks count as holes, like zero-fill and ignore chunks. An offset inside a data
  // chunk is returned as it is; past the last data chunk, size_ is returned.
  std::uint64_t dataFrom(std::uint64_t offset) const override {
    if (offset >= size_) return offset;
    for (std::size_t index = chunkAtOrAfter(offset / udif::kSectorSize); index < chunks_.size(); ++index) {
      if (readsAsZeros(chunks_[index].type)) continue;
      return std::max(offset, chunks_[index].firstSector * udif::kSectorSize);
    }
    return size_;
  }

 private:
  // The first chunk that holds `sector` or lies after it.
  std::size_t chunkAtOrAfter(std::uint64_t sector) const {
    // upper_bound finds the first chunk starting after the sector, and the one before it holds the
    // sector if the sector is below its end. For example, with chunks at sectors 0–7 and 16–23:
    // sector 4 gives index 0, sector 10 gives index 1 (a gap before that chunk), and sector 30
    // gives 2, past every chunk.
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), sector,
                                        [](std::uint64_t s, const Chunk& c) { return s < c.firstSector; });
    if (after != chunks_.begin()) {
      const Chunk& before = *std::prev(after);
      if (sector < before.firstSector + before.sectorCount) return static_cast<std::size_t>(after - chunks_.begin()) - 1;
    }
    return static_cast<std::size_t>(after - chunks_.begin());
  }

  // Reads from `at` up to the end of its chunk (or of the gap it lies in):
  // the count read, 0 with the error number set on failure.
  std::size_t readPiece(std::uint64_t at, std::uint8_t* out, std::size_t want) const {
    const std::size_t index = chunkAtOrAfter(at / udif::kSectorSize);
    const bool inChunk = index < chunks_.size() && chunks_[index].firstSector * udif::kSectorSize <= at;
    if (!inChunk) {
      // Sectors no table names read as zeros, as unwritten sectors do.
      const std::uint64_t gapEnd = index < chunks_.size() ? chunks_[index].firstSector * udif::kSectorSize : size_;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(want, gapEnd - at));
      std::memset(out, 0, count);
      return count;
    }
    const Chunk& chunk = chunks_[index];
    const std::uint64_t start = chunk.firstSector * udif::kSectorSize;
    const std::uint64_t within = at - start;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(want, chunk.sectorCount * udif::kSectorSize - within));
    if (readsAsZeros(chunk.type)) {
      std::memset(out, 0, count);
      return count;
    }
    if (chunk.type == udif::kRaw) {
      // A short raw read is returned as it is, and readAt's loop asks again from where it stopped.
      const std::int64_t got = file_->readAt(chunk.fileOffset + within, out, count);
      if (got <= 0) {
        // A zero-byte read sets no error number of its own, so EIO stands in.
        errorNumber_ = got < 0 ? file_->errorNumber() : EIO;
        return 0;
      }
      return static_cast<std::size_t>(got);
    }
    // The shared pointer keeps the bytes alive even if another thread evicts the entry before the
    // copy.
    const Decoded decoded = decodedChunk(index);
    if (!decoded) return 0;
    std::memcpy(out, decoded->bytes.get() + within, count);
    return count;
  }

  Decoded decodedChunk(std::size_t index) const {
    {
      // The lock is held only for the lookup, and released while the stored bytes are read and
      // decoded.
      std::lock_guard lock(cacheMutex_);
      for (const auto& [cachedIndex, bytes] : cache_)
        if (cachedIndex == index) return bytes;
    }
    const Chunk& chunk = chunks_[index];
    const DecoderRow* row = decoderRow(chunk.type);
    if (!row || !row->decode) {
      errorNumber_ = EIO;  // a chunk type this build cannot decode
      return nullptr;
    }
    // checkChunks has capped fileLength for compressed chunks, so this allocation is bounded.
    const auto storedSize = static_cast<std::size_t>(chunk.fileLength);
    const auto stored = std::make_unique_for_overwrite<std::uint8_t[]>(storedSize);
    const std::int64_t got = file_->readAt(chunk.fileOffset, stored.get(), storedSize);
    if (got != static_cast<std::int64_t>(storedSize)) {
      errorNumber_ = got < 0 ? file_->errorNumber() : EIO;
      return nullptr;
    }
    auto decoded = std::make_shared<DecodedChunk>();
    decoded->size = static_cast<std::size_t>(chunk.sectorCount * udif::kSectorSize);
    decoded->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(decoded->size);
    const DecodeResult result = row->decode({stored.get(), storedSize}, {decoded->bytes.get(), decoded->size});
    // A stream longer than its chunk still gives the chunk's bytes.
    const bool whole = result.written == decoded->size &&
                       (result.status == DecodeStatus::Ok || result.status == DecodeStatus::OutputFull);
    if (!whole) {
      errorNumber_ = EIO;
      return nullptr;
    }
    Decoded shared = std::move(decoded);
    std::lock_guard lock(cacheMutex_);
    // New entries go to the front, and eviction takes from the back. At least one entry always
    // stays. For example, sixteen 4 MiB chunks fit exactly, and a seventeenth evicts the oldest.
    cache_.emplace_front(index, shared);
    cachedBytes_ += shared->size;
    while (cache_.size() > kCachedChunks || (cache_.size() > 1 && cachedBytes_ > kMaxCachedBytes)) {
      cachedBytes_ -= cache_.back().second->size;
      cache_.pop_back();
    }
    return shared;
  }

  std::unique_ptr<ImageBackend> file_;
  std::vector<Chunk> chunks_;  // sorted by first sector, none overlapping
  std::uint64_t size_;
  // These members are mutable because readAt and dataFrom are const yet record errors and fill the
  // cache.
  mutable std::atomic<int> errorNumber_{0};
  mutable std::mutex cacheMutex_;
  mutable std::deque<std::pair<std::size_t, Decoded>> cache_;  // the newest first
  mutable std::uint64_t cachedBytes_ = 0;
};

// Succeeds only when the whole length was read.
bool readExactly(const ImageBackend& file, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(length));
  return file.readAt(offset, out.data(), out.size()) == static_cast<std::int64_t>(out.size());
}

// Compares against the room left after offset, so offset + length is never computed and cannot
// wrap.
bool fitsInFile(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
  return offset <= fileSize && length <= fileSize - offset;
}

// Why the chunks cannot stand for the disk, or empty. Sorts them.
std::string checkChunks(std::vector<Chunk>& chunks, std::uint64_t sectorCount, std::uint64_t fileSize) {
  // Once the chunks are sorted, comparing each with its predecessor is enough to find any overlap.
  std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.firstSector < b.firstSector; });
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    // For example, a chunk at sectors 0–7 followed by one starting at 5 fails the next test as
    // "two chunks claim sector 5".
    if (c.firstSector > sectorCount || c.sectorCount > sectorCount - c.firstSector)
      return "a chunk of sectors " + std::to_string(c.firstSector) + " to " +
             std::to_string(c.firstSector + c.sectorCount - 1) + " lies past the disk's " + std::to_string(sectorCount) +
             " sectors";
    if (i > 0 && c.firstSector < chunks[i - 1].firstSector + chunks[i - 1].sectorCount)
      return "two chunks claim sector " + std::to_string(c.firstSector);
    if (readsAsZeros(c.type)) continue;
    if (c.type == udif::kRaw) {
      // Every byte readPiece takes from a raw chunk then lies inside the chunk's stored data.
      if (c.fileLength < c.sectorCount * udif::kSectorSize)
        return "a raw chunk at sector " + std::to_string(c.firstSector) + " holds fewer bytes than its sectors";
    } else if (c.sectorCount > kMaxDecodedChunk / udif::kSectorSize || c.fileLength > kMaxStoredChunk) {
      return "a compressed chunk at sector " + std::to_string(c.firstSector) + " claims more than " +
             std::to_string(kMaxDecodedChunk >> 20) + " MiB";
    }
    // Applies to raw and compressed chunks alike; zero-reading chunks skipped this test through
    // the continue above.
    if (!fitsInFile(c.fileOffset, c.fileLength, fileSize))
      return "the data of the chunk at sector " + std::to_string(c.firstSector) + " lies past the end of the file";
  }
  return {};
}

// Refusals use EINVAL unless the caller passes a read error.
ImageOpening refuse(const std::string& path, const std::string& reason, int errorNumber = EINVAL) {
  ImageOpening opening;
  opening.errorNumber = errorNumber;
  opening.error = "Cannot read the .dmg image " + path + ": " + reason + ".";
  return opening;
}

}  // namespace

ImageOpening openDmgImage(const std::string& path) {
  ImageOpening file = openRawImage(path);
  if (!file.backend) return file;
  const std::uint64_t fileSize = file.backend->size();
  std::array<std::uint8_t, udif::kTrailerSize> head{};
  std::array<std::uint8_t, udif::kTrailerSize> tail{};
  // The head may be short, but the tail is used only when it was read whole.
  const std::int64_t headCount = file.backend->readAt(0, head.data(), head.size());
  const bool haveTail = fileSize >= tail.size() &&
                        file.backend->readAt(fileSize - tail.size(), tail.data(), tail.size()) == std::int64_t{tail.size()};
  // Tested before the trailer so that an encrypted image gets its own message.
  if (udif::isEncryptedImage(Bytes(head).first(static_cast<std::size_t>(std::max<std::int64_t>(headCount, 0))),
                             haveTail ? Bytes(tail) : Bytes())) {
    ImageOpening opening;
    opening.errorNumber = EINVAL;
    opening.error = "This .dmg image is encrypted; " + path +
                    " cannot be read without its password. Make a decrypted copy on a Mac and open the copy.";
    return opening;
  }
  const std::optional<udif::Trailer> trailer = haveTail ? udif::decodeTrailer(tail) : std::nullopt;
  if (!trailer) return refuse(path, "its trailer is missing or damaged");
  if (trailer->sectorCount > kMaxSectors) return refuse(path, "its trailer claims an impossible disk size");
  // The parts' chunks point into one another; one part alone is not the disk.
  if (trailer->segmentCount > 1)
    return refuse(path, "it is part " + std::to_string(trailer->segmentNumber) + " of a segmented image of " +
                            std::to_string(trailer->segmentCount) + " parts, which cannot be read; join the parts into one image first");

  std::vector<std::vector<std::uint8_t>> tables;
  std::string error;
  // When the trailer names both, the plist is used and the resource fork is not read.
  if (trailer->plistLength > 0) {
    if (!fitsInFile(trailer->plistOffset, trailer->plistLength, fileSize))
      return refuse(path, "its block tables lie past the end of the file");
    // The size cap is tested before readExactly allocates.
    if (trailer->plistLength > kMaxTableText) return refuse(path, "its block tables claim more than 64 MiB");
    std::vector<std::uint8_t> text;
    if (!readExactly(*file.backend, trailer->plistOffset, trailer->plistLength, text))
      return refuse(path, std::string("its block tables cannot be read (") + std::strerror(file.backend->errorNumber()) + ")",
                    file.backend->errorNumber());
    if (!udif::blockTablesFromPlist(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), tables, error))
      return refuse(path, error);
  } else if (trailer->resourceForkLength > 0) {
    if (!fitsInFile(trailer->resourceForkOffset, trailer->resourceForkLength, fileSize))
      return refuse(path, "its block tables lie past the end of the file");
    if (trailer->resourceForkLength > kMaxTableText) return refuse(path, "its block tables claim more than 64 MiB");
    std::vector<std::uint8_t> fork;
    if (!readExactly(*file.backend, trailer->resourceForkOffset, trailer->resourceForkLength, fork))
      return refuse(path, std::string("its block tables cannot be read (") + std::strerror(file.backend->errorNumber()) + ")",
                    file.backend->errorNumber());
    if (!udif::blockTablesFromResourceFork(fork, tables, error)) return refuse(path, error);
  } else {
    return refuse(path, "it holds no block tables");
  }

  std::vector<Chunk> chunks;
  // The chunks from every table collect into one list; a single damaged table refuses the whole
  // image.
  for (const auto& table : tables)
    if (!udif::decodeBlockTable(table, trailer->dataForkOffset, chunks, error)) return refuse(path, error);
  // checkChunks also sorts the list, which DmgImage's lookups rely on.
  if (const std::string wrong = checkChunks(chunks, trailer->sectorCount, fileSize); !wrong.empty())
    return refuse(path, wrong);

  ImageOpening opening;
  // The file backend moves into DmgImage, which reads through it from then on.
  opening.backend = std::make_unique<DmgImage>(std::move(file.backend), std::move(chunks), trailer->sectorCount);
  return opening;
}

}  // namespace quorvel
