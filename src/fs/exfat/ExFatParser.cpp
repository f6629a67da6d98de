/*
 * Reads an exFAT volume into a catalogue of entries plus a list of ExFatEntryRecord indexed by the
 * same entry ids. The normal scan checks the boot sector, reads the root directory along its
 * cluster chain and hands it to walkFolders. parseDirectoryCluster walks a folder's 32-byte slots,
 * decodes entry sets with readEntrySet and opens the allocation bitmap from the root's bitmap
 * entry. The advanced scan searches the volume for FAT copies and heap offsets, takes the caller's
 * picks, sets a layout from them and rebuilds the tree from entry sets found across the heap.
 * Under that layout readEntrySet demands a checksum of every set. Every push to records_ follows a
 * catalogue id, so records and catalogue must be cut together.
 */
#include "fs/exfat/ExFatParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "fs/Utf16.h"
#include "fs/exfat/ExFatHeapSearch.h"
#include "fs/exfat/ExFatSetScan.h"
#include "fs/fat/FatDirectoryEntry.h"
#include "fs/fatfamily/FatCopySearch.h"
#include "fs/fatfamily/FatTimes.h"
#include "io/Arithmetic.h"

namespace quorvel {

using namespace exfatfmt;
using fatfmt::Placement;

namespace {
constexpr const char* kCantReadFile = "cant read file";
constexpr const char* kNotExFat = "Selected Drive is not in exFat Format";
constexpr const char* kRootError = "error...";
constexpr const char* kProcessingStatus = "processing file and directory entries...";
constexpr const char* kWalkStatus = "Finding Fat64 File And Directory entries recursively....";
constexpr const char* kTreeStatus = "creating tree Structure...";

// The cap on bytes read for a folder followed along its chain; the constructor also hands it to
// maxFolderBytes_.
constexpr std::uint64_t kMaxDirectoryBytes = 256 * 1024 * 1024;  // the format's own limit
// A record keeps a folder's reserved bytes in 32 bits, saturated.
static_assert(kMaxDirectoryBytes < 0xFFFFFFFF);
constexpr std::uint16_t kDirectoryAttribute = 0x10;
// Each name entry holds 15 UTF-16 units in its 30 bytes after the 2-byte header at kNameOffset, so
// a 20-unit name takes 2 name entries.
constexpr std::size_t kUnitsPerNameEntry = 15;
constexpr std::size_t kNameOffset = 2;
constexpr std::uint8_t kSecondaryCategory = 0x40;  // type bit 6: a secondary entry
// The allocation bitmap is read in pages this large.
constexpr std::uint64_t kBitmapPageBytes = 64 * 1024;

// NameLength units, zero units included: a name does not end at a zero.
std::string nameText(Bytes units, std::size_t count) {
  // Each zero unit closes a piece: the text before it is converted and a NUL char is kept in its
  // place, so units A, 0, B with count 3 give the bytes A, NUL, B; the tail after the last zero is
  // converted at the end.
  std::string name;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (le16(units, 2 * i) != 0) continue;
    name += utf16leToUtf8(units.subspan(2 * start), i - start);
    name += '\0';
    start = i + 1;
  }
  name += utf16leToUtf8(units.subspan(2 * start), count - start);
  return name;
}
}  // namespace

ExFatParser::ExFatParser() { maxFolderBytes_ = kMaxDirectoryBytes; }

// Resetting the bitmap makes known() false, so tellsInUse() answers false and the next root scan
// opens the bitmap again from its entry.
void ExFatParser::clearRecords() {
  records_.clear();
  catalogue_.clear();
  clusterBitmap_ = AllocationBitmap();
}

void ExFatParser::openClusterBitmap(const BitmapEntry& entry) {
  // The bit count is the smaller of the heap's clusters and the bits the entry's length holds;
  // saturatingProduct keeps a huge dataLength from wrapping. Example: 1000 clusters, dataLength
  // 256 give min(1000, 2048) = 1000 bits, 125 bytes.
  const std::uint64_t clusters = std::min<std::uint64_t>(fat().clusterCount(), saturatingProduct(entry.dataLength, 8));
  // With no clusters or a first cluster outside the heap, the bitmap stays unknown.
  if (clusters == 0 || !fat().isCluster(entry.firstCluster)) return;
  const std::uint64_t bytes = (clusters + 7) / 8;
  auto runs = std::make_shared<std::vector<fatfmt::ClusterArea::Run>>();
  std::uint64_t covered = 0;
  // Collects the runs holding the bitmap's bytes, in bitmap order, and how many bytes they cover.
  const auto gather = [&](bool contiguous) {
    runs->clear();
    covered = 0;
    area().forEachRun(Placement{entry.firstCluster, bytes, contiguous}, nullptr, [&](const fatfmt::ClusterArea::Run& run) {
      runs->push_back(run);
      covered += run.bytes;
      return true;
    });
  };
  // Along the FAT chain first; where that comes up short, as one contiguous run from the first
  // cluster.
  gather(false);
  if (covered < bytes) gather(true);
  // A bitmap not wholly reachable is not used at all.
  if (covered < bytes) return;
  // Pages are read as asked: 64 KiB of bitmap bytes each, so 524288 clusters per page, with a
  // byte's lowest bit for its lowest cluster. The run list is held through shared_ptr so the
  // reader still has it after this call returns.
  clusterBitmap_ = AllocationBitmap(
      clusters, kBitmapPageBytes * 8, kBitmapPageBytes, AllocationBitmap::BitOrder::LowFirst,
      [this, runs, bytes](std::uint64_t page, std::span<std::uint8_t> out) {
        // Maps the page's byte range onto the runs, which lie end to end; runStart is where the
        // current run begins in the bitmap. Example with 32 KiB runs: page 1 begins at byte 65536,
        // skips runs 0 and 1 and reads from run 2 at its offset 0.
        std::uint64_t at = page * kBitmapPageBytes;
        const std::uint64_t end = std::min(bytes, at + out.size());
        std::uint64_t runStart = 0;
        for (const fatfmt::ClusterArea::Run& run : *runs) {
          if (at >= end) break;
          if (at < runStart + run.bytes) {
            const std::uint64_t n = std::min(end, runStart + run.bytes) - at;
            const std::uint64_t from = area().offsetOf(fatfmt::Cluster{run.first}) + (at - runStart);
            // One failed read fails the whole page.
            if (!volume().read(from, out.subspan(static_cast<std::size_t>(at - page * kBitmapPageBytes), n))) return false;
            at += n;
          }
          runStart += run.bytes;
        }
        // The page counts as read only when every byte up to end came from some run.
        return at >= end;
      });
}

std::optional<std::uint32_t> ExFatParser::firstTakenCluster(const Placement&, std::uint32_t first,
                                                            std::uint64_t count) const {
  // Bit 0 is cluster 2.
  if (first < 2) return first;
  // Bit k stands for cluster k + 2: cluster 10 is asked as bit 8, and bit 8 found gives back 10. A
  // first below 2 is reported taken at once; the placement is not consulted.
  const std::optional<std::uint64_t> bit = clusterBitmap_.firstInUse(first - 2, count);
  if (!bit) return std::nullopt;
  return static_cast<std::uint32_t>(*bit + 2);
}

// Records and catalogue are cut to the same count so ids stay aligned.
void ExFatParser::dropRecordsFrom(std::size_t count) {
  if (count < records_.size()) records_.resize(count);
  catalogue_.truncate(count);
}

// State from an earlier scan is dropped first; advanced mode leaves here once the source is
// attached and sized.
bool ExFatParser::scan(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  clearRecords();
  geometry_.reset();
  setDriveFormatted(request.advanced.formatted);
  attachSource(source, request.volume);
  setVolumeSize();
  if (request.mode == RecoveryMode::Advanced) return scanAdvanced(request, job);
  // checkBootSector shows its own message when the sector cannot be read, so a read failure shows
  // two.
  if (!checkBootSector(job)) {
    job.showMessage(kNotExFat);
    return false;
  }
  const auto root = readRootDirectory();
  job.setStatus(kProcessingStatus);
  job.setStatus(kWalkStatus);
  // An unreadable root does not end the scan: parsing goes on with an empty span and the scan
  // still returns true.
  if (!root) job.showMessage(kRootError);
  parseRootDirectory(root ? Bytes(*root) : Bytes(), job);
  linkParentChild();
  job.setStatus(kTreeStatus);
  job.setProgressRange(0, 100);
  job.setProgress(100);
  return true;
}

bool ExFatParser::setVolumeSize() {
  volumeSize_ = volume().extent().sizeBytes;
  return volumeSize_ > 0;
}

bool ExFatParser::checkBootSector(JobContext& job) {
  std::array<std::uint8_t, 512> sector{};
  if (!volume().read(0, sector)) {
    job.showMessage(kCantReadFile);
    return false;
  }
  // exFatGeometry gives nothing for boot values it rejects, leaving geometry_ empty so later steps
  // see no boot sector.
  if (!hasExFatName(sector)) return false;
  geometry_ = exFatGeometry(decodeBootSector(sector));
  if (!geometry_) return false;
  const ExFatGeometry& g = *geometry_;
  setLayout(g.fatOffset, g.fatBytes, fatfmt::FatEntryKind::ExFat, g.clusterCount, g.heapOffset, g.clusterSize);
  return true;
}

std::optional<std::vector<std::uint8_t>> ExFatParser::readRootDirectory() {
  if (!geometry_ || !fat().isCluster(geometry_->rootCluster)) return std::nullopt;
  // On a formatted drive only the root's first cluster is read, as a contiguous run; otherwise up
  // to kMaxDirectoryBytes along the FAT chain.
  const std::uint64_t length = driveFormatted() ? geometry_->clusterSize : kMaxDirectoryBytes;
  return area().readAll(Placement{geometry_->rootCluster, length, driveFormatted()}, &folderClaims());
}

bool ExFatParser::parseRootDirectory(Bytes root, JobContext& job) {
  clearRecords();
  // The placeholder becomes entry 0, the root folder; parseDirectoryCluster looks for the bitmap
  // entry only in folder 0.
  appendFolderPlaceholder(fatfmt::kDummyEntryName, false);
  return walkFolders(root, job);
}

void ExFatParser::parseDirectoryCluster(Bytes directory, EntryId folder, bool insideDeletedFolder) {
  bool pastEnd = false;
  // Slots are 32 bytes; a trailing partial slot is ignored.
  for (std::size_t offset = 0; offset + kEntrySize <= directory.size();) {
    const std::uint8_t type = directory[offset];
    // The first never-used slot ends the live folder; sets behind it are
    // leftovers, as stale as those of a deleted folder.
    if (type == 0x00) pastEnd = true;
    // The root holds the allocation bitmap's entry (the first FAT's on TexFAT).
    if (folder == 0 && type == entryType::bitmap && !clusterBitmap_.known()) {
      // Only an entry whose flag bit 0 is clear is opened; once a bitmap is known, later bitmap
      // entries are ignored.
      const BitmapEntry entry = decodeBitmapEntry(directory.subspan(offset, kEntrySize));
      if ((entry.flags & 1) == 0) openClusterBitmap(entry);
    }
    // Matches the file entry type with its in-use bit set or clear, so deleted sets are read as
    // well.
    if ((type & ~entryType::inUse) == (entryType::file & ~entryType::inUse)) {
      // A stale cluster of a deleted folder must prove its sets by checksum.
      const std::size_t slots = readEntrySet(directory, offset, folder, insideDeletedFolder || pastEnd);
      if (slots > 0) {
        // A set that decoded is skipped whole; a slot that starts none moves on by one, so a set
        // can still begin at the next slot.
        offset += slots * kEntrySize;
        continue;
      }
    }
    offset += kEntrySize;
  }
}

std::size_t ExFatParser::readEntrySet(Bytes directory, std::size_t offset, EntryId parent, bool insideDeletedFolder) {
  const FileEntry file = decodeFileEntry(directory.subspan(offset, kEntrySize));
  const bool deleted = !(file.type & entryType::inUse);
  // A set is a file entry, one stream entry and 1 to 17 name entries.
  if (file.secondaryCount < 2 || file.secondaryCount > 18) return 0;
  // Example: secondaryCount 3 gives 4 slots, 128 bytes; a set running past the buffer is rejected.
  const std::size_t setBytes = (std::size_t{file.secondaryCount} + 1) * kEntrySize;
  if (offset + setBytes > directory.size()) return 0;
  const Bytes set = directory.subspan(offset, setBytes);
  // The secondary entries share the file entry's in-use state.
  const auto ofThisSet = [deleted](std::uint8_t type) {
    // For a deleted set the in-use bit is cleared from each expected type, so its stream and name
    // entries must have that bit clear too.
    return static_cast<std::uint8_t>(deleted ? type & ~entryType::inUse : type);
  };
  const StreamEntry stream = decodeStreamEntry(set.subspan(kEntrySize, kEntrySize));
  if (stream.type != ofThisSet(entryType::stream)) return 0;
  // Ceiling of nameLength / 15: 15 units fit one entry, 16 need two; the name entries plus the
  // stream must fit within secondaryCount.
  const std::size_t nameEntries = (std::size_t{stream.nameLength} + kUnitsPerNameEntry - 1) / kUnitsPerNameEntry;
  if (stream.nameLength == 0 || nameEntries + 1 > file.secondaryCount) return 0;
  std::vector<std::uint8_t> units;
  units.reserve(nameEntries * kUnitsPerNameEntry * 2);
  for (std::size_t k = 0; k < nameEntries; ++k) {
    const Bytes entry = set.subspan((k + 2) * kEntrySize, kEntrySize);
    if (entry[0] != ofThisSet(entryType::fileName)) return 0;
    // Bytes 2 to 31 of each entry, 15 units; units past nameLength are copied, but nameText
    // converts only nameLength of them.
    units.insert(units.end(), entry.begin() + kNameOffset, entry.end());
  }
  // A primary entry inside the count starts the next set: the count is wrong.
  for (std::size_t k = nameEntries + 2; k <= file.secondaryCount; ++k)
    if (!(set[k * kEntrySize] & kSecondaryCategory)) return 0;
  // A stale cluster of a deleted folder, and a deleted set whose slots may
  // have been reused, must prove themselves by their checksum.
  // So must every set when the tree is rebuilt from a damaged volume.
  if ((insideDeletedFolder || deleted || chainsDoubted()) && entrySetChecksum(set) != file.setChecksum) return 0;

  const bool folder = file.attributes & kDirectoryAttribute;
  // Valid data beyond the allocation would read other files' clusters.
  const std::uint64_t size = std::min(stream.validDataLength, stream.dataLength);
  // A catalogue refusal rejects the set, so no record is pushed without an entry; the entry counts
  // as deleted when its set or its folder is.
  if (addToCatalogue(nameText(units, stream.nameLength), parent, folder, deleted || insideDeletedFolder, size) == kNoEntry)
    return 0;
  ExFatEntryRecord r;
  // A dataLength above 0xFFFFFFFF is stored as 0xFFFFFFFF.
  r.allocated = static_cast<std::uint32_t>(std::min<std::uint64_t>(stream.dataLength, 0xFFFFFFFF));
  r.firstCluster = stream.firstCluster;
  r.noFatChain = stream.noFatChain();
  r.attributes = file.attributes;
  r.createTimestamp = file.createTimestamp;
  r.modifiedTimestamp = file.modifiedTimestamp;
  r.accessedTimestamp = file.accessedTimestamp;
  r.create10ms = file.create10ms;
  r.modified10ms = file.modified10ms;
  r.createUtcOffset = file.createUtcOffset;
  r.modifiedUtcOffset = file.modifiedUtcOffset;
  r.accessedUtcOffset = file.accessedUtcOffset;
  records_.push_back(r);
  // The file entry plus its secondaries: 4 slots for secondaryCount 3.
  return file.secondaryCount + 1;
}

// Ids without a record give empty times; the accessed stamp has no 10 ms field, so 0 is passed for
// it.
EntryTimes ExFatParser::times(EntryId id) const {
  if (id >= records_.size()) return {};
  const ExFatEntryRecord& r = records_[id];
  return {fatfmt::exFatTimeToFileTime(r.createTimestamp, r.create10ms, r.createUtcOffset),
          fatfmt::exFatTimeToFileTime(r.accessedTimestamp, 0, r.accessedUtcOffset),
          fatfmt::exFatTimeToFileTime(r.modifiedTimestamp, r.modified10ms, r.modifiedUtcOffset)};
}

RowTexts ExFatParser::formatRow(EntryId id) const {
  if (id >= records_.size()) return {};
  const ExFatEntryRecord& r = records_[id];
  // Only the low byte of the attributes is shown.
  return {fatfmt::rowTimeText(fatfmt::decodeExFatTimestamp(r.createTimestamp)),
          fatfmt::rowTimeText(fatfmt::decodeExFatTimestamp(r.accessedTimestamp)),
          fatfmt::rowTimeText(fatfmt::decodeExFatTimestamp(r.modifiedTimestamp)),
          fatfmt::attributeText(static_cast<std::uint8_t>(r.attributes))};
}

std::unique_ptr<FileSystemParser> makeExFatParser() { return std::make_unique<ExFatParser>(); }

// ---------------------------------------------------------------- advanced mode: the FAT-copy and heap-offset searches, then the tree rebuilt from an entry-set scan
using namespace exfatfmt;
using fatfmt::Placement;

namespace {
constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kLargestShift = 16;  // 32 MiB clusters, the format's limit
// The cap on clusterCount in scanAdvanced.
constexpr std::uint64_t kClusterLimit = 0xFFFFFFF5ull;
// A file entry, a stream entry and 17 name entries: 19 slots, 608 bytes, the most readSetAt is
// asked for.
constexpr std::size_t kLongestSet = 19 * kEntrySize;
}  // namespace

void ExFatParser::searchVolume(std::size_t limit, JobContext& job) {
  job.setStatus("Finding Fat64 entries....");
  fatCopies_ = fatfmt::findFatCopies(volume(), fatfmt::FatCopyKind::ExFat, limit, job);
  // Each search is a phase of its own: Stop ends the one under way and keeps
  // what the other found.
  job.beginPhase();
  const HeapClues clues = gatherHeapClues(volume(), job);
  // FAT copies are kept up to limit, heap candidates up to limit + 1.
  const std::size_t wanted = limit + 1;
  heapFinds_ = heapCandidates(volume(), clues, fatCopies_, wanted, job);
  // The boot sector's heap, where it has one, is the first choice.
  if (geometry_) {
    // The shift is log2 of sectors per cluster: 4096-byte clusters are 8 sectors, shift 3.
    const auto shift = static_cast<unsigned>(std::countr_zero(geometry_->clusterSize / kSectorBytes));
    const std::uint64_t bootHeap = geometry_->heapOffset;
    // A find at the boot heap is removed and replaced by one in front that carries kBootSectorSays
    // besides its own weight, so that offset is listed once.
    std::erase_if(heapFinds_, [&](const HeapCandidate& c) { return c.offset == bootHeap; });
    heapFinds_.insert(heapFinds_.begin(),
                      HeapCandidate{bootHeap, shift, kBootSectorSays | weighHeap(volume(), clues, bootHeap, shift)});
    if (heapFinds_.size() > wanted) heapFinds_.resize(wanted);
  }
  // heapOffsets_ is rebuilt in the same order, so an index chosen from it also names
  // heapFinds_[index].
  heapOffsets_.clear();
  for (const HeapCandidate& c : heapFinds_) heapOffsets_.push_back(c.offset);
  // scanAdvanced compares this extent to skip a second search of the same volume.
  searched_ = volume().extent();
}

CandidateLists ExFatParser::findCandidates(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  attachSource(source, request.volume);
  setVolumeSize();
  geometry_.reset();
  // Its result is not needed: geometry_ is set only on success, and searchVolume uses it when
  // present.
  checkBootSector(job);
  // A maxCandidates below 1 is raised to 1.
  searchVolume(static_cast<std::size_t>(std::max(1, request.advanced.maxCandidates)), job);
  CandidateLists lists;
  // The positions in these lists are the indexes scanAdvanced later receives as tfs and
  // heapOffset.
  lists.tfs = fatfmt::numberedItems("FAT64_ENTRY:", fatCopies_.size());
  lists.heapOffsets = fatfmt::numberedItems("HEAP_OFFSET_ENTRY:", heapOffsets_.size());
  for (const HeapCandidate& c : heapFinds_) lists.heapFinds.push_back({c.offset, evidenceNames(c.evidence)});
  // The cluster size the first heap's evidence fits goes first, the boot
  // sector's when there is one.
  std::optional<std::uint32_t> firstShift;
  if (!heapFinds_.empty() && heapFinds_.front().shift) firstShift = *heapFinds_.front().shift;
  lists.sectorsPerCluster = fatfmt::clusterSizeChoices(fatfmt::FatCopyKind::ExFat, firstShift);
  return lists;
}

bool ExFatParser::scanAdvanced(const ScanRequest& request, JobContext& job) {
  // Shifts 0 to 16 give clusters of 512 bytes to 32 MiB.
  int shift = request.advanced.sectorsPerCluster;
  if (shift < 0 || shift > static_cast<int>(kLargestShift)) {
    job.showMessage("The sectors-per-cluster shift must be 0 to 16, not " + std::to_string(shift) + ".");
    return false;
  }
  geometry_.reset();
  checkBootSector(job);
  // boot is empty when the boot sector is unreadable or unusable.
  const std::optional<ExFatGeometry> boot = geometry_;
  // 0 is also what an unmade choice reads as: the boot sector's shift then wins.
  if (shift == 0 && boot) shift = std::countr_zero(boot->clusterSize / kSectorBytes);
  // The search runs again when it found no FAT copy or the volume's extent has changed since.
  if (fatCopies_.empty() || !(searched_ == volume().extent()))
    searchVolume(static_cast<std::size_t>(std::max(1, request.advanced.maxCandidates)), job);
  // An index outside the list, negative included, picks nothing; no FAT copy is allowed, no heap
  // is not.
  const auto pick = [](const std::vector<std::uint64_t>& list, int index) -> std::optional<std::uint64_t> {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(index)];
  };
  const std::optional<std::uint64_t> fatStart = pick(fatCopies_, request.advanced.tfs);
  const std::optional<std::uint64_t> heap = pick(heapOffsets_, request.advanced.heapOffset);
  if (!heap) {
    job.showMessage("Choose a heap offset among the " + std::to_string(heapOffsets_.size()) + " found.");
    return false;
  }
  // Example: shift 3 gives 4096 bytes.
  const std::uint32_t clusterSize = kSectorBytes << shift;
  // What the source holds of the volume (a whole image has no size of its own).
  const std::uint64_t volumeBytes = volume().size();
  // The heap must lie inside the volume with at least one whole cluster after it.
  if (*heap >= volumeBytes || (volumeBytes - *heap) / clusterSize == 0) {
    job.showMessage("No cluster of " + std::to_string(clusterSize) + " bytes fits behind the chosen heap offset.");
    return false;
  }
  // From here every entry set must pass its checksum in readEntrySet.
  setChainsDoubted(true);
  // Example: a 1 GiB source, heap at 1 MiB, 4096-byte clusters: (1073741824 - 1048576) / 4096 =
  // 261888 clusters.
  const std::uint32_t clusterCount = static_cast<std::uint32_t>(std::min((volumeBytes - *heap) / clusterSize, kClusterLimit));
  // Four bytes per entry plus two reserved entries: 261888 clusters give 1047560 bytes; with no
  // FAT copy chosen, the FAT is given size 0 at offset 0.
  const std::uint64_t fatBytes = fatStart ? (std::uint64_t{clusterCount} + 2) * 4 : 0;
  setLayout(fatStart.value_or(0), fatBytes, fatfmt::FatEntryKind::ExFat, clusterCount, *heap, clusterSize);

  // Candidate sets are read through readSetAt, so one crossing a cluster end follows the chosen
  // FAT.
  const SetScanResult found = scanEntrySets(
      volume(), *heap, clusterSize, [this](std::uint64_t offset, std::span<std::uint8_t> out) { return readSetAt(offset, out); },
      job);
  // Stop during the searches ends them; the tree is still built from what they found.
  job.beginPhase();
  // The root: the boot sector's when it describes this layout; else the
  // cluster holding the root's own label or bitmap entry.
  std::optional<std::uint32_t> rootCluster;
  // The boot sector's root is used only when the chosen heap and cluster size are its own.
  if (boot && boot->heapOffset == *heap && boot->clusterSize == clusterSize) rootCluster = boot->rootCluster;
  if (!rootCluster && found.rootMarker) rootCluster = area().clusterAt(*found.rootMarker);
  // Last resort: the cluster of the first set found.
  if (!rootCluster && !found.sets.empty()) rootCluster = area().clusterAt(found.sets.front());

  job.setStatus("Maintaining TreeStructure for Tree Control");
  clearRecords();
  std::vector<std::uint8_t> root;
  // A root cluster outside the heap leaves root empty; buildFromCandidates still gets the found
  // sets.
  if (rootCluster && fat().isCluster(*rootCluster)) {
    const std::uint64_t length = driveFormatted() ? clusterSize : maxFolderBytes_;
    root = area().readAll(Placement{*rootCluster, length, driveFormatted()}, &folderClaims());
  }
  buildFromCandidates(root, found.sets, job);
  linkParentChild();
  job.setProgressRange(0, 100);
  job.setProgress(100);
  return true;
}

// Example: 4096-byte clusters and an offset 4000 bytes into cluster 5: the first read takes 96
// bytes, the rest comes from the start of cluster 5's successor in the FAT, or cluster 6 when the
// FAT gives none.
std::size_t ExFatParser::readSetAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t have = 0;
  std::optional<std::uint32_t> cluster = area().clusterAt(offset);
  while (have < out.size()) {
    std::size_t wanted = out.size() - have;
    // An offset outside the heap has no cluster: one read of the whole remainder, with no
    // crossing.
    if (cluster) {
      const std::uint64_t end = area().offsetOf(fatfmt::Cluster{*cluster}) + area().clusterSize();
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, end - offset));
    }
    const std::int64_t got = volume().readUpTo(offset, out.subspan(have, wanted));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    // A short read ends the set there; have counts only bytes actually read.
    if (static_cast<std::size_t>(got) < wanted || !cluster) break;
    // On into the cluster that follows in the chain, else the next one on disk.
    const std::optional<std::uint32_t> next = fat().nextCluster(*cluster);
    cluster = next ? *next : *cluster + 1;
    offset = area().offsetOf(fatfmt::Cluster{*cluster});
  }
  return have;
}

bool ExFatParser::appendCandidate(std::uint64_t offset, EntryId parent) {
  // The buffer is cut to what was read, so readEntrySet's bounds check rejects a set the read
  // could not complete; with no deleted-folder flag, the checksum test rests on chainsDoubted()
  // and the set's in-use bit.
  std::vector<std::uint8_t> set(kLongestSet, 0);
  set.resize(readSetAt(offset, set));
  return readEntrySet(set, 0, parent, false) > 0;
}

// A record is pushed only when the catalogue gave an id, keeping records_ aligned; it carries only
// the directory attribute.
void ExFatParser::appendFolderPlaceholder(const char* name, bool orphanFolder) {
  const EntryId id = orphanFolder ? catalogue_.orphanFolder(name) : catalogue_.add(name, Catalogue::kFolder);
  if (id == kNoEntry) return;
  ExFatEntryRecord r;
  r.attributes = 0x10;
  records_.push_back(r);
}

}  // namespace quorvel
