/*
 * Lists the directory tree of a FAT12/16/32 volume and what its deleted entries still own. A
 * normal scan reads the boot sector, sets the FAT layout, walks the folders from the root and
 * links parents to children. Advanced mode instead searches the volume for FAT copies and
 * directory slots, rebuilds the layout from a boot sector, its FAT32 backup or the "." entries,
 * and builds the tree from the slots it found. Each catalogue entry gets one FatEntryRecord,
 * pushed in the same order, so an entry's id indexes records_ for times and row texts.
 * liveClusters() caches, under liveMutex_, which clusters live entries hold; firstTakenCluster
 * uses that cache to find where a deleted file's clusters went to another file.
 */
#include "fs/fat/FatDirectoryParser.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "fs/fatfamily/FatTimes.h"
#include "io/Arithmetic.h"

namespace quorvel {

using namespace fatfmt;

namespace {
constexpr const char* kLinkingStatus = "maintaining tree Structure in vector...";
constexpr const char* kTreeStatus = "Creating Tree Structure....";
constexpr const char* kTreeDoneStatus = "Tree Structure Created.";

// FAT12 and FAT16 map to their own kinds; every other width, FAT32 included, leaves the switch and
// yields Fat32.
FatEntryKind entryKindOf(FatWidth width) {
  switch (width) {
    case FatWidth::Fat12: return FatEntryKind::Fat12;
    case FatWidth::Fat16: return FatEntryKind::Fat16;
    case FatWidth::Fat32: break;
  }
  return FatEntryKind::Fat32;
}
}  // namespace

// Records and catalogue are emptied together so ids keep indexing records_; the live-cluster cache
// is dropped under the lock that liveClusters() builds it under.
void FatDirectoryParser::clearRecords() {
  records_.clear();
  catalogue_.clear();
  const std::lock_guard lock(liveMutex_);
  liveClusters_.reset();
}

// Keeps records_ no longer than the catalogue after it is cut back to `count` entries; a count at
// or past the size leaves records_ as they are.
void FatDirectoryParser::dropRecordsFrom(std::size_t count) {
  if (count < records_.size()) records_.resize(count);
  catalogue_.truncate(count);
}

// Geometry is reset first so a failed boot check leaves none behind; advanced mode skips the boot
// check, since it can rebuild the layout without one.
bool FatDirectoryParser::scan(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  clearRecords();
  geometry_.reset();
  setDriveFormatted(request.advanced.formatted);
  attachSource(source, request.volume);
  if (request.mode == RecoveryMode::Advanced) return scanAdvanced(request, job);
  if (!checkBootSector()) {
    job.showMessage(wrongFormatMessage());
    return false;
  }
  readFat();
  job.setStatus(walkStatus());
  parseRootDirectory(job);
  job.setStatus(kLinkingStatus);
  linkParentChild();
  job.setStatus(kTreeStatus);
  job.setStatus(kTreeDoneStatus);
  job.setProgressRange(0, 100);
  job.setProgress(100);
  return true;
}

// A boot sector that decodes but names a width this parser does not take counts as none; a failed
// read returns false without touching geometry_.
bool FatDirectoryParser::checkBootSector() {
  std::array<std::uint8_t, 512> sector{};
  if (!volume().read(0, sector)) return false;
  geometry_ = fatGeometry(decodeBiosParameterBlock(sector), volume().size());
  if (geometry_ && !takesWidth(geometry_->width)) geometry_.reset();
  return geometry_.has_value();
}

// Does nothing without a geometry, so it must follow a successful checkBootSector or
// prepareFromFatCopy.
void FatDirectoryParser::readFat() {
  if (!geometry_) return;
  const FatGeometry& g = *geometry_;
  setLayout(g.fatOffset, g.fatBytes, entryKindOf(g.width), g.clusterCount, g.dataOffset, g.clusterSize);
}

std::vector<std::uint8_t> FatDirectoryParser::readRootDirectory() {
  if (!geometry_) return {};
  const FatGeometry& g = *geometry_;
  if (g.width == FatWidth::Fat32) {
    // The root is a cluster chain like any folder, starting where the boot sector says.
    const Placement root{g.rootCluster, driveFormatted() ? g.clusterSize : maxFolderBytes_, driveFormatted()};
    return area().readAll(root, &folderClaims());
  }
  // A fixed FAT12/16 root: the buffer starts zeroed and the read's result is not checked, so bytes
  // that cannot be read stay zero.
  std::vector<std::uint8_t> bytes(g.rootBytes, 0);
  volume().read(g.rootOffset, bytes);
  return bytes;
}

// The placeholder takes id 0 as the root, the one folder parseDirectoryCluster exempts from the
// "." check.
bool FatDirectoryParser::parseRootDirectory(JobContext& job) {
  clearRecords();
  appendFolderPlaceholder(kDummyEntryName, false);
  const std::vector<std::uint8_t> root = readRootDirectory();
  return walkFolders(root, job);
}

void FatDirectoryParser::parseDirectoryCluster(Bytes directory, EntryId folder, bool insideDeletedFolder) {
  // A deleted folder's cluster may have been reused: it still is a folder
  // only when it starts with its own "." entry.
  if ((insideDeletedFolder || chainsDoubted()) && folder != 0) {
    if (classifySlot(directory.first(std::min(directory.size(), kSlotSize))) != SlotKind::Dot) return;
    const ShortEntry dot = decodeShortEntry(directory);
    if (dot.firstCluster(geometry_->width) != common(folder).firstCluster) return;
  }
  LongNameAssembler longName;
  bool pastEnd = false;
  for (std::size_t offset = 0; offset + kSlotSize <= directory.size(); offset += kSlotSize) {
    const Bytes slot = directory.subspan(offset, kSlotSize);
    const SlotKind kind = classifySlot(slot);
    if (kind == SlotKind::LongName) {
      longName.add(slot);
      continue;
    }
    // Dot, label, invalid and never-used slots are passed over; the long-name run is reset so
    // stray long-name slots never attach to a later entry.
    if (kind != SlotKind::Folder && kind != SlotKind::File) {
      // The first never-used slot ends the live directory; what follows
      // are leftovers of an earlier use of the cluster.
      if (kind == SlotKind::NeverUsed) pastEnd = true;
      longName.reset();
      continue;
    }
    const ShortEntry entry = decodeShortEntry(slot);
    // Falls back to the 8.3 name when no valid long name precedes the entry.
    std::optional<std::string> name = longName.assembleLongName(entry);
    // Whatever a deleted folder holds is gone with it.
    appendEntry(entry, name ? *name : shortNameText(entry), folder, kind == SlotKind::Folder,
                pastEnd || insideDeletedFolder);
  }
}

// True only when the cluster holds at least one long-name, folder or file slot and nothing else
// but never-used slots; a wholly never-used cluster gives false.
bool FatDirectoryParser::continuesFolder(Bytes cluster) const {
  bool holdsEntries = false;
  for (std::size_t offset = 0; offset + kSlotSize <= cluster.size(); offset += kSlotSize) {
    switch (classifySlot(cluster.subspan(offset, kSlotSize))) {
      case SlotKind::LongName:
      case SlotKind::Folder:
      case SlotKind::File:
        holdsEntries = true;
        break;
      case SlotKind::NeverUsed:
        break;
      // Another folder's start, a label, or bytes no directory holds.
      case SlotKind::Dot:
      case SlotKind::VolumeLabel:
      case SlotKind::Invalid:
        return false;
    }
  }
  return holdsEntries;
}

// A record is pushed only when the catalogue accepted the entry, which keeps records_ and
// catalogue ids aligned; entries past the directory's end are listed as deleted.
void FatDirectoryParser::appendEntry(const ShortEntry& e, const std::string& name, EntryId parent, bool folder,
                                     bool afterEnd) {
  if (addToCatalogue(name, parent, folder, e.deleted() || afterEnd, e.size) == kNoEntry) return;
  FatEntryRecord r;
  r.firstCluster = e.firstCluster(geometry_->width);
  r.attributes = e.attributes;
  r.creationTenths = e.creationTenths;
  r.creationTime = e.creationTime;
  r.creationDate = e.creationDate;
  r.accessDate = e.accessDate;
  r.writeTime = e.writeTime;
  r.writeDate = e.writeDate;
  records_.push_back(r);
}

EntryTimes FatDirectoryParser::times(EntryId id) const {
  if (id >= records_.size()) return {};
  const FatEntryRecord& r = records_[id];
  // The access date has no time of day, so its time is passed as 0; creation alone carries tenths.
  return {localTimeToFileTime(decodeDosDateTime(r.creationDate, r.creationTime), r.creationTenths),
          localTimeToFileTime(decodeDosDateTime(r.accessDate, 0)),
          localTimeToFileTime(decodeDosDateTime(r.writeDate, r.writeTime))};
}

RowTexts FatDirectoryParser::formatRow(EntryId id) const {
  if (id >= records_.size()) return {};
  const FatEntryRecord& r = records_[id];
  // Creation time, access date, write time and attribute letters, in the row's column order.
  return {rowTimeText(decodeDosDateTime(r.creationDate, r.creationTime)), rowDateText(decodeDosDateTime(r.accessDate, 0)),
          rowTimeText(decodeDosDateTime(r.writeDate, r.writeTime)), attributeText(r.attributes)};
}

// ---------------------------------------------------------------- advanced mode: the FAT-copy search, then the tree rebuilt from a directory-entry scan
using namespace fatfmt;

namespace {
constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kGuessedRootBytes = 512 * kSlotSize;  // 512 root entries
constexpr std::uint64_t kBackupBootSector = 6;                // FAT32
constexpr std::uint64_t kFat12Clusters = 4085;
constexpr const char* kBuildStatus = "Maintaining directory Structure in AdvanceScanning";

// Where cluster 2 lies by the "." entries: each opens the first cluster of
// its folder and names that cluster. The offset most of them agree on.
std::optional<std::uint64_t> dataStartFromDots(const std::vector<DotSlot>& dots, std::uint32_t clusterSize) {
  // Each "." entry votes for the offset of cluster 2: a "." at 1,081,344 naming cluster 10 with
  // 4,096-byte clusters gives 1,081,344 - 8 × 4,096 = 1,048,576.
  std::map<std::uint64_t, std::size_t> votes;
  for (const DotSlot& dot : dots) {
    const std::uint64_t before = (std::uint64_t{dot.cluster} - 2) * clusterSize;
    // Dots lying before their implied start, or whose start is not on a 512-byte sector, cast no
    // vote.
    if (dot.offset < before || (dot.offset - before) % kSectorBytes != 0) continue;
    ++votes[dot.offset - before];
  }
  std::optional<std::uint64_t> best;
  std::size_t bestVotes = 0;
  // The map runs by ascending offset and only a strictly larger count wins, so a tie keeps the
  // lowest offset.
  for (const auto& [start, count] : votes)
    if (count > bestVotes) best = start, bestVotes = count;
  return best;
}

// FAT32 gets the larger cap and every other width the 16-bit one; callers use it to bound cluster
// counts.
std::uint64_t clusterLimit(FatWidth width) { return width == FatWidth::Fat32 ? 0x0FFFFFF5ull : 0xFFF5ull; }
}  // namespace

// FAT copies are sought only as FAT32 or FAT16; FAT12 is told apart later by the cluster count.
FatWidth FatDirectoryParser::advancedWidth() const {
  return copyKind() == FatCopyKind::Fat32 ? FatWidth::Fat32 : FatWidth::Fat16;
}

// Remembers the extent searched so scanAdvanced repeats the search only when the volume extent has
// changed.
void FatDirectoryParser::searchFatCopies(std::size_t limit, JobContext& job) {
  fatCopies_ = findFatCopies(volume(), copyKind(), limit, job);
  searched_ = volume().extent();
}

CandidateLists FatDirectoryParser::findCandidates(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  attachSource(source, request.volume);
  const bool bootValid = checkBootSector();
  if (copyKind() == FatCopyKind::Fat16) job.setStatus("Finding Fat entries....");
  searchFatCopies(static_cast<std::size_t>(std::max(1, request.advanced.maxCandidates)), job);
  CandidateLists lists;
  lists.tfs = numberedItems(copyItemPrefix(), fatCopies_.size());
  std::optional<std::uint32_t> bootValue;
  // The boot sector's own cluster size, in sectors, is offered among the choices only when the
  // boot sector is valid.
  if (bootValid) bootValue = geometry()->clusterSize / geometry()->bytesPerSector;
  lists.sectorsPerCluster = clusterSizeChoices(copyKind(), bootValue);
  return lists;
}

bool FatDirectoryParser::scanAdvanced(const ScanRequest& request, JobContext& job) {
  // A negative request clamps to 0; only an exact 0 falls back to the boot sector, so a negative
  // one ends in the message below.
  std::uint32_t sectorsPerCluster = static_cast<std::uint32_t>(std::max(0, request.advanced.sectorsPerCluster));
  // None chosen: the boot sector's, where it still has one.
  if (sectorsPerCluster == 0 && request.advanced.sectorsPerCluster == 0 && checkBootSector())
    sectorsPerCluster = geometry()->clusterSize / geometry()->bytesPerSector;
  // Accepts 1, 2, 4 … 128 sectors, so clusters of 512 to 65,536 bytes; 8 sectors give 4,096 bytes.
  if (sectorsPerCluster == 0 || sectorsPerCluster > 128 || !isPowerOfTwo(sectorsPerCluster)) {
    job.showMessage("Sectors per cluster must be a power of two from 1 to 128, not " +
                    std::to_string(request.advanced.sectorsPerCluster) + ".");
    return false;
  }
  const std::uint64_t clusterSize = std::uint64_t{sectorsPerCluster} * kSectorBytes;
  if (volume().size() / clusterSize < 1) {
    job.showMessage("The volume is smaller than one cluster of " + std::to_string(clusterSize) + " bytes.");
    return false;
  }
  if (fatCopies_.empty() || !(searched_ == volume().extent()))
    searchFatCopies(static_cast<std::size_t>(std::max(1, request.advanced.maxCandidates)), job);
  std::optional<std::uint64_t> fatCopy;
  const int chosen = request.advanced.tfs;
  // An out-of-range choice leaves no FAT copy, and the layout then comes from the boot sector or
  // from guesses.
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < fatCopies_.size()) fatCopy = fatCopies_[static_cast<std::size_t>(chosen)];
  // From here every non-root folder cluster must open with its own "." entry before its slots are
  // read.
  setChainsDoubted(true);

  const std::uint64_t clusterCount = std::min(volume().size() / clusterSize, clusterLimit(advancedWidth()));
  const SlotScanResult found = scanDirectorySlots(volume(), advancedWidth(), clusterCount, job);
  // Stop during the searches ends them; the tree is still built from what they found.
  job.beginPhase();
  if (!prepareFromFatCopy(fatCopy, sectorsPerCluster, found, job)) return false;

  job.setStatus(kBuildStatus);
  clearRecords();
  // A fixed root whose place was guessed is not read as a whole: only the
  // entries the scan found in it are taken.
  if (rootGuessed_) {
    // Only candidate entries lying between the guessed root's start and end are read as root
    // entries.
    buildFromCandidates({}, found.entries, job, geometry_->rootOffset, geometry_->rootOffset + geometry_->rootBytes);
  } else {
    const std::vector<std::uint8_t> root = readRootDirectory();
    buildFromCandidates(root, found.entries, job);
  }
  job.setStatus(advancedTreeStatus());
  linkParentChild();
  job.setProgressRange(0, 100);
  job.setProgress(100);
  return true;
}

bool FatDirectoryParser::prepareFromFatCopy(std::optional<std::uint64_t> fatCopy, std::uint32_t sectorsPerCluster,
                                            const SlotScanResult& found, JobContext& job) {
  const FatWidth width = advancedWidth();
  const std::uint32_t clusterSize = sectorsPerCluster * kSectorBytes;
  // A valid boot sector of the chosen cluster size knows the layout; a
  // re-formatted volume's new one may not describe the old volume.
  std::optional<FatGeometry> boot;
  // A boot sector is used only when its cluster size matches the one chosen.
  if (checkBootSector() && geometry_->clusterSize == clusterSize) boot = geometry_;
  if (!boot && width == FatWidth::Fat32) {
    std::array<std::uint8_t, kSectorBytes> sector{};
    // FAT32 keeps a backup boot sector at sector 6; it is used when the primary failed or differs
    // in cluster size.
    if (volume().read(kBackupBootSector * kSectorBytes, sector)) {
      const std::optional<FatGeometry> backup = fatGeometry(decodeBiosParameterBlock(sector), volume().size());
      if (backup && backup->width == FatWidth::Fat32 && backup->clusterSize == clusterSize) boot = backup;
    }
  }

  // Only a FAT16 layout with no boot sector has a fixed root whose place must be guessed.
  rootGuessed_ = !boot && width == FatWidth::Fat16;
  FatGeometry g;
  g.width = width;
  g.bytesPerSector = kSectorBytes;
  g.clusterSize = clusterSize;
  g.volumeBytes = volume().size();
  // A boot sector replaces every field set above, its width included.
  if (boot) {
    g = *boot;
  } else {
    const std::uint64_t clusters = volume().size() / clusterSize;
    std::optional<std::uint64_t> dataStart = dataStartFromDots(found.dots, clusterSize);
    if (!dataStart && width == FatWidth::Fat16) {
      // Two FATs of two bytes per cluster behind a 4,096-byte reserved area.
      const std::uint64_t fatBytes = 2 * clusters - (2 * clusters) % kSectorBytes + kSectorBytes;
      dataStart = 2 * (fatBytes + 2048) + kGuessedRootBytes;
    }
    // Fallbacks in order: the volume label's offset, then one slot before the first entry found,
    // else 0.
    if (!dataStart) dataStart = found.labelOffset;
    if (!dataStart && !found.entries.empty()) dataStart = found.entries.front() >= kSlotSize ? found.entries.front() - kSlotSize : 0;
    g.dataOffset = dataStart.value_or(0);
    if (width == FatWidth::Fat16) {
      g.rootBytes = kGuessedRootBytes;
      // The guessed root sits right before the data area, clamped at the volume's start.
      g.rootOffset = g.dataOffset >= kGuessedRootBytes ? g.dataOffset - kGuessedRootBytes : 0;
    } else {
      g.rootCluster = 2;
    }
    if (g.dataOffset >= volume().size()) {
      job.showMessage("No cluster of " + std::to_string(clusterSize) + " bytes fits in the volume.");
      return false;
    }
    g.clusterCount = static_cast<std::uint32_t>(std::min((volume().size() - g.dataOffset) / clusterSize, clusterLimit(width)));
    // The FAT standard tells FAT12 from FAT16 by the cluster count alone.
    if (width == FatWidth::Fat16 && g.clusterCount < kFat12Clusters) g.width = FatWidth::Fat12;
  }
  if (g.clusterCount == 0) {
    job.showMessage("No cluster of " + std::to_string(clusterSize) + " bytes fits in the volume.");
    return false;
  }
  const std::uint64_t entryBits = g.width == FatWidth::Fat32 ? 32 : g.width == FatWidth::Fat16 ? 16 : 12;
  // The FAT offset is the chosen copy, else the boot sector's, else 0.
  g.fatOffset = fatCopy.value_or(boot ? boot->fatOffset : 0);
  // Entries for clusters 0 and 1 are counted too, rounded up to whole bytes: 4,000 FAT12 clusters
  // give (4,002 × 12 + 7) / 8 = 6,003 bytes.
  g.fatBytes = ((std::uint64_t{g.clusterCount} + 2) * entryBits + 7) / 8;
  // Without any FAT, chains end at once and files are read as runs.
  if (!fatCopy && !boot) g.fatBytes = 0;
  geometry_ = g;
  readFat();
  return true;
}

bool FatDirectoryParser::appendCandidate(std::uint64_t offset, EntryId parent) {
  constexpr std::uint64_t kLongNameReach = LongNameAssembler::kMaxSlots * kSlotSize;
  // Reads up to kMaxSlots long-name slots before the entry, fewer near the volume's start, so a
  // name spread over several slots can be joined.
  const std::uint64_t start = offset >= kLongNameReach ? offset - kLongNameReach : 0;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(offset - start) + kSlotSize);
  if (!volume().read(start, bytes)) return false;
  const Bytes all(bytes);
  const std::size_t at = static_cast<std::size_t>(offset - start);
  const SlotKind kind = classifySlot(all.subspan(at, kSlotSize));
  if (kind != SlotKind::Folder && kind != SlotKind::File) return false;
  // The long-name slots right before the entry, in disk order.
  std::size_t runStart = at;
  // Walks back over consecutive long-name slots only; the first other slot ends the run.
  while (runStart >= kSlotSize && classifySlot(all.subspan(runStart - kSlotSize, kSlotSize)) == SlotKind::LongName)
    runStart -= kSlotSize;
  LongNameAssembler longName;
  for (std::size_t k = runStart; k < at; k += kSlotSize) longName.add(all.subspan(k, kSlotSize));
  const ShortEntry entry = decodeShortEntry(all.subspan(at, kSlotSize));
  std::optional<std::string> name = longName.assembleLongName(entry);
  // Candidates are never marked past-the-end: only the entry's own deleted mark lists them as
  // removed.
  appendEntry(entry, name ? *name : shortNameText(entry), parent, kind == SlotKind::Folder, false);
  return true;
}

void FatDirectoryParser::appendFolderPlaceholder(const char* name, bool orphanFolder) {
  const EntryId id = orphanFolder ? catalogue_.orphanFolder(name) : catalogue_.add(name, Catalogue::kFolder);
  if (id == kNoEntry) return;
  FatEntryRecord r;
  // An orphan folder's record carries the directory attribute, the root placeholder the long-name
  // one; both have zero clusters and times.
  r.attributes = orphanFolder ? attribute::directory : attribute::longName;
  records_.push_back(r);
}

// ---------------------------------------------------------------- what deleted files still own

const std::vector<bool>& FatDirectoryParser::liveClusters() const {
  // The lock is held through the build, so concurrent callers build the cache once and the others
  // get the finished vector.
  const std::lock_guard lock(liveMutex_);
  if (liveClusters_) return *liveClusters_;
  // Clusters past the source's end hold nobody's data.
  std::uint64_t count = std::uint64_t{fat().clusterCount()} + 2;
  // Clusters 0 and 1 are counted so cluster numbers index the vector directly, and the count is
  // cut at the cluster holding the source's end.
  if (const std::optional<std::uint32_t> end = area().clusterAt(volume().size())) count = std::min<std::uint64_t>(count, *end + 1ull);
  std::vector<bool> live(static_cast<std::size_t>(count), false);
  for (EntryId id = 0; id < recordCount(); ++id) {
    // Only entries not deleted mark clusters, so the vector shows what living files hold.
    if (catalogue_.isDeleted(id)) continue;
    area().forEachRun(placementOf(id), nullptr, [&](const fatfmt::ClusterArea::Run& run) {
      const std::uint64_t end = std::min<std::uint64_t>(live.size(), std::uint64_t{run.first} + run.clusters);
      for (std::uint64_t c = run.first; c < end; ++c) live[static_cast<std::size_t>(c)] = true;
      return true;
    });
  }
  liveClusters_ = std::move(live);
  return *liveClusters_;
}

std::optional<std::uint32_t> FatDirectoryParser::firstTakenCluster(const fatfmt::Placement& placement,
                                                                   std::uint32_t first, std::uint64_t count) const {
  const std::vector<bool>& live = liveClusters();
  // A driver may leave a deleted file's chain, or the part of it a short or
  // looping chain holds: those entries are the file's own, not another's.
  std::unordered_set<std::uint32_t> left;
  if (placement.contiguous) {
    const std::uint64_t clusterSize = area().clusterSize();
    // The file's remaining chain is followed for at most its length in clusters plus one: 10,000
    // bytes in 4,096-byte clusters allow 3; it stops at a non-cluster value or at a repeat, which
    // ends a looping chain.
    const std::uint64_t wanted = clusterSize ? placement.length / clusterSize + 1 : 0;
    for (std::optional<std::uint32_t> c = placement.firstCluster;
         c && fat().isCluster(*c) && left.size() < wanted && left.insert(*c).second;)
      c = fat().nextCluster(*c);
  }
  // The first cluster a live file holds wins; for a contiguous placement, so does one whose FAT
  // entry is non-zero but is not on the file's own leftover chain: a file from 100 whose chain
  // still runs 100→101 stops at 102 if 102's entry is set.
  for (std::uint64_t c = first; c < std::uint64_t{first} + count; ++c) {
    if (c < live.size() && live[static_cast<std::size_t>(c)]) return static_cast<std::uint32_t>(c);
    const auto cluster = static_cast<std::uint32_t>(c);
    if (placement.contiguous && fat().entry(cluster) != 0 && !left.count(cluster)) return cluster;
  }
  return std::nullopt;
}

}  // namespace quorvel
