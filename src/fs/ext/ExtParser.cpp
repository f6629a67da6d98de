/*
 * Reads an ext volume into the shared catalogue and later streams file content out of it. runJob
 * fixes the order: a superblock (the primary or the first usable copy), the group descriptors, the
 * block bitmap, the journal, then every group's inode table into the name table, the folders'
 * names (live blocks, slack, journal copies, fast commits, revoked blocks), and finally the
 * catalogue build. The journal is opened before the inode tables so deleted inodes can take a
 * journal copy; those copies go to recovered_ in rising inode number, which recovered() searches.
 * For a deleted file, content is cut where its blocks are in use or claimed by another recovered
 * inode.
 */
#include "fs/ext/ExtParser.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

#include "fs/TextFormats.h"
#include "fs/ext/ExtDirectory.h"
#include "fs/ext/ExtParser.h"
#include "io/Arithmetic.h"
#include "io/SectorScan.h"

namespace quorvel {

using namespace extfmt;

namespace {

// Any std::exception that escapes runJob is reported with this message, whatever its cause.
constexpr const char* kOutOfMemory = "The volume could not be read: there was not enough memory for its catalogue.";
constexpr const char* kDescriptorsOutside = "The volume's group descriptor table lies outside the volume.";
// Inode tables are read in pieces this large.
constexpr std::uint64_t kTablePieceBytes = 1u << 20;
// streamInode reads a mapped run at most this many bytes at a time, so one buffer serves runs of
// any length.
constexpr std::uint64_t kContentPieceBytes = 1u << 20;

// Rounds up without forming a + b - 1, so it cannot overflow; b must be non-zero. Example:
// ceilDiv(5000, 4096) = 1 + 1 = 2 blocks.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Tells whether deletion left the block area holding anything: inline data always counts, an
// extent tree only when its header records at least one entry, and a block map when any byte of
// the area is non-zero.
bool blockAreaMaps(const Inode& n) {
  if (n.hasInlineData()) return true;
  if (n.usesExtents()) return decodeExtentHeader(Bytes(n.blockArea.data(), n.blockArea.size())).entries > 0;
  return std::any_of(n.blockArea.begin(), n.blockArea.end(), [](std::uint8_t b) { return b != 0; });
}

// Bits run low-first within each byte, and a bit past the bitmap's end reads as clear. Example:
// bit 10 is bit 2 of byte 1.
bool bitSet(Bytes bitmap, std::uint64_t bit) { return bit / 8 < bitmap.size() && (bitmap[bit / 8] >> (bit % 8)) & 1; }

}  // namespace

// ---------------------------------------------------------------- scanning

void ExtParser::attachSource(const FileReadSeek& source, const VolumeExtent& volume) {
  // Block size and count stay zero until findSuperBlock fills them from the chosen superblock.
  device_ = BlockDevice{VolumeView(source, volume), 0, 0};
}

// On success, bytes holds the chosen superblock, and the device takes its block size and count and
// is cut to blocksCount × blockSize, so later reads past the file system's end fall outside the
// view.
bool ExtParser::findSuperBlock(JobContext& job) {
  std::array<std::uint8_t, kSuperblockBytes> bytes{};
  const VolumeView& view = device_.view;
  const auto usable = [](const Superblock& b, std::uint64_t offset) {
    if (!superblockFault(b).empty()) return false;
    // The primary sits 1024 bytes in; copies open a block of their own.
    return offset == kSuperblockOffset || offset % b.blockSize() == 0;
  };
  std::optional<std::uint64_t> found;
  view.read(kSuperblockOffset, bytes);
  // Kept so the message can say why the primary was refused when no copy turns up either.
  const std::string primaryFault = superblockFault(decodeSuperblock(bytes));
  if (usable(decodeSuperblock(bytes), kSuperblockOffset)) {
    found = kSuperblockOffset;
  } else {
    job.setStatus("searching for a superblock copy...");
    // The scan steps 512 bytes past every candidate; returning kEndScan stops it at the first
    // usable copy, so the copy nearest the start wins.
    SectorScan scan(view, job, {.from = kSuperblockOffset + 512});
    job.setProgressRange(0, static_cast<std::int64_t>(scan.chunkCount()));
    scan.afterChunk = [&](std::uint64_t next) {
      job.setProgress(static_cast<std::int64_t>(scan.chunksBefore(next)));
      return true;
    };
    scan.run([&](std::uint64_t offset, Bytes window) -> std::uint64_t {
      if (le16(window, 56) != kMagic) return offset + 512;
      // bytes is overwritten for each candidate with the magic; when the scan stops on a find, it
      // still holds that copy, which is decoded again below.
      view.read(offset, bytes);
      if (!usable(decodeSuperblock(bytes), offset)) return offset + 512;
      found = offset;
      return kEndScan;
    });
  }
  if (!found) {
    job.showMessage("No usable ext superblock was found on this volume (the one 1024 bytes in: " + primaryFault +
                    "; no copy further on).");
    return false;
  }
  superblockOffset_ = *found;
  super_ = decodeSuperblock(bytes);
  device_.blockSize = super_.blockSize();
  device_.blockCount = super_.blocksCount;
  // saturatingProduct keeps a damaged block count from wrapping into a small limit.
  device_.view = view.limitedTo(saturatingProduct(super_.blocksCount, device_.blockSize));
  job.showMessage(super_.generationName() + " file System");
  return true;
}

// The group count is capped by what the view holds. Example: a 10 MiB view at 4 KiB blocks gives
// 2560 + 1 = 2561 blocks, and with 32768 blocks per group ceilDiv gives 1 group to read.
bool ExtParser::readGroupDescriptors(JobContext& job) {
  const std::uint64_t bs = blockSize();
  // Groups that start beyond what the source holds have nothing to read.
  const std::uint64_t viewBlocks = device_.view.size() / bs + 1;
  const std::uint64_t count = std::min(super_.groupCount(), ceilDiv(viewBlocks, super_.blocksPerGroup));
  const std::uint32_t size = super_.descriptorSize();
  // Descriptors per block, e.g. 4096 / 64 = 64; g % perBlock then picks a group's descriptor
  // inside its block.
  const std::uint64_t perBlock = bs / size;
  const std::uint64_t superblockBlock = superblockOffset_ / bs;
  if (count == 0) {
    job.showMessage(kDescriptorsOutside);
    return false;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(bs));
  std::uint64_t loaded = 0;
  groups_.clear();
  groups_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t g = 0; g < count; ++g) {
    const std::uint64_t at = super_.descriptorBlock(g, superblockBlock);
    // A block is read only when it differs from the last one loaded, so groups sharing a
    // descriptor block cost one read. g == 0 forces the first read because loaded starts at 0,
    // which can be a real block number.
    if (g == 0 || at != loaded) {
      // One descriptor block outside the block count or the view stops the whole scan, not just
      // its group.
      if (at >= device_.blockCount || !device_.view.contains(at * bs, bs)) {
        job.showMessage(kDescriptorsOutside);
        return false;
      }
      device_.view.read(at * bs, block);
      loaded = at;
    }
    groups_.push_back(decodeGroupDescriptor(Bytes(block).subspan(static_cast<std::size_t>((g % perBlock) * size), size), size));
  }
  return true;
}

// journal_ stays empty when the feature is off, the journal is external, its inode cannot be read,
// its map is empty or its index is unusable; the rest of the parse then runs without journal
// copies. Its length is capped at 2^32 - 1 blocks because the index counts in 32 bits.
void ExtParser::openJournal(JobContext& job) {
  journal_.reset();
  if (!super_.hasJournal()) return;
  if (super_.journalInode == 0) {
    if (super_.journalDevice != 0) job.showMessage("The volume's journal is on another device; it is not read.");
    return;
  }
  std::vector<std::uint8_t> raw;
  if (!readInode(super_.journalInode, raw)) return;
  const std::uint64_t bs = blockSize();
  const Inode n = decodeInode(raw, (super_.featureRoCompat & kRoCompatHugeFile) != 0);
  const std::uint64_t blocks = std::min({ceilDiv(n.size, bs), device_.blockCount, std::uint64_t{0xFFFFFFFF}});
  auto runs = std::make_shared<const std::vector<MappedRun>>(mapInode(n, device_, blocks).runs);
  if (runs->empty()) return;
  // The read callback keeps this address of device_, so reads through the index go to this
  // parser's device.
  const BlockDevice* device = &device_;
  // The index reads every block of the journal in order: through a
  // read-ahead while it is built, then (content of a deleted file, from any
  // thread) block by block.
  struct BuildWindow {
    std::mutex lock;
    std::optional<ReadAhead> ahead;
  };
  const auto window = std::make_shared<BuildWindow>();
  window->ahead.emplace(device_.view);
  const auto read = [runs, device, window](std::uint32_t index, std::span<std::uint8_t> out) {
    // upper_bound finds the first run starting after index; only the run before it can hold index,
    // so runs must be in logical order. Example: runs at logical 0 (8 blocks) and 8 (4 blocks):
    // index 9 falls in the second, at its physical start + 1.
    const auto after = std::upper_bound(runs->begin(), runs->end(), index,
                                        [](std::uint32_t i, const MappedRun& r) { return i < r.logical; });
    if (after == runs->begin()) return false;
    const MappedRun& run = *std::prev(after);
    // A journal block in a hole or past a run reads as a failure, never as zeros.
    if (index >= run.logical + run.count || run.zeros) return false;
    // The lock serialises use of the shared read-ahead, since reads may come from any thread.
    const std::lock_guard<std::mutex> hold(window->lock);
    return device->readBlock(run.physical + (index - run.logical), out, window->ahead ? &*window->ahead : nullptr);
  };
  job.setStatus("reading the journal...");
  journal::JournalIndex index(read, static_cast<std::uint32_t>(blocks), static_cast<std::uint32_t>(bs), &job,
                              (super_.featureCompat & kCompatFastCommit) != 0);
  if (!index.usable()) {
    job.showMessage("The volume's journal cannot be read (" + index.fault() + "): deleted files are found without it.");
    return;
  }
  journal::FastCommitLog fastCommits = journal::FastCommitLog::ofJournal(read, index.superblock(), super_.inodeSize);
  {
    const std::lock_guard<std::mutex> hold(window->lock);
    // Dropped under the lock once the index and fast commits are read; later reads pass nullptr
    // and go block by block.
    window->ahead.reset();
  }
  journal_.emplace(device_, super_, std::move(index), std::move(fastCommits));
}

// Reads each group's inode table in pieces of kTablePieceBytes, only up to the slots the
// descriptor counts as used.
void ExtParser::parseGroups(JobContext& job) {
  const std::uint64_t bs = blockSize();
  const std::uint32_t ipg = super_.inodesPerGroup;
  const std::uint32_t inodeSize = super_.inodeSize;
  const bool checksummed = super_.groupsChecksummed();
  const bool hugeFiles = (super_.featureRoCompat & kRoCompatHugeFile) != 0;
  const auto groupCount = static_cast<std::int64_t>(groups_.size());
  job.setProgressRange(0, groupCount);
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(bs));
  const std::uint64_t pieceSlots = std::max<std::uint64_t>(1, kTablePieceBytes / inodeSize);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(pieceSlots * inodeSize));
  std::uint64_t unreadable = 0;
  std::uint64_t inUse = 0;
  // Each group adds ipg minus its free count, clamped so a free count above ipg adds zero; the
  // sum, capped at inodesCount, only sizes the lists.
  for (const GroupDescriptor& d : groups_) inUse += ipg - std::min(d.freeInodes, ipg);
  names_.expect(static_cast<std::size_t>(std::min<std::uint64_t>(inUse, super_.inodesCount)));
  for (std::int64_t g = 0; g < groupCount; ++g) {
    if (!job.checkpoint()) break;
    job.setStatus("parsing group " + std::to_string(g + 1) + "  of " + std::to_string(groupCount) + " ");
    job.setProgress(g + 1);
    const GroupDescriptor& d = groups_[static_cast<std::size_t>(g)];
    // The uninitialised flag is trusted only when group checksums are on.
    if (checksummed && (d.flags & kGroupInodesUninit)) continue;
    std::uint64_t used = ipg;
    // With checksums the unused count marks the tail of never-used slots. Example: ipg 8192 with
    // 8000 unused leaves 192 slots to read.
    if (checksummed) used -= std::min<std::uint64_t>(d.unusedInodes, ipg);
    const std::uint64_t firstNumber = static_cast<std::uint64_t>(g) * ipg + 1;
    if (firstNumber > super_.inodesCount) break;
    // Clamps the last group. Example: inodesCount 20000, ipg 8192: group 2 starts at 16385 and
    // reads at most 3616 slots.
    used = std::min<std::uint64_t>(used, super_.inodesCount - firstNumber + 1);
    if (used == 0) continue;
    // Both the whole block range and its byte range must lie in the view, else the group counts as
    // unreadable.
    if (!device_.holds(d.inodeTable, ceilDiv(used * inodeSize, bs)) ||
        !device_.view.contains(d.inodeTable * bs, used * inodeSize)) {
      ++unreadable;
      continue;
    }
    // Without a readable bitmap, allocation falls back to the inode's own live() test.
    const bool haveBitmap = device_.readBlock(d.inodeBitmap, bitmap);
    for (std::uint64_t s0 = 0; s0 < used; s0 += pieceSlots) {
      const std::uint64_t slots = std::min(pieceSlots, used - s0);
      const std::span<std::uint8_t> bytes(piece.data(), static_cast<std::size_t>(slots * inodeSize));
      device_.view.read(d.inodeTable * bs + s0 * inodeSize, bytes);
      for (std::uint64_t s = 0; s < slots; ++s) {
        const Bytes raw = Bytes(bytes).subspan(static_cast<std::size_t>(s * inodeSize), inodeSize);
        const std::uint16_t mode = le16(raw, 0);
        // Slots whose mode has no known type are never recorded, so never-used and wiped slots do
        // not reach the table.
        if (!isKnownType(mode)) continue;
        const Inode now = decodeInode(raw, hugeFiles);
        InodeInfo info;
        info.number = static_cast<std::uint32_t>(firstNumber + s0 + s);
        const bool allocated = haveBitmap ? bitSet(bitmap, s0 + s) : now.live();
        Bytes slot = raw;
        // Only an unallocated slot with a wiped block area is looked up. Example: slot 37 at
        // 256-byte inodes and 4 KiB blocks is byte 9472: block inodeTable + 2, offset 1280.
        if (!allocated && !blockAreaMaps(now) && journal_) {
          // Deleting a file wipes its map: the journal may hold the inode
          // from while the file lived.
          const std::uint64_t byte = (s0 + s) * inodeSize;
          if (std::optional<LiveInodeCopy> copy = journal_->liveInode(info.number, d.inodeTable + byte / bs, byte % bs, raw)) {
            // Slots are walked in rising inode number, so recovered_ stays sorted for recovered();
            // slot then views the copy's bytes instead of the table's.
            recovered_.push_back({info.number, copy->sequence, std::move(copy->raw)});
            slot = recovered_.back().raw;
            info.bits |= InodeInfo::kFromJournal;
          }
        }
        const Inode n = slot.data() == raw.data() ? now : decodeInode(slot, hugeFiles);
        info.mode = n.mode;
        info.size = n.size;
        if (allocated) info.bits |= InodeInfo::kAllocated;
        if (blockAreaMaps(n)) info.bits |= InodeInfo::kHasMap;
        info.setTimes(n.changed, n.accessed, n.modified);
        names_.addInode(info);
        // Inodes below firstInode other than the root are the volume's own, and their folder
        // blocks are not walked.
        const bool readable = info.number >= super_.firstInode || info.number == kRootInode;
        // A directory is walked if allocated or still mapping; its slot bytes (possibly the
        // journal copy) go to directorySlots_ in the same order as directories_, so
        // parseDirectories finds the k-th at k × inodeSize.
        if (n.isDirectory() && readable && (allocated || info.has(InodeInfo::kHasMap))) {
          directories_.push_back(info.number);
          directorySlots_.insert(directorySlots_.end(), slot.begin(), slot.end());
        }
      }
    }
  }
  if (unreadable > 0)
    job.showMessage(std::to_string(unreadable) + " block groups were left out: their inode tables lie outside the volume.");
}

// Every name found reaches names_ through add; when the folder itself is unallocated, all its
// names count as removed.
void ExtParser::readDirectory(std::uint32_t number, Bytes raw, bool removed, std::vector<std::uint8_t>& block,
                              ReadAhead& ahead) {
  const Inode n = decodeInode(raw, false);
  DirectoryBlockWalk how;
  how.fileTypes = (super_.featureIncompat & kIncompatFileType) != 0;
  how.inodeCount = super_.inodesCount;
  const auto add = [&](const DirectoryName& d) {
    names_.addName(number, d.inode, d.name, typeFromDirEntry(d.fileType), d.removed || removed);
  };
  // What the folder holds now, live or in slack, is not listed again from
  // an older version or a fast commit.
  const bool fastCommitNames = journal_ && journal_->hasFastCommitNames(number);
  // The (inode, name) pairs already given for this folder, used to keep slack, journal copies and
  // fast commits from repeating them.
  std::set<std::pair<std::uint32_t, std::string>> known;
  if (n.hasInlineData()) {
    const auto addNow = [&](const DirectoryName& d) {
      add(d);
      if (fastCommitNames) known.emplace(d.inode, std::string(d.name));
    };
    // Four bytes of parent inode, then entries; more in "system.data".
    walkDirectoryBlock(Bytes(n.blockArea.data() + 4, n.blockArea.size() - 4), how, addNow);
    if (const std::optional<ByteSpan> tail = inlineDataTail(raw)) walkDirectoryBlock(raw.subspan(tail->offset, tail->length), how, addNow);
    if (fastCommitNames) readFastCommitNames(number, known);
    return;
  }
  const FileMap map = mapInode(n, device_, std::min(ceilDiv(n.size, blockSize()), device_.blockCount), mapNodes(n, number));
  const bool hashed = (n.flags & kFlagHashedIndex) != 0;
  // Blocks the journal holds older versions of: the names the kernel wiped
  // when it deleted their files may stand there.
  std::vector<FolderBlock> logged;
  // Collects each mapped block the journal holds copies of; slack is not searched in logical block
  // 0 of a hashed folder, where its hash index lives, matching the live walk below.
  if (journal_)
    for (const MappedRun& run : map.runs)
      for (std::uint64_t k = 0; !run.zeros && k < run.count; ++k)
        if (!journal_->index().copiesOf(run.physical + k).empty())
          logged.push_back({run.physical + k, !(hashed && run.logical + k == 0)});
  // A removed name counts once: a hash index's split leaves stale copies of
  // the entries it moved in the old block's slack.
  const bool older = !logged.empty() || fastCommitNames;
  const auto addNow = [&](const DirectoryName& d) {
    const bool gone = d.removed || removed;
    // Removed names collapse on (inode, name): two slack copies of "b" naming inode 40 give one
    // name. Live names are always added, and are recorded only when older versions will be read,
    // so those do not repeat them.
    if ((gone || older) && !known.emplace(d.inode, std::string(d.name)).second && gone) return;
    add(d);
  };
  // A damaged map may name one block many times; its names count once.
  std::unordered_set<std::uint64_t> seen;
  for (const MappedRun& run : map.runs) {
    if (run.zeros) continue;
    for (std::uint64_t k = 0; k < run.count; ++k) {
      // An unreadable block is skipped without a message.
      if (!seen.insert(run.physical + k).second || !device_.readBlock(run.physical + k, block, &ahead)) continue;
      how.searchSlack = !(hashed && run.logical + k == 0);
      walkDirectoryBlock(block, how, addNow);
    }
  }
  // Journal copies and fast commits come after the live walk, so known already holds every live
  // and slack name of the folder.
  if (!logged.empty()) readFolderCopies(number, n.generation, logged, how, known);
  if (fastCommitNames) readFastCommitNames(number, known);
}

// Adds, as removed, fast-commit names of this folder whose inode is in range, not allocated, and
// not yet known; the type comes from the inode's recorded mode, else 0.
void ExtParser::readFastCommitNames(std::uint32_t number, std::set<std::pair<std::uint32_t, std::string>>& known) {
  journal_->forEachFastCommitName(number, [&](const journal::FastCommitName& d) {
    if (d.inode == 0 || d.inode > super_.inodesCount) return;
    // A name of a file still in use is the folder's to give, if it holds it.
    const InodeInfo* info = names_.findInode(d.inode);
    if (info && info->has(InodeInfo::kAllocated)) return;
    if (known.emplace(d.inode, d.name).second)
      names_.addName(number, d.inode, d.name, info ? info->mode & kTypeMask : 0, true);
  });
}

// how is taken by value, so each logged block's searchSlack applies to every copy the journal
// yields for it without touching the caller's.
void ExtParser::readFolderCopies(std::uint32_t number, std::uint32_t generation, const std::vector<FolderBlock>& logged,
                                 DirectoryBlockWalk how, std::set<std::pair<std::uint32_t, std::string>>& known) {
  for (const FolderBlock& b : logged) {
    how.searchSlack = b.searchSlack;
    journal_->forEachFolderCopy(b.physical, number, generation,
                                [&](Bytes copy) { addOlderNames(number, copy, how, known); });
  }
}

// Every name in an older copy counts as removed; entries with inode 0 are skipped, and a pair
// already in known is not added again.
void ExtParser::addOlderNames(std::uint32_t folder, Bytes block, const DirectoryBlockWalk& how,
                              std::set<std::pair<std::uint32_t, std::string>>& known) {
  walkDirectoryBlock(block, how, [&](const DirectoryName& d) {
    if (d.inode != 0 && known.emplace(d.inode, std::string(d.name)).second)
      names_.addName(folder, d.inode, d.name, typeFromDirEntry(d.fileType), true);
  });
}

// One block buffer and one read-ahead serve all folders; the status text changes every 64 folders,
// the progress every folder.
void ExtParser::parseDirectories(JobContext& job) {
  const auto count = static_cast<std::int64_t>(directories_.size());
  job.setProgressRange(0, count);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize()));
  const std::size_t inodeSize = super_.inodeSize;
  // Folders' blocks mostly follow each other.
  ReadAhead ahead(device_.view);
  for (std::int64_t k = 0; k < count; ++k) {
    if (!job.checkpoint()) break;
    if (k % 64 == 0) job.setStatus("parsing inode entry " + std::to_string(k + 1) + "  of " + std::to_string(count) + " ");
    job.setProgress(k + 1);
    const std::uint32_t number = directories_[static_cast<std::size_t>(k)];
    const InodeInfo* info = names_.findInode(number);
    const bool removed = !info || !info->has(InodeInfo::kAllocated);
    readDirectory(number, Bytes(directorySlots_).subspan(static_cast<std::size_t>(k) * inodeSize, inodeSize), removed, block,
                  ahead);
  }
  job.setStatus("parsed inode entry " + std::to_string(count) + "  of " + std::to_string(count) + " ");
  job.setProgress(count);
}

// Walks revoked blocks to find first blocks of freed folders that parseGroups did not keep.
// directories_ is in rising inode order, as parseGroups pushed it, which binary_search needs; only
// unallocated directory inodes take the names, and known is kept per folder across blocks.
void ExtParser::readRevokedFolders(JobContext& job) {
  if (!journal_ || !job.checkpoint()) return;
  const journal::JournalIndex& index = journal_->index();
  DirectoryBlockWalk how;
  how.fileTypes = (super_.featureIncompat & kIncompatFileType) != 0;
  how.inodeCount = super_.inodesCount;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(blockSize()));
  std::map<std::uint32_t, std::set<std::pair<std::uint32_t, std::string>>> known;
  std::optional<std::uint64_t> last;
  for (const journal::Revocation& r : index.revocations()) {
    // Consecutive revocations of the same block are visited once.
    if (r.fileSystemBlock == last) continue;  // newest first: one visit per block
    last = r.fileSystemBlock;
    for (const journal::JournalCopy& copy : index.copiesOf(r.fileSystemBlock)) {
      if (!index.read(copy, data)) continue;
      const std::optional<std::uint32_t> folder = folderOfFirstBlock(data, how.fileTypes);
      // A folder read through its map has had this block's versions already.
      if (!folder || std::binary_search(directories_.begin(), directories_.end(), *folder)) continue;
      const InodeInfo* info = names_.findInode(*folder);
      if (!info || info->has(InodeInfo::kAllocated) || (info->mode & kTypeMask) != kTypeDirectory) continue;
      addOlderNames(*folder, data, how, known[*folder]);
    }
  }
}

// The folder lists are freed before build, which no longer needs them, lowering peak memory.
void ExtParser::buildCatalogue(JobContext& job) {
  directories_.clear();
  directories_.shrink_to_fit();
  directorySlots_.clear();
  directorySlots_.shrink_to_fit();
  job.setStatus("clearing vector....");
  job.setStatus("Maintaining Parent Child....");
  names_.build(kRootInode, super_.firstInode);
  job.setStatus("filling root entries in  tree....");
}

// Any std::exception leaves the names and folder lists empty and the scan failed; other throws
// pass through.
bool ExtParser::scan(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  try {
    return runJob(source, request, job);
  } catch (const std::exception&) {
    names_.clear();
    directories_.clear();
    directorySlots_.clear();
    job.showMessage(kOutOfMemory);
    return false;
  }
}

// Every field is reset so one parser can scan again. A cancelled step stops early, yet the
// catalogue is still built from what was gathered and the scan returns true.
bool ExtParser::runJob(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  names_.clear();
  groups_.clear();
  directories_.clear();
  directorySlots_.clear();
  journal_.reset();
  recovered_.clear();
  claims_.clear();
  claimsMade_ = false;
  longestClaim_ = 0;
  attachSource(source, request.volume);
  blockBitmap_ = AllocationBitmap();
  if (!findSuperBlock(job) || !readGroupDescriptors(job)) return false;
  openBlockBitmap();
  openJournal(job);
  parseGroups(job);
  parseDirectories(job);
  readRevokedFolders(job);
  buildCatalogue(job);
  return true;
}

// ---------------------------------------------------------------- catalogue

std::string ExtParser::permissionText(std::uint16_t mode) {
  // Lists the nine permission bits from bit 0 up; type and special bits are ignored. Example: mode
  // 0644 sets bits 2, 5, 7 and 8, giving "-OR-GR-UW-UR".
  static constexpr std::array<const char*, 9> kLetters = {"-OE", "-OW", "-OR", "-GE", "-GW", "-GR", "-UE", "-UW", "-UR"};
  std::string text;
  for (std::size_t bit = 0; bit < kLetters.size(); ++bit)
    if (mode & (1u << bit)) text += kLetters[bit];
  return text;
}

EntryTimes ExtParser::times(EntryId id) const { return names_.times(id); }

RowTexts ExtParser::formatRow(EntryId id) const {
  if (!names_.valid(id)) return {};
  RowTexts row = FileSystemParser::formatRow(id);
  const InodeInfo* i = names_.inodeOf(id);
  // Uses the inode's mode when the entry has one, else the mode kept on the name.
  row.attributes = permissionText(i ? i->mode : names_.at(id).mode);
  return row;
}

// Numbers start at 1. Example: ipg 8192, number 8193 is group 1, slot 0. Zero means no position,
// for number 0, ipg 0 or a group beyond the table.
std::uint64_t ExtParser::inodePosition(std::uint32_t number) const {
  if (number == 0 || super_.inodesPerGroup == 0) return 0;
  const std::uint64_t group = (number - 1) / super_.inodesPerGroup;
  const std::uint64_t slot = (number - 1) % super_.inodesPerGroup;
  if (group >= groups_.size()) return 0;
  return groups_[static_cast<std::size_t>(group)].inodeTable * blockSize() + slot * super_.inodeSize;
}

const RecoveredInode* ExtParser::recovered(std::uint32_t number) const {
  const auto it = std::lower_bound(recovered_.begin(), recovered_.end(), number,
                                   [](const RecoveredInode& r, std::uint32_t n) { return r.number < n; });
  return it != recovered_.end() && it->number == number ? &*it : nullptr;
}

// Only a recovered inode gets a reader, tied to its copy's journal sequence so its map nodes match
// that time.
MapNodeReader ExtParser::mapNodes(const Inode& n, std::uint32_t number) const {
  const RecoveredInode* r = recovered(number);
  if (!r || !journal_) return {};
  return journal_->mapNodesAt(n, number, r->sequence);
}

// Prefers the journal copy; otherwise raw is resized to inodeSize and zero-filled, and the result
// is false when no position is known or the read fails.
bool ExtParser::readInode(std::uint32_t number, std::vector<std::uint8_t>& raw) const {
  if (const RecoveredInode* r = recovered(number)) {
    raw = r->raw;
    return true;
  }
  const std::uint64_t at = inodePosition(number);
  raw.assign(super_.inodeSize, 0);
  return at != 0 && device_.view.read(at, raw);
}

// Bit 0 of the bitmap is firstDataBlock; the callback gives one group's bitmap block and fails for
// groups past the descriptor table.
void ExtParser::openBlockBitmap() {
  const std::uint64_t perGroup = super_.blocksPerGroup;
  if (perGroup == 0 || super_.blocksCount <= super_.firstDataBlock) {
    blockBitmap_ = AllocationBitmap();
    return;
  }
  // Blocks of groups the table does not reach count as in use.
  const std::uint64_t blocks = std::min(super_.blocksCount - super_.firstDataBlock,
                                        saturatingProduct(groups_.size(), perGroup));
  blockBitmap_ = AllocationBitmap(
      blocks, perGroup, static_cast<std::size_t>(blockSize()), AllocationBitmap::BitOrder::LowFirst,
      [this](std::uint64_t group, std::span<std::uint8_t> out) {
        if (group >= groups_.size()) return false;
        const GroupDescriptor& d = groups_[static_cast<std::size_t>(group)];
        // A group whose bitmap was never written has no block in use.
        if (super_.groupsChecksummed() && (d.flags & kGroupBlocksUninit)) return true;
        return device_.readBlock(d.blockBitmap, out);
      });
}

std::optional<std::uint64_t> ExtParser::firstBlockInUse(std::uint64_t first, std::uint64_t count) const {
  if (count == 0) return std::nullopt;
  // Blocks before the first data block belong to the volume, so they count as in use at once.
  if (first < super_.firstDataBlock) return first;
  const std::optional<std::uint64_t> bit = blockBitmap_.firstInUse(first - super_.firstDataBlock, count);
  if (!bit) return std::nullopt;
  return *bit + super_.firstDataBlock;
}

// Counts the blocks from first, up to count, before the first block claimed by a recovered inode
// whose journal age exceeds this file's. With fewer than two recovered inodes nothing else can
// claim, so all count; the claims are built once, under the mutex.
std::uint64_t ExtParser::untakenLater(std::uint64_t first, std::uint64_t count, std::uint32_t sequence) const {
  if (recovered_.size() < 2) return count;
  const journal::JournalIndex& index = journal_->index();
  {
    const std::lock_guard lock(claimsMutex_);
    if (!claimsMade_) {
      const bool hugeFiles = (super_.featureRoCompat & kRoCompatHugeFile) != 0;
      for (const RecoveredInode& r : recovered_) {
        const Inode n = decodeInode(r.raw, hugeFiles);
        const std::uint64_t limit = std::min(ceilDiv(n.size, blockSize()), device_.blockCount);
        for (const MappedRun& run : mapInode(n, device_, limit, mapNodes(n, r.number)).runs)
          if (!run.zeros) {
            claims_.push_back({run.physical, run.count, index.age(r.sequence)});
            longestClaim_ = std::max(longestClaim_, run.count);
          }
      }
      std::sort(claims_.begin(), claims_.end(), [](const BlockClaim& a, const BlockClaim& b) { return a.first < b.first; });
      claimsMade_ = true;
    }
  }
  const std::uint32_t age = index.age(sequence);
  std::uint64_t untaken = count;
  // Only claims that start within the longest claim's reach can overlap.
  const std::uint64_t from = first >= longestClaim_ ? first - longestClaim_ + 1 : 0;
  auto it = std::lower_bound(claims_.begin(), claims_.end(), from,
                             [](const BlockClaim& c, std::uint64_t b) { return c.first < b; });
  for (; it != claims_.end() && it->first < first + untaken; ++it)
    if (it->age > age && it->first + it->count > first) untaken = std::max(it->first, first) - first;
  return untaken;
}

// Returns the first run where the file no longer owns every block, and how many it owns. Example:
// run at 500 of 8 blocks with 503 in use gives own 3.
std::optional<ExtParser::MapCut> ExtParser::firstTaken(const FileMap& map, std::uint32_t number) const {
  // A removed file: its blocks are its own only while nothing took them,
  // not even a file deleted after it.
  const RecoveredInode* mine = recovered(number);
  for (std::size_t r = 0; r < map.runs.size(); ++r) {
    const MappedRun& run = map.runs[r];
    if (run.zeros) continue;
    const std::uint64_t untaken = mine ? untakenLater(run.physical, run.count, mine->sequence) : run.count;
    const std::optional<std::uint64_t> used = firstBlockInUse(run.physical, untaken);
    const std::uint64_t own = used ? *used - run.physical : untaken;
    if (own < run.count) return MapCut{r, own};
  }
  return std::nullopt;
}

// True only when what was written is the whole file; false when the sink fails or content is
// missing or unreadable.
bool ExtParser::streamInode(std::uint32_t number, ContentSink& sink) const {
  std::vector<std::uint8_t> raw;
  if (!readInode(number, raw)) return false;
  const Inode n = decodeInode(raw, (super_.featureRoCompat & kRoCompatHugeFile) != 0);
  if (!n.isRegular() && !n.isSymlink()) return true;  // other types have no content
  const std::uint64_t bs = blockSize();
  if (n.isFastSymlink(bs)) return sink.write(Bytes(n.blockArea.data(), static_cast<std::size_t>(n.size)));
  if (n.hasInlineData()) {
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(n.size, kBlockAreaBytes));
    if (!sink.write(Bytes(n.blockArea.data(), head))) return false;
    if (n.size <= head) return true;
    const std::optional<ByteSpan> tail = inlineDataTail(raw);
    if (!tail) return false;
    const std::size_t rest = static_cast<std::size_t>(std::min<std::uint64_t>(n.size - head, tail->length));
    // Inline content is whole only when the head and the tail together reach the size.
    return sink.write(Bytes(raw).subspan(tail->offset, rest)) && head + rest == n.size;
  }

  const InodeInfo* info = names_.findInode(number);
  const bool deleted = info && !info->has(InodeInfo::kAllocated);
  // The map is wiped and nothing gave it back: zeros would be invented bytes.
  if (deleted && !blockAreaMaps(n)) return n.size == 0;
  const std::uint64_t limit = std::min(ceilDiv(n.size, bs), device_.blockCount);
  FileMap map = mapInode(n, device_, limit, mapNodes(n, number));
  std::uint64_t outSize = n.size;
  // A size beyond both the map and the volume is a damaged size, not a hole.
  const std::uint64_t mappedBytes = saturatingProduct(map.mappedBlocks(), bs);
  bool complete = !map.damaged;
  // Example: size 10 GiB, two mapped 4 KiB blocks, a 1 GiB view: output is cut to 8192 bytes and
  // marked incomplete. A size below the view keeps trailing zeros as a hole.
  if (outSize > mappedBytes && outSize > device_.view.size()) {
    outSize = mappedBytes;
    complete = false;
  }
  if (deleted) {
    if (const std::optional<MapCut> cut = firstTaken(map, number)) {
      // What remains is what the file still owns; it is not the whole file.
      outSize = std::min(outSize, (map.runs[cut->run].logical + cut->count) * bs);
      complete = false;
      map.runs.resize(cut->run + 1);
      map.runs[cut->run].count = cut->count;
    }
  }

  std::vector<std::uint8_t> piece;
  std::uint64_t position = 0;
  // Gaps between runs and after the last are written as zeros; a failed read marks the result
  // incomplete but streaming goes on.
  for (const MappedRun& run : map.runs) {
    const std::uint64_t start = run.logical * bs;
    if (start >= outSize) break;
    if (start > position && !sink.zeros(start - position)) return false;
    const std::uint64_t length = std::min(run.count * bs, outSize - start);
    if (run.zeros) {
      if (!sink.zeros(length)) return false;
    } else {
      for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t n2 = std::min(kContentPieceBytes, length - done);
        piece.resize(static_cast<std::size_t>(n2));
        complete = device_.view.read(run.physical * bs + done, piece) && complete;
        if (!sink.write(piece)) return false;
        done += n2;
      }
    }
    position = start + length;
  }
  if (position < outSize && !sink.zeros(outSize - position)) return false;
  return complete;
}

bool ExtParser::readContent(EntryId id, ContentSink& sink) const {
  // A folder reports success with no content; an invalid id reports failure.
  if (!names_.valid(id) || catalogue_.isFolder(id)) return names_.valid(id);
  const InodeInfo* i = names_.inodeOf(id);
  if (!i) return true;  // a name whose inode is gone or taken: nothing to invent
  try {
    return streamInode(i->number, sink);
  } catch (const std::exception&) {
    return false;
  }
}

// No state for types without content or an unreadable inode; Intact for content in the inode,
// allocated or unknown inodes and untouched maps, Lost for a wiped map, else the kept prefix
// weighed against the size.
std::optional<ContentState> ExtParser::inodeContentState(std::uint32_t number) const {
  std::vector<std::uint8_t> raw;
  if (!readInode(number, raw)) return std::nullopt;
  const Inode n = decodeInode(raw, (super_.featureRoCompat & kRoCompatHugeFile) != 0);
  if (!n.isRegular() && !n.isSymlink()) return std::nullopt;  // other types have no content
  const std::uint64_t bs = blockSize();
  // Content kept in the inode itself goes with it.
  if (n.isFastSymlink(bs) || n.hasInlineData()) return ContentState::Intact;
  const InodeInfo* info = names_.findInode(number);
  if (!info || info->has(InodeInfo::kAllocated)) return ContentState::Intact;
  // Deleting wipes the map and the size with it (an empty file looks the
  // same): nothing says where the content lay.
  if (!blockAreaMaps(n)) return ContentState::Lost;
  const FileMap map = mapInode(n, device_, std::min(ceilDiv(n.size, bs), device_.blockCount), mapNodes(n, number));
  const std::optional<MapCut> cut = firstTaken(map, number);
  if (!cut) return ContentState::Intact;
  return contentStateOfKept(saturatingProduct(map.runs[cut->run].logical + cut->count, bs), n.size);
}

std::optional<ContentState> ExtParser::contentState(EntryId id) const {
  // Only deleted entries that are not folders get a state.
  if (!names_.valid(id) || catalogue_.isFolder(id) || !catalogue_.isDeleted(id)) return std::nullopt;
  const InodeInfo* i = names_.inodeOf(id);
  // A removed name whose inode another file holds now, or whose inode is gone.
  if (!i) return ContentState::Lost;
  try {
    return inodeContentState(i->number);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const char* ExtParser::recoveredFrom(EntryId id) const {
  const InodeInfo* i = names_.inodeOf(id);
  // Names the journal only for inodes whose slot came from a journal copy.
  return i && i->has(InodeInfo::kFromJournal) ? "journal" : nullptr;
}

std::unique_ptr<FileSystemParser> makeExtParser() { return std::make_unique<ExtParser>(); }

}  // namespace quorvel
