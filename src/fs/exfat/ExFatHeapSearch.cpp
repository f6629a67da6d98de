/*
 * Scans a volume one 512-byte sector at a time for exFAT structures and turns what it finds into
 * ranked guesses at the cluster heap's offset and cluster size. gatherHeapClues runs first and
 * collects capped lists: sectors that open with eight 0xFF bytes, sectors that look like the start
 * of an up-case table, and sectors holding a root directory's bitmap and up-case entries.
 * heapCandidates then anchors a heap offset on each up-case table whose checksum a root names, at
 * each of the 17 cluster sizes, and weighs each guess with HeapWeigher. weighHeap scores one given
 * offset and shift against the same clues.
 */
#include "fs/exfat/ExFatHeapSearch.h"

#include <algorithm>
#include <bit>
#include <map>
#include <tuple>

#include "fs/exfat/ExFatLayout.h"
#include "io/Arithmetic.h"
#include "io/SectorScan.h"

namespace quorvel::exfatfmt {

namespace {
// Chunk size handed to SectorScan; the step of one sector means each 512-byte offset is examined.
constexpr std::size_t kChunkBytes = 10 * 1024 * 1024;
constexpr std::size_t kSectorBytes = 512;
// Progress runs from 0 to this value, so it counts thousandths of the volume.
constexpr std::int64_t kProgressEnd = 1000;
// Shifts 0 to 16 applied to 512 bytes give the 17 cluster sizes tried.
constexpr unsigned kLargestShift = 16;  // 32 MiB clusters, the format's limit
// A volume holds one root and one up-case table, a reformatted one a few
// more; a hostile one must not make the lists grow without end.
constexpr std::size_t kMostClues = 16;
// Cap on the sectors kept that open with 0xFF bytes.
constexpr std::size_t kMostOnes = 64;
constexpr std::uint64_t kLongestUpCase = 128 * 1024;         // 65,536 units, uncompressed
constexpr std::uint64_t kLongestBitmap = 512ull * 1024 * 1024;  // 2^32 clusters
// The bits a bitmap is tested on for each structure: its first clusters.
constexpr std::uint64_t kClustersTested = 64;
constexpr std::uint8_t kUpCaseEntry = 0x82;

// True when bytes [from, to) are all zero; an empty range counts as zero. Callers pass ranges
// inside a 32-byte slot.
bool zeros(Bytes b, std::size_t from, std::size_t to) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t v) { return v == 0; });
}

// A sector shorter than eight bytes never matches.
bool opensWithOnes(Bytes sector) {
  return sector.size() >= 8 && std::all_of(sector.begin(), sector.begin() + 8, [](std::uint8_t v) { return v == 0xFF; });
}

// Ceiling division: 5000 bytes at 4096 per cluster gives 2 clusters, and 0 bytes gives 0.
std::uint64_t clustersOf(std::uint64_t bytes, std::uint64_t clusterSize) { return (bytes + clusterSize - 1) / clusterSize; }

// The exFAT formatters' default cluster size for a volume of this size: the
// FAT length guessed from it when nothing else tells the cluster size.
std::uint64_t usualClusterSize(std::uint64_t volumeBytes) {
  // For example, a 1 GiB volume falls in the second band and gets 32768.
  if (volumeBytes <= 256ull * 1024 * 1024) return 4096;
  if (volumeBytes <= 32ull * 1024 * 1024 * 1024) return 32768;
  return 131072;
}

// A half-open byte range [begin, end).
struct Region {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The evidence for one heap offset and cluster size, from one root's entries.
class HeapWeigher {
 public:
  // Holds references, so the volume and the clues must outlive the weigher.
  HeapWeigher(const VolumeView& volume, const HeapClues& clues) : volume_(volume), clues_(clues) {}

  // Returns a mask of up to three bits: kUpCaseFits, kRootFits and kBitmapFits. Each bit is tested
  // on its own, and the bitmap test uses the root cluster only when the root fits.
  unsigned weigh(const RootEntries& root, std::uint64_t heap, std::uint64_t clusterSize) {
    unsigned evidence = 0;
    // Maps a cluster number to heap + (cluster - 2) * clusterSize, or nothing past the volume's
    // end. With heap 0x100000, cluster 5 and 4096-byte clusters, the result is 0x103000.
    const auto at = [&](std::uint32_t cluster) -> std::optional<std::uint64_t> {
      const std::uint64_t into = saturatingProduct(std::uint64_t{cluster} - 2, clusterSize);
      // Testing heap against size - into also keeps heap + into from overflowing.
      if (into >= volume_.size() || heap > volume_.size() - into) return std::nullopt;
      return heap + into;
    };
    const std::optional<std::uint64_t> upCase = at(root.upCaseCluster);
    // binary_search needs upCaseTables in ascending order. The table must begin exactly where the
    // root's cluster lands and checksum to the stored value.
    if (upCase && std::binary_search(clues_.upCaseTables.begin(), clues_.upCaseTables.end(), *upCase) &&
        checksumAt(*upCase, root.upCaseBytes) == root.upCaseChecksum)
      evidence |= kUpCaseFits;

    const std::uint64_t bitmapClusters = clustersOf(root.bitmapBytes, clusterSize);
    const std::uint64_t upCaseClusters = clustersOf(root.upCaseBytes, clusterSize);
    // True when the half-open cluster ranges [first, first+count) and [otherFirst,
    // otherFirst+otherCount) intersect.
    const auto overlaps = [](std::uint64_t first, std::uint64_t count, std::uint64_t otherFirst, std::uint64_t otherCount) {
      return first < otherFirst + otherCount && otherFirst < first + count;
    };
    std::optional<std::uint64_t> rootCluster;
    // The root sector must sit on a cluster boundary at or after the heap. With heap 0x100000,
    // 4096-byte clusters and root at 0x104000, r is 4 + 2 = 6, and no two of root, bitmap and
    // up-case may share clusters.
    if (root.sector >= heap && (root.sector - heap) % clusterSize == 0) {
      const std::uint64_t r = (root.sector - heap) / clusterSize + 2;
      if (!overlaps(r, 1, root.bitmapCluster, bitmapClusters) && !overlaps(r, 1, root.upCaseCluster, upCaseClusters) &&
          !overlaps(root.bitmapCluster, bitmapClusters, root.upCaseCluster, upCaseClusters)) {
        evidence |= kRootFits;
        rootCluster = r;
      }
    }

    const std::optional<std::uint64_t> bitmap = at(root.bitmapCluster);
    // The whole bitmap must lie inside the volume.
    if (bitmap && root.bitmapBytes <= volume_.size() - *bitmap) {
      bool covered = true;
      // Checks at most the first 64 clusters of a structure and stops at the first clear bit,
      // which leaves covered false for the calls after it.
      const auto inUse = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t c = first; covered && c < first + std::min(count, kClustersTested); ++c)
          covered = bitSet(*bitmap, root.bitmapBytes, c);
      };
      inUse(root.bitmapCluster, bitmapClusters);
      inUse(root.upCaseCluster, upCaseClusters);
      if (rootCluster) inUse(*rootCluster, 1);
      if (covered) evidence |= kBitmapFits;
    }
    return evidence;
  }

  bool checksumMatches(std::uint64_t table, const RootEntries& root) {
    return checksumAt(table, root.upCaseBytes) == root.upCaseChecksum;
  }

 private:
  // Cached by (offset, length). An empty result from a zero or over-long length or a failed read
  // never equals a stored checksum.
  std::optional<std::uint32_t> checksumAt(std::uint64_t offset, std::uint64_t bytes) {
    const auto key = std::make_pair(offset, bytes);
    if (const auto it = checksums_.find(key); it != checksums_.end()) return it->second;
    std::optional<std::uint32_t> sum;
    if (bytes > 0 && bytes <= kLongestUpCase) {
      std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
      if (volume_.read(offset, data)) sum = tableChecksum(data);
    }
    checksums_[key] = sum;
    return sum;
  }

  // Bit index is cluster - 2, least significant bit first: cluster 13 is byte 1, bit 3. Clusters
  // below 2 or past the bitmap, and failed reads, count as clear.
  bool bitSet(std::uint64_t bitmap, std::uint64_t bitmapBytes, std::uint64_t cluster) {
    if (cluster < 2) return false;
    const std::uint64_t index = cluster - 2;
    if (index / 8 >= bitmapBytes) return false;
    std::uint8_t byte = 0;
    if (!volume_.read(bitmap + index / 8, std::span<std::uint8_t>(&byte, 1))) return false;
    return byte & (1u << (index % 8));
  }

  const VolumeView& volume_;
  const HeapClues& clues_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<std::uint32_t>> checksums_;
};

// root indexes clues.roots so the offered layout can later find its bitmap.
struct Weighed {
  HeapCandidate candidate;
  std::size_t root = 0;
  std::uint64_t bitmapMisfit = 0;  // how far the bitmap's length is from the heap's cluster count
};

// Counts only the four structural bits, so a candidate backed only by kOnesSignature has strength
// 0.
int strength(unsigned evidence) { return std::popcount(evidence & (kBootSectorSays | kUpCaseFits | kBitmapFits | kRootFits)); }
}  // namespace

// Names come out in the fixed order of the table below, whatever order the bits were set in.
std::vector<std::string> evidenceNames(unsigned evidence) {
  std::vector<std::string> names;
  const std::pair<unsigned, const char*> all[] = {{kBootSectorSays, "boot"},
                                                  {kUpCaseFits, "upcase"},
                                                  {kBitmapFits, "bitmap"},
                                                  {kRootFits, "root"},
                                                  {kOnesSignature, "signature"}};
  for (const auto& [bit, name] : all)
    if (evidence & bit) names.emplace_back(name);
  return names;
}

// Each step rotates the 32-bit sum right by one and adds the byte. With sum 3 and byte 1, the
// result is 0x80000000 + 1 + 1 = 0x80000002.
std::uint32_t tableChecksum(Bytes data) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : data) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b;
  return sum;
}

// Walks the first 512 bytes in 32-byte slots and keeps the first bitmap entry and the first
// up-case entry that pass. Both must be found for a result. A slot whose values are out of range
// is skipped, so a later slot can still match.
std::optional<RootEntries> rootEntriesIn(Bytes sector) {
  std::optional<RootEntries> found;
  bool bitmap = false;
  bool upCase = false;
  RootEntries r;
  for (std::size_t at = 0; at + kEntrySize <= std::min(sector.size(), kSectorBytes); at += kEntrySize) {
    const Bytes slot = sector.subspan(at, kEntrySize);
    // The first FAT's bitmap (flags 0); a second one follows it on TexFAT volumes.
    const BitmapEntry entry = decodeBitmapEntry(slot);
    if (!bitmap && entry.type == entryType::bitmap && entry.flags == 0 && zeros(slot, 2, 20)) {
      if (entry.firstCluster >= 2 && entry.dataLength > 0 && entry.dataLength <= kLongestBitmap) {
        r.bitmapCluster = entry.firstCluster;
        r.bitmapBytes = entry.dataLength;
        bitmap = true;
      }
    }
    if (!upCase && slot[0] == kUpCaseEntry && zeros(slot, 1, 4) && zeros(slot, 8, 20)) {
      const std::uint32_t cluster = le32(slot, 20);
      const std::uint64_t bytes = le64(slot, 24);
      if (cluster >= 2 && bytes > 0 && bytes <= kLongestUpCase) {
        r.upCaseChecksum = le32(slot, 4);
        r.upCaseCluster = cluster;
        r.upCaseBytes = bytes;
        upCase = true;
      }
    }
  }
  if (bitmap && upCase) found = r;
  return found;
}

bool opensUpCaseTable(Bytes sector) {
  if (sector.size() < 16) return false;
  bool identity = true;
  // First form: the first eight 16-bit units read 0 to 7.
  for (std::uint16_t unit = 0; unit < 8; ++unit) identity = identity && le16(sector, 2 * unit) == unit;
  if (identity) return true;
  // 0xFFFF and a count: that many units map to themselves.
  const std::uint16_t count = le16(sector, 2);
  return le16(sector, 0) == 0xFFFF && count > 0 && count <= 0x80;
}

// An empty volume gives empty clues without scanning. Each list stops growing at its cap, and
// later matches are dropped.
HeapClues gatherHeapClues(const VolumeView& volume, JobContext& job) {
  HeapClues clues;
  const std::uint64_t size = volume.size();
  if (size == 0) return clues;
  SectorScan scan(volume, job, SectorScanOptions{.chunkBytes = kChunkBytes, .stepBytes = kSectorBytes});
  job.setProgressRange(0, kProgressEnd);
  job.setProgress(0);
  scan.afterChunk = [&](std::uint64_t next) {
    job.setProgress(static_cast<std::int64_t>(static_cast<double>(next) / static_cast<double>(size) * kProgressEnd));
    return true;
  };
  scan.run([&](std::uint64_t offset, Bytes window) -> std::uint64_t {
    // Only the first sector of each window is examined.
    const Bytes sector = window.first(std::min(window.size(), kSectorBytes));
    if (opensWithOnes(sector) && clues.onesSectors.size() < kMostOnes) clues.onesSectors.push_back(offset);
    if (clues.upCaseTables.size() < kMostClues && opensUpCaseTable(sector)) clues.upCaseTables.push_back(offset);
    if (clues.roots.size() < kMostClues)
      if (std::optional<RootEntries> root = rootEntriesIn(sector)) {
        root->sector = offset;
        clues.roots.push_back(*root);
      }
    return offset + kSectorBytes;
  });
  job.setProgress(kProgressEnd);
  return clues;
}

// Shifts above 16 score 0. The best mask over all roots wins, and on equal strength the earlier
// root is kept.
unsigned weighHeap(const VolumeView& volume, const HeapClues& clues, std::uint64_t offset, unsigned shift) {
  if (shift > kLargestShift) return 0;
  HeapWeigher weigher(volume, clues);
  unsigned best = 0;
  for (const RootEntries& root : clues.roots) {
    const unsigned evidence = weigher.weigh(root, offset, std::uint64_t{kSectorBytes} << shift);
    if (strength(evidence) > strength(best)) best = evidence;
  }
  return best;
}

std::vector<HeapCandidate> heapCandidates(const VolumeView& volume, const HeapClues& clues,
                                          const std::vector<std::uint64_t>& fatCopies, std::size_t wanted,
                                          JobContext& job) {
  const std::uint64_t size = volume.size();
  HeapWeigher weigher(volume, clues);
  std::vector<Weighed> weighed;
  // Each up-case table that a root's entry names by its checksum anchors
  // one heap offset per cluster size.
  for (std::size_t i = 0; i < clues.roots.size(); ++i) {
    const RootEntries& root = clues.roots[i];
    for (const std::uint64_t table : clues.upCaseTables) {
      if (!job.checkpoint()) return {};
      // Only tables whose checksum matches this root's up-case entry anchor a heap.
      if (!weigher.checksumMatches(table, root)) continue;
      for (unsigned shift = 0; shift <= kLargestShift; ++shift) {
        const std::uint64_t clusterSize = std::uint64_t{kSectorBytes} << shift;
        // before is the distance from the heap to the up-case cluster. With upCaseCluster 4,
        // 4096-byte clusters and a table at 0x108000, the heap is 0x106000. It is skipped when it
        // would fall below zero or inside kBootRegionsBytes.
        const std::uint64_t before = saturatingProduct(std::uint64_t{root.upCaseCluster} - 2, clusterSize);
        if (before > table || table - before < kBootRegionsBytes) continue;
        const std::uint64_t heap = table - before;
        const std::uint64_t clusters = (size - heap) / clusterSize;
        // Misfit is the gap between the bitmap's bits and the heap's clusters. A 1024-byte bitmap
        // holds 8192 bits, so against 8000 clusters the misfit is 192.
        const std::uint64_t bitmapClusters = root.bitmapBytes * 8;
        const std::uint64_t misfit = bitmapClusters > clusters ? bitmapClusters - clusters : clusters - bitmapClusters;
        weighed.push_back({{heap, shift, weigher.weigh(root, heap, clusterSize)}, i, misfit});
      }
    }
  }
  // Stronger evidence comes first, then smaller misfit, then the lower offset. The stable sort
  // keeps scan order on full ties.
  std::stable_sort(weighed.begin(), weighed.end(), [](const Weighed& a, const Weighed& b) {
    return std::make_tuple(-strength(a.candidate.evidence), a.bitmapMisfit, a.candidate.offset) <
           std::make_tuple(-strength(b.candidate.evidence), b.bitmapMisfit, b.candidate.offset);
  });

  std::vector<HeapCandidate> offered;
  std::vector<Region> taken;  // bitmaps and FATs the offered layouts put where they are
  const auto alreadyOffered = [&](std::uint64_t offset) {
    return std::any_of(offered.begin(), offered.end(), [&](const HeapCandidate& c) { return c.offset == offset; });
  };
  const auto fatRegions = [&](std::uint64_t heap, std::uint64_t clusterSize) {
    // One 4-byte FAT entry per heap cluster plus two. Each FAT copy before the heap is marked
    // taken for that length.
    const std::uint64_t fatBytes = ((size > heap ? (size - heap) / clusterSize : 0) + 2) * 4;
    for (const std::uint64_t fat : fatCopies)
      if (fat < heap) taken.push_back({fat, fat + fatBytes});
  };
  // Only the best evidence is offered: with fewer pieces in place, a heap
  // offset merely fits the table's cluster number at another cluster size.
  const int best = weighed.empty() ? 0 : strength(weighed.front().candidate.evidence);
  for (const Weighed& w : weighed) {
    // Sorting puts the strongest first, so the first weaker entry ends the loop.
    if (strength(w.candidate.evidence) < best || offered.size() >= wanted) break;
    // The same offset reached by another root or shift is offered once, with its best-ranked
    // entry.
    if (alreadyOffered(w.candidate.offset)) continue;
    offered.push_back(w.candidate);
    const RootEntries& root = clues.roots[w.root];
    const std::uint64_t clusterSize = std::uint64_t{kSectorBytes} << *w.candidate.shift;
    const std::uint64_t bitmap = w.candidate.offset + (std::uint64_t{root.bitmapCluster} - 2) * clusterSize;
    taken.push_back({bitmap, bitmap + root.bitmapBytes});
    fatRegions(w.candidate.offset, clusterSize);
  }

  // Then what the old signature finds, where nothing found says otherwise.
  for (const std::uint64_t ones : clues.onesSectors) {
    if (offered.size() >= wanted) break;
    // Skipped when inside the boot regions, already offered, or inside a bitmap or FAT claimed
    // above.
    if (ones < kBootRegionsBytes || alreadyOffered(ones)) continue;
    if (std::any_of(taken.begin(), taken.end(), [&](const Region& r) { return ones >= r.begin && ones < r.end; }))
      continue;
    // A FAT copy before it must end before it, at the usual cluster size.
    const std::uint64_t usualFat = ((size - ones) / usualClusterSize(size) + 2) * 4;
    if (std::any_of(fatCopies.begin(), fatCopies.end(), [&](std::uint64_t fat) { return fat <= ones && ones < fat + usualFat; }))
      continue;
    // No shift, since no cluster size is known for these.
    offered.push_back({ones, std::nullopt, kOnesSignature});
  }
  return offered;
}

}  // namespace quorvel::exfatfmt
