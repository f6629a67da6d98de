/*
 * Bounds-checked reads of an NTFS volume, by cluster and by MFT record number. NtfsVolume checks a
 * cluster range against the view's size before reading. readMftRecord turns a record number into a
 * byte offset in the MFT's data. It then maps that offset through the data runs to physical
 * offsets, reading at most one run's worth per pass, optionally through a ReadAhead. vcnToBytes
 * and readMftRecord test their multiplications against a 2^62 cap before doing them, so the
 * products cannot wrap.
 */
#include "fs/ntfs/NtfsVolume.h"

#include <algorithm>

namespace quorvel::ntfsfmt {

namespace {
// Products checked against this stay at or below 2^62, which leaves room to add a smaller offset
// to them without wrapping.
constexpr std::uint64_t kByteLimit = 1ull << 62;
}

bool vcnToBytes(std::uint64_t vcn, std::uint64_t clusterSize, std::uint64_t& bytes) {
  // Divides instead of multiplying to test. With a 4096-byte cluster, the largest VCN accepted is
  // 2^50. A zero cluster size fails before the division.
  if (clusterSize == 0 || vcn > kByteLimit / clusterSize) return false;
  bytes = vcn * clusterSize;
  return true;
}

bool NtfsVolume::clustersInside(Lcn lcn, std::uint64_t count) const {
  const std::uint64_t clusters = clusterCount();
  const std::int64_t first = lcn.value;
  // first is checked non-negative before the cast and not past the end, so the subtraction cannot
  // wrap. For example, with 100 clusters, lcn 98 with count 2 passes and count 3 fails; lcn 100
  // with count 0 passes as an empty range at the end.
  return first >= 0 && static_cast<std::uint64_t>(first) <= clusters &&
         count <= clusters - static_cast<std::uint64_t>(first);
}

std::int64_t NtfsVolume::readUpTo(std::uint64_t offset, std::span<std::uint8_t> out) const {
  return view.readUpTo(offset, out);
}

bool NtfsVolume::read(std::uint64_t offset, std::span<std::uint8_t> out) const { return view.read(offset, out); }

bool NtfsVolume::readClusters(Lcn lcn, std::uint64_t count, std::span<std::uint8_t> out) const {
  if (!clustersInside(lcn, count)) {
    // A refused range is zero-filled, so the caller never sees stale bytes.
    std::fill(out.begin(), out.end(), 0);
    return false;
  }
  // The span's size, not count, sets how many bytes are read.
  return read(byteOffset(lcn), out);
}

bool readMftRecord(const NtfsVolume& volume, const std::vector<DataRun>& runs, std::uint64_t number,
                   std::span<std::uint8_t> out, ReadAhead* ahead) {
  // Rejects zero sizes and any record number whose byte offset would exceed 2^62.
  if (volume.clusterSize == 0 || volume.recordSize == 0 || number > kByteLimit / volume.recordSize) return false;
  const std::uint64_t virtualOffset = number * volume.recordSize;
  std::size_t done = 0;
  // A record spans at most recordSize / 512 pieces, one per cluster at worst.
  while (done < out.size()) {
    const std::uint64_t at = virtualOffset + done;
    // Looks up the run holding the cluster that contains the next unread byte.
    const DataRun* run = findRun(runs, at / volume.clusterSize);
    if (!run || run->sparse()) return false;
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    if (!vcnToBytes(run->vcn, volume.clusterSize, runStart) || !vcnToBytes(run->endVcn(), volume.clusterSize, runEnd))
      return false;
    // Reads no further than the end of this run. For example, with 512-byte clusters and 1024-byte
    // records, record 1 starts at byte 1024. If its run ends at byte 1536, the first piece is
    // min(1024, 512) = 512, and the next pass finds the next run for the other 512.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, runEnd - at));
    // A count of 0 only checks that the run's first cluster is non-negative and inside the volume,
    // so byteOffset is meaningful; how far the read reaches is left to the read itself.
    if (!volume.clustersInside(run->lcn, 0)) return false;
    // The run's physical start plus how far `at` lies into the run.
    const std::uint64_t physical = volume.byteOffset(run->lcn) + (at - runStart);
    const std::span<std::uint8_t> part = out.subspan(done, piece);
    if (!(ahead ? ahead->read(physical, part) : volume.read(physical, part))) return false;
    done += piece;
  }
  return true;
}

}  // namespace quorvel::ntfsfmt
