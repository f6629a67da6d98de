// NtfsParser: what is left of a deleted file's content, by $Bitmap.
#include <algorithm>
#include <memory>

#include "fs/ntfs/NtfsParser.h"

namespace quorvel {

using namespace ntfsfmt;

namespace {

constexpr std::uint32_t kRootRecord = 5;
constexpr std::string_view kBitmapName = "$Bitmap";
// $Bitmap is read in pieces this large.
constexpr std::uint32_t kBitmapPageBytes = 64 * 1024;
// Compression units beyond this are damage; such a stream is read as stored.
constexpr unsigned kLargestCompressionUnit = 16;

}  // namespace

void NtfsParser::openClusterBitmap() {
  clusterBitmap_ = AllocationBitmap();
  // Record 6 as the MFT numbers them; a sector scan finds it by its name.
  EntryId found = kNoEntry;
  for (std::uint32_t i = deepLayout_ ? 0 : 6; i < records_.count() && found == kNoEntry; ++i) {
    const MftEntry& e = records_.at(i);
    if (e.has(MftEntry::kFileRecord) && e.inUse() && e.parent == kRootRecord && records_.name(i) == kBitmapName) found = i;
    if (!deepLayout_) break;
  }
  if (found == kNoEntry) return;
  std::vector<std::uint8_t> buffer;
  if (!readEntryRecord(found, buffer)) return;
  const std::optional<RecordImage> image = prepareRecord(buffer);
  if (!image) return;
  const NtfsVolume v = volume();
  DataStream ds = unnamedData(found, *image, v);
  if (!ds.present || ds.resident || ds.runs.empty() || !ds.sizesKnown) return;
  const std::uint64_t bytes = ds.length();
  const std::uint64_t clusters = std::min(v.clusterCount(), saturatingProduct(bytes, 8));
  if (clusters == 0) return;
  auto runs = std::make_shared<const std::vector<DataRun>>(std::move(ds.runs));
  NtfsVolume pages = v;
  pages.recordSize = kBitmapPageBytes;
  // Pieces of the stream are read as numbered records of it, as the MFT's are.
  clusterBitmap_ = AllocationBitmap(clusters, std::uint64_t{kBitmapPageBytes} * 8, kBitmapPageBytes,
                                    AllocationBitmap::BitOrder::LowFirst,
                                    [pages, runs, bytes](std::uint64_t page, std::span<std::uint8_t> out) {
                                      const std::uint64_t start = page * kBitmapPageBytes;
                                      if (start >= bytes) return false;
                                      const std::uint64_t n = std::min<std::uint64_t>(out.size(), bytes - start);
                                      return readMftRecord(pages, *runs, page, out.first(static_cast<std::size_t>(n)));
                                    });
}

std::optional<std::uint64_t> NtfsParser::ownBytes(const DataStream& ds) const {
  if (!ds.present || ds.resident) return ds.length();
  if (!clusterBitmap_.known()) return std::nullopt;
  const std::uint64_t clusterSize = volume().clusterSize;
  for (const DataRun& run : ds.runs) {
    if (run.sparse()) continue;
    const std::optional<std::uint64_t> used = clusterBitmap_.firstInUse(static_cast<std::uint64_t>(run.lcn.value), run.length);
    if (!used) continue;
    std::uint64_t vcn = run.vcn + (*used - static_cast<std::uint64_t>(run.lcn.value));
    // A compression unit is read whole or not at all.
    if (ds.compressed() && ds.compressionUnit > 0 && ds.compressionUnit <= kLargestCompressionUnit)
      vcn -= vcn % (std::uint64_t{1} << ds.compressionUnit);
    std::uint64_t bytes = 0;
    if (!vcnToBytes(vcn, clusterSize, bytes)) return ds.length();
    return std::min(bytes, ds.length());
  }
  return ds.length();
}

std::optional<ContentState> NtfsParser::contentState(EntryId id) const {
  if (catalogue_.isFolder(id) || !catalogue_.isDeleted(id)) return std::nullopt;
  // Only a name is left (folder index slack): its record is another file's
  // now, or unknown, so nothing says where the content lay.
  if (!records_.valid(id)) return ContentState::Lost;
  if (!records_.at(id).has(MftEntry::kFileRecord)) return std::nullopt;
  try {
    std::vector<std::uint8_t> buffer;
    if (!readEntryRecord(id, buffer)) return std::nullopt;
    const std::optional<RecordImage> image = prepareRecord(buffer);
    if (!image) return std::nullopt;
    const DataStream ds = unnamedData(id, *image, volume());
    if (!ds.present) return std::nullopt;
    const std::optional<std::uint64_t> own = ownBytes(ds);
    if (!own) return std::nullopt;
    return contentStateOfKept(*own, ds.length());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvel
