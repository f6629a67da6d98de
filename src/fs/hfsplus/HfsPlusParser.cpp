#include "fs/hfsplus/HfsPlusParser.h"

#include <algorithm>
#include <array>

#include "fs/RadixOrder.h"
#include "fs/apple/Decmpfs.h"
#include "fs/TextFormats.h"
#include "io/Arithmetic.h"
#include "io/Prefault.h"
#include "io/SectorScan.h"

namespace quorvel {

using namespace hfsfmt;

namespace {

constexpr const char* kWorkDone = "Work Done.";
constexpr const char* kWorkAborted = "Work Aborted....";
constexpr const char* kBlockSizeNotValid = "BlockSize not valid .Aborting..";
constexpr const char* kNotHfs =
    "not a valid HFS+ volume: the volume header has no \"H+\" or \"HX\" signature of version 4 or 5.";
constexpr const char* kNoCatalog =
    "The catalog file of this HFS+ volume cannot be read (its header node is damaged); the deep mode can still "
    "search the volume for its leaf nodes.";
constexpr const char* kNoLeafNodes = "No catalog leaf node was found on this HFS+ volume.";
constexpr const char* kOutOfMemory = "The volume could not be read: there was not enough memory for its catalogue.";

constexpr std::size_t kDeepChunkBytes = 4u << 20;
// What the deep scan looks at first in a would-be node.
constexpr std::size_t kDescriptorSize = 14;
constexpr std::size_t kDescriptorKind = 8;
constexpr std::size_t kDescriptorHeight = 9;
constexpr std::uint8_t kLeafKindByte = 0xFF;  // -1
constexpr std::uint8_t kLeafHeight = 1;
constexpr std::uint16_t kExtentsKeyLength = 10;  // the first record's, behind the descriptor
// Key length, parent ID, a one-unit name, and a folder record, with its offset slot.
constexpr std::uint64_t kSmallestFolderRecord = 2 + 4 + 2 + 2 + 88 + 2;

bool isLeafDescriptor(const NodeDescriptor& d) {
  return d.kind == static_cast<std::int8_t>(NodeKind::Leaf) && d.height == kLeafHeight && d.recordCount > 0;
}

// A node the deep scan takes as a catalog leaf: a leaf descriptor, record
// offsets in order inside the node, the first right behind the descriptor,
// and a catalog record there.
bool isCatalogLeaf(Bytes node) {
  const NodeDescriptor d = decodeNodeDescriptor(node);
  if (!isLeafDescriptor(d)) return false;
  const std::vector<std::uint16_t> offsets = recordOffsets(node, d.recordCount);
  return !offsets.empty() && offsets.front() == kDescriptorSize && plausibleCatalogRecord(node, offsets.front());
}

// The records of an extents-overflow leaf node at the start of `bytes`, at
// the smallest node size at which its offsets and every record hold
// together; nothing when there is none.
std::vector<ExtentsRecord> extentsLeafRecords(Bytes bytes, std::uint32_t& nodeSize) {
  if (be16(bytes, kDescriptorSize) != kExtentsKeyLength) return {};
  for (std::uint32_t size = kMinNodeSize; size <= kMaxNodeSize && size <= bytes.size(); size *= 2) {
    const Bytes node = bytes.first(size);
    const NodeDescriptor d = decodeNodeDescriptor(node);
    const std::vector<std::uint16_t> offsets = recordOffsets(node, d.recordCount);
    if (offsets.empty() || offsets.front() != kDescriptorSize) continue;
    std::vector<ExtentsRecord> records;
    for (const std::uint16_t offset : offsets) {
      const std::optional<ExtentsRecord> r = decodeExtentsRecord(node, offset);
      if (!r || (r->forkType != kDataFork && r->forkType != kResourceFork)) break;
      records.push_back(*r);
    }
    if (records.size() != offsets.size()) continue;
    nodeSize = size;
    return records;
  }
  return {};
}

std::string permissionText(std::uint16_t mode) {
  static constexpr std::array<std::pair<std::uint16_t, const char*>, 9> kBits = {{{0x40, "-Owner:X"},
                                                                                  {0x80, "-Owner:W"},
                                                                                  {0x100, "-Owner:R"},
                                                                                  {0x1, "-OX"},
                                                                                  {0x2, "-OW"},
                                                                                  {0x4, "-OR"},
                                                                                  {0x8, "-GX"},
                                                                                  {0x10, "-GW"},
                                                                                  {0x20, "-GR"}}};
  std::string text;
  for (const auto& [bit, letters] : kBits)
    if (mode & bit) text += letters;
  return text;
}

// Hands each leaf node of a B-tree file to `visit`, whole: along the chain
// from the first leaf, each node once; when the chain breaks before its last
// leaf, every other node of the file that is a leaf too, in node order. One
// read-ahead serves the walk, so a catalog read node by node costs a few
// large reads.
template <typename Visit>
void forEachLeafNode(const ForkReader& file, const BTreeHeader& header, std::uint64_t volumeBytes, JobContext& job,
                     Visit visit) {
  // No more nodes than the file's extents and the volume can hold, whatever
  // the header and a spoilt fork claim.
  const std::uint64_t fits = std::min(file.allocatedBytes(), volumeBytes) / header.nodeSize;
  const std::uint32_t total = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.totalNodes, fits));
  std::vector<bool> seen(total, false);
  std::vector<std::uint8_t> node(header.nodeSize);
  ReadAhead ahead(file.view());
  const auto readLeaf = [&](std::uint32_t n) {
    file.read(std::uint64_t{n} * header.nodeSize, node, &ahead);
    return isLeafDescriptor(decodeNodeDescriptor(node));
  };
  // The chain is whole when it ends at the leaf the header names last.
  bool chainEnded = header.firstLeafNode == 0 && header.lastLeafNode == 0;
  for (std::uint32_t n = header.firstLeafNode; n != 0 && n < total && !seen[n];) {
    if (!job.checkpoint()) return;
    seen[n] = true;
    if (!readLeaf(n)) break;
    const std::uint32_t next = decodeNodeDescriptor(node).forwardLink;
    visit(n, Bytes(node));
    if (next == 0) chainEnded = n == header.lastLeafNode;
    n = next;
  }
  if (chainEnded) return;
  for (std::uint32_t n = 1; n < total; ++n) {
    if (seen[n]) continue;
    if (n % 256 == 0 && !job.checkpoint()) break;
    if (readLeaf(n)) visit(n, Bytes(node));
  }
}

}  // namespace

// ---------------------------------------------------------------- scanning

void HfsPlusParser::reset() {
  header_ = {};
  catalogFile_ = {};
  catalogNodeSize_ = 0;
  extentsIndexed_ = false;
  nodes_.clear();
  overflow_.clear();
  catalogue_.clear();
  records_.clear();
  byCnid_.clear();
  links_.clear();
  linkTargets_.clear();
  privateFolders_.clear();
  compressed_.clear();
  resourceForks_.clear();
  attributesFile_ = {};
  attributesNodeSize_ = 0;
}

void HfsPlusParser::attachSource(const FileReadSeek& source, const VolumeExtent& volume) {
  view_ = VolumeView(source, volume);
}

bool HfsPlusParser::readVolumeHeader() {
  std::array<std::uint8_t, kVolumeHeaderSize> bytes{};
  view_.read(kVolumeHeaderOffset, bytes);
  // A wrapped volume is read as the HFS+ volume inside: every offset from
  // here on is that volume's.
  if (const std::optional<EmbeddedVolume> embedded = decodeHfsWrapper(bytes)) {
    const VolumeExtent& outer = view_.extent();
    if (embedded->offset >= view_.size()) return false;
    view_ = VolumeView(*view_.source(),
                       {outer.startByte + embedded->offset, std::min(embedded->size, view_.size() - embedded->offset)});
    bytes.fill(0);
    view_.read(kVolumeHeaderOffset, bytes);
  }
  header_ = decodeVolumeHeader(bytes);
  if (!header_.valid()) return false;
  view_ = view_.limitedTo(saturatingProduct(header_.blockSize, header_.totalBlocks));
  return true;
}

std::optional<BTreeHeader> HfsPlusParser::readHeaderNode(const ForkReader& file) const {
  std::array<std::uint8_t, kMinNodeSize> first{};
  if (file.allocatedBytes() < first.size()) return std::nullopt;
  file.read(0, first);
  return decodeHeaderNode(first);
}

bool HfsPlusParser::buildExtentsIndex(JobContext& job) {
  const ForkReader file(view_, blockSize(), forkExtents(kExtentsFileId, header_.extentsFile, nullptr));
  const std::optional<BTreeHeader> header = readHeaderNode(file);
  if (!header) return false;
  forEachLeafNode(file, *header, view_.size(), job, [&](std::uint32_t, Bytes node) {
    const NodeDescriptor d = decodeNodeDescriptor(node);
    for (const std::uint16_t offset : recordOffsets(node, d.recordCount))
      if (const std::optional<ExtentsRecord> r = decodeExtentsRecord(node, offset)) overflow_.add(*r);
  });
  return true;
}

bool HfsPlusParser::readCatalog(JobContext& job) {
  catalogFile_ = ForkReader(view_, blockSize(), forkExtents(kCatalogFileId, header_.catalogFile, &overflow_));
  const std::optional<BTreeHeader> header = readHeaderNode(catalogFile_);
  if (!header) return false;
  catalogNodeSize_ = header->nodeSize;
  // About half the leaf records are folders and files, the rest their
  // threads; no more than the catalog file can hold, whatever the header
  // says.
  const std::uint64_t nodesFit = std::min(catalogFile_.allocatedBytes(), view_.size()) / catalogNodeSize_;
  const std::uint64_t fit = nodesFit * (catalogNodeSize_ / kSmallestFolderRecord);
  const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(header->leafRecords / 2 + 1, fit));
  catalogue_.reserve(expected + 2);  // the root's stand-in and the orphan folder
  records_.reserve(expected);
  prefaultForWriting(records_.data(), expected * sizeof(HfsRecordRef));
  job.setProgressRange(0, static_cast<std::int64_t>(std::min<std::uint64_t>(header->totalNodes, nodesFit)));
  forEachLeafNode(catalogFile_, *header, view_.size(), job, [&](std::uint32_t n, Bytes node) {
    if (nodes_.size() % 64 == 0) job.setProgress(static_cast<std::int64_t>(nodes_.size()));
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({std::uint64_t{n} * catalogNodeSize_});
    addRecordsOf(index, node);
  });
  indexByCnid();
  return true;
}

std::uint32_t HfsPlusParser::guessNodeSize(JobContext& job) const {
  std::uint32_t found = 0;
  std::vector<std::uint8_t> node;
  SectorScan scan(view_, job, {.chunkBytes = kDeepChunkBytes, .stepBytes = kMinNodeSize});
  scan.run([&](std::uint64_t position, Bytes window) -> std::uint64_t {
    if (window[kDescriptorKind] != kLeafKindByte || window[kDescriptorHeight] != kLeafHeight)
      return position + kMinNodeSize;
    for (std::uint32_t size = kMinNodeSize; size <= kMaxNodeSize; size *= 2) {
      if (!view_.contains(position, size)) break;
      node.resize(size);
      view_.read(position, node);
      if (isCatalogLeaf(node)) {
        found = size;
        return kEndScan;
      }
    }
    return position + kMinNodeSize;
  });
  return found;
}

bool HfsPlusParser::scanForLeafNodes(JobContext& job) {
  // The catalog's own header gives the node size while it can be read.
  catalogFile_ = ForkReader(view_, blockSize(), forkExtents(kCatalogFileId, header_.catalogFile, &overflow_));
  if (const std::optional<BTreeHeader> header = readHeaderNode(catalogFile_)) catalogNodeSize_ = header->nodeSize;
  if (catalogNodeSize_ == 0) catalogNodeSize_ = guessNodeSize(job);
  if (catalogNodeSize_ == 0) return false;
  // Nodes start at block boundaries, or every node size inside a block.
  const std::size_t step = std::min<std::uint64_t>(blockSize(), catalogNodeSize_);
  const std::size_t chunk = std::max(kDeepChunkBytes - kDeepChunkBytes % step, step);
  SectorScan scan(view_, job, {.chunkBytes = chunk, .stepBytes = step});
  job.setProgressRange(0, static_cast<std::int64_t>(scan.chunkCount()));
  scan.afterChunk = [&](std::uint64_t next) {
    job.setProgress(static_cast<std::int64_t>(scan.chunksBefore(next)));
    return true;
  };
  std::vector<std::uint8_t> node(catalogNodeSize_);
  std::vector<std::uint8_t> extentsNode;
  scan.run([&](std::uint64_t position, Bytes window) -> std::uint64_t {
    if (window[kDescriptorKind] != kLeafKindByte || window[kDescriptorHeight] != kLeafHeight) return position + step;
    // Without a readable extents-overflow file, its leaves are gathered too.
    if (!extentsIndexed_ && be16(window, kDescriptorSize) == kExtentsKeyLength) {
      extentsNode.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kMaxNodeSize, view_.size() - position)));
      view_.read(position, extentsNode);
      std::uint32_t size = 0;
      for (const ExtentsRecord& r : extentsLeafRecords(extentsNode, size)) overflow_.add(r);
      if (size != 0) return position + std::max<std::uint64_t>(size, step);
    }
    Bytes bytes;
    if (window.size() >= catalogNodeSize_) {
      bytes = window.first(catalogNodeSize_);
    } else {
      if (!view_.contains(position, catalogNodeSize_)) return position + step;
      view_.read(position, node);
      bytes = node;
    }
    if (!isCatalogLeaf(bytes)) return position + step;
    nodes_.push_back({position, catalogFile_.holds(position, catalogNodeSize_)});
    return position + catalogNodeSize_;
  });
  return true;
}

void HfsPlusParser::addRecordsOf(std::uint32_t nodeIndex, Bytes node) {
  const NodeDescriptor d = decodeNodeDescriptor(node);
  if (!isLeafDescriptor(d)) return;
  CatalogRecord& r = scratchRecord_;
  for (const std::uint16_t offset : recordOffsets(node, d.recordCount)) {
    if (!decodeCatalogRecord(node, offset, r) || r.id == 0) continue;
    const bool folder = r.type == CatalogRecordType::Folder;
    // File IDs below 16 are the volume's own files; they are not the user's.
    if (!folder && (r.id < 16 || static_cast<std::int32_t>(r.id) <= 0)) continue;
    // A folder's hard link is a file record, listed as the folder it names.
    const bool folderLink = r.isFolderLink();
    const EntryId id = catalogue_.add(r.name, folder || folderLink ? Catalogue::kFolder : 0);
    if (id == kNoEntry) return;
    catalogue_.setSize(id, folder || folderLink ? 0 : r.dataFork.logicalSize);
    if (folderLink || r.isFileLink()) links_.push_back({id, r.special, folderLink});
    if (!folder && !folderLink && (r.ownerFlags & kCompressedFlag) != 0)
      compressed_.push_back({id});
    else if (!folder && !folderLink && !r.isFileLink() && r.resourceFork.logicalSize > 0)
      resourceForks_.push_back({kNoEntry, id, r.resourceFork.logicalSize});
    records_.push_back({r.id, r.parentId, nodeIndex, offset, r.fileMode, r.createDate, r.accessDate, r.contentModDate});
  }
}

bool HfsPlusParser::readNode(std::uint32_t index, std::vector<std::uint8_t>& node, ReadAhead* ahead) const {
  node.resize(catalogNodeSize_);
  if (index >= nodes_.size()) return false;
  if (deep_) return ahead ? ahead->read(nodes_[index].position, node) : view_.read(nodes_[index].position, node);
  return catalogFile_.read(nodes_[index].position, node, ahead);
}

void HfsPlusParser::readFoundNodes(JobContext& job) {
  job.setProgressRange(0, static_cast<std::int64_t>(nodes_.size()));
  std::vector<std::uint8_t> node;
  ReadAhead ahead(view_);
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    if (!job.checkpoint()) break;
    if (i % 64 == 0) job.setProgress(i);
    readNode(i, node, &ahead);
    addRecordsOf(i, node);
  }
  job.setProgress(static_cast<std::int64_t>(nodes_.size()));
  indexByCnid();
}

void HfsPlusParser::indexByCnid() {
  // By CNID; a CNID met again (an old copy of a node) keeps the record of
  // the catalog file, else the first one read.
  byCnid_.resize(records_.size());
  for (EntryId id = 0; id < byCnid_.size(); ++id) byCnid_[id] = id;
  radixOrder(byCnid_, [this](EntryId id) {
    const bool elsewhere = !nodes_[records_[id].nodeIndex].inCatalogFile;
    return std::uint64_t{records_[id].cnid} << 1 | (elsewhere ? 1 : 0);
  });
  byCnid_.erase(std::unique(byCnid_.begin(), byCnid_.end(),
                            [this](EntryId a, EntryId b) { return records_[a].cnid == records_[b].cnid; }),
                byCnid_.end());
  byCnid_.shrink_to_fit();
}

EntryId HfsPlusParser::entryOf(std::uint32_t cnid) const {
  const auto it = std::lower_bound(byCnid_.begin(), byCnid_.end(), cnid,
                                   [this](EntryId e, std::uint32_t c) { return records_[e].cnid < c; });
  return it != byCnid_.end() && records_[*it].cnid == cnid ? *it : kNoEntry;
}

void HfsPlusParser::linkParentChild(JobContext& job) {
  job.setStatus("Maintaining Parent Child....");
  // Where each entry goes: a folder of the catalogue, the root (a stand-in
  // for the root's folder when its record is lost), or the orphan folder.
  // Copies of a CNID met again stay out of the tree.
  EntryId root = entryOf(kRootFolderId);
  if (root != kNoEntry && !catalogue_.isFolder(root)) root = kNoEntry;
  for (EntryId id = 0; id < records_.size(); ++id) catalogue_.setParent(id, kNoEntry);
  EntryId standIn = kNoEntry;
  for (const EntryId id : byCnid_) {
    if (id == root) continue;
    const std::uint32_t parentId = records_[id].parentCnid;
    const EntryId p = entryOf(parentId);
    if (p != kNoEntry && p != id && catalogue_.isFolder(p)) {
      catalogue_.setParent(id, p);
    } else if (parentId == kRootFolderId) {
      if (root == kNoEntry) root = standIn = catalogue_.add("", Catalogue::kFolder);
      catalogue_.setParent(id, root == kNoEntry ? Catalogue::kUnderOrphans : root);
    } else {
      catalogue_.setParent(id, Catalogue::kUnderOrphans);
    }
  }
  // Resource forks beside their files, in the files' folders.
  for (ResourceFork& fork : resourceForks_) {
    const EntryId parent = catalogue_.parent(fork.file);
    if (parent == kNoEntry) continue;  // a copy left out of the tree
    std::string name(catalogue_.name(fork.file));
    name += kResourceForkSuffix;
    fork.entry = catalogue_.add(name, 0);
    if (fork.entry == kNoEntry) break;
    catalogue_.setParent(fork.entry, parent);
    catalogue_.setSize(fork.entry, fork.size);
  }
  std::erase_if(resourceForks_, [](const ResourceFork& f) { return f.entry == kNoEntry; });
  // Entries with no record of their own (the stand-in, resource forks) list
  // among the rest, but are kept out of byCnid_, which entryOf searches.
  if (standIn == kNoEntry && resourceForks_.empty()) {
    catalogue_.build(root, kOrphanFolderName, &byCnid_);
    return;
  }
  std::vector<EntryId> order;
  order.reserve(byCnid_.size() + resourceForks_.size() + 1);
  for (const EntryId id : byCnid_) {
    order.push_back(id);
    const auto fork = std::lower_bound(resourceForks_.begin(), resourceForks_.end(), id,
                                       [](const ResourceFork& f, EntryId file) { return f.file < file; });
    if (fork != resourceForks_.end() && fork->file == id) order.push_back(fork->entry);
  }
  if (standIn != kNoEntry) order.push_back(standIn);
  catalogue_.build(root, kOrphanFolderName, &order);
}

const HfsPlusParser::ResourceFork* HfsPlusParser::resourceForkEntry(EntryId id) const {
  // Fork entries were made in file order, so they rise with it.
  const auto fork = std::lower_bound(resourceForks_.begin(), resourceForks_.end(), id,
                                     [](const ResourceFork& f, EntryId entry) { return f.entry < entry; });
  return fork != resourceForks_.end() && fork->entry == id ? &*fork : nullptr;
}

namespace {
// The link ID in a private folder's entry name ("iNode1234", "dir_56").
std::optional<std::uint32_t> linkIdIn(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 10)
    return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<unsigned>(c - '0');
  }
  if (id > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}
}  // namespace

void HfsPlusParser::resolveHardLinks() {
  const EntryId root = catalogue_.root();
  if (root == kNoEntry) {
    links_.clear();
    return;
  }
  // What each private folder holds, by link ID.
  const auto targetsIn = [&](std::string_view folderName, std::string_view prefix) {
    std::unordered_map<std::uint32_t, EntryId> targets;
    for (const EntryId folder : catalogue_.children(root)) {
      if (!catalogue_.isFolder(folder) || catalogue_.name(folder) != folderName) continue;
      privateFolders_.push_back(folder);
      for (const EntryId child : catalogue_.children(folder))
        if (const std::optional<std::uint32_t> linkId = linkIdIn(catalogue_.name(child), prefix))
          targets.emplace(*linkId, child);
    }
    return targets;
  };
  const auto files = targetsIn(kFileLinkFolder, kFileLinkPrefix);
  const auto folders = targetsIn(kFolderLinkFolder, kFolderLinkPrefix);
  // A folder link inside the folder it names would hold itself.
  const auto holds = [&](EntryId folder, EntryId entry) {
    for (EntryId at = entry, steps = 0; catalogue_.valid(at) && steps < catalogue_.count();
         at = catalogue_.parent(at), ++steps)
      if (at == folder) return true;
    return false;
  };
  for (const HardLink& link : links_) {
    const auto& targets = link.folder ? folders : files;
    const auto found = targets.find(link.linkId);
    if (found == targets.end() || catalogue_.isFolder(found->second) != link.folder) continue;
    if (link.folder && holds(found->second, link.entry)) continue;
    linkTargets_.emplace(link.entry, found->second);
    if (!link.folder) catalogue_.setSize(link.entry, catalogue_.size(found->second));
  }
  links_.clear();
  links_.shrink_to_fit();
}

void HfsPlusParser::findCompressedFiles(JobContext& job) {
  if (compressed_.empty()) return;
  attributesFile_ =
      ForkReader(view_, blockSize(), forkExtents(kAttributesFileId, header_.attributesFile, &overflow_));
  const std::optional<BTreeHeader> header = readHeaderNode(attributesFile_);
  if (!header) return;
  attributesNodeSize_ = header->nodeSize;
  const auto byEntry = [](const CompressedFile& a, const CompressedFile& b) { return a.entry < b.entry; };
  forEachLeafNode(attributesFile_, *header, view_.size(), job, [&](std::uint32_t n, Bytes node) {
    const NodeDescriptor d = decodeNodeDescriptor(node);
    for (const std::uint16_t offset : recordOffsets(node, d.recordCount)) {
      const std::optional<AttributeRecord> r = decodeAttributeRecord(node, offset);
      if (!r || !r->isDecmpfs) continue;
      const EntryId entry = entryOf(r->fileId);
      const auto file = std::lower_bound(compressed_.begin(), compressed_.end(), CompressedFile{entry}, byEntry);
      if (file == compressed_.end() || file->entry != entry || file->node != kNoNode) continue;
      // The header, to list the size the file's user sees.
      std::array<std::uint8_t, 16> head{};
      if (r->inlineData) {
        std::copy_n(node.begin() + r->dataOffset, std::min<std::size_t>(r->dataSize, head.size()), head.begin());
      } else {
        ForkReader(view_, blockSize(), forkExtents(r->fileId, r->fork, nullptr)).read(0, head);
      }
      const std::optional<DecmpfsHeader> decmpfs = readDecmpfsHeader(head);
      if (!decmpfs) continue;
      file->node = n;
      file->recordOffset = offset;
      catalogue_.setSize(entry, decmpfs->size);
    }
  });
}

const HfsPlusParser::CompressedFile* HfsPlusParser::compressedFile(EntryId id) const {
  const auto file = std::lower_bound(compressed_.begin(), compressed_.end(), id,
                                     [](const CompressedFile& f, EntryId e) { return f.entry < e; });
  return file != compressed_.end() && file->entry == id ? &*file : nullptr;
}

bool HfsPlusParser::readCompressed(EntryId id, const CompressedFile& file, ContentSink& sink) const {
  // Without its attribute, nothing says where the content is.
  if (file.node == kNoNode) return false;
  std::vector<std::uint8_t> node(attributesNodeSize_);
  if (!attributesFile_.read(std::uint64_t{file.node} * attributesNodeSize_, node)) return false;
  const std::optional<AttributeRecord> r = decodeAttributeRecord(node, file.recordOffset);
  if (!r || !r->isDecmpfs) return false;
  std::vector<std::uint8_t> forkValue;
  Bytes attribute;
  if (r->inlineData) {
    attribute = Bytes(node).subspan(r->dataOffset, r->dataSize);
  } else {
    // A value in a fork of its own: no more than a header and one chunk
    // can be of use, whatever the fork claims.
    constexpr std::uint64_t kLargestValue = 16 + (64u << 10) + 1;
    forkValue.resize(static_cast<std::size_t>(std::min(r->fork.logicalSize, kLargestValue)));
    if (!ForkReader(view_, blockSize(), forkExtents(r->fileId, r->fork, nullptr)).read(0, forkValue)) return false;
    attribute = forkValue;
  }
  const std::optional<CatalogRecord> record = fileRecordOf(id);
  if (!record) return false;
  const ForkReader resource = forkOf(*record, true);
  const ResourceForkReader fork{std::min(record->resourceFork.logicalSize, resource.allocatedBytes()),
                                [&resource](std::uint64_t offset, std::span<std::uint8_t> into) {
                                  return resource.read(offset, into);
                                }};
  const DecmpfsResult result = readDecmpfsContent(attribute, fork, sink);
  return result.status == DecmpfsStatus::Ok && result.written == catalogue_.size(id);
}

ForkReader HfsPlusParser::forkOf(const CatalogRecord& file, bool resourceFork) const {
  return ForkReader(view_, blockSize(),
                    forkExtents(file.id, resourceFork ? file.resourceFork : file.dataFork, &overflow_, resourceFork));
}

bool HfsPlusParser::streamWhole(const ForkReader& fork, std::uint64_t size, ContentSink& sink) {
  const std::uint64_t length = std::min(size, fork.allocatedBytes());
  return fork.stream(length, sink) && length == size;
}

EntryId HfsPlusParser::named(EntryId id) const {
  if (linkTargets_.empty()) return id;
  const auto found = linkTargets_.find(id);
  return found == linkTargets_.end() ? id : found->second;
}

std::vector<EntryId> HfsPlusParser::withoutPrivateFolders(std::vector<EntryId> ids) const {
  if (privateFolders_.empty()) return ids;
  std::erase_if(ids, [this](EntryId id) {
    return std::find(privateFolders_.begin(), privateFolders_.end(), id) != privateFolders_.end();
  });
  return ids;
}

std::vector<EntryId> HfsPlusParser::topEntries() const { return withoutPrivateFolders(catalogue_.topEntries()); }

std::vector<EntryId> HfsPlusParser::children(EntryId folder) const {
  if (folder == catalogue_.root()) return withoutPrivateFolders(catalogue_.children(folder));
  return catalogue_.children(named(folder));
}

bool HfsPlusParser::scan(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  try {
    return runJob(source, request, job);
  } catch (const std::exception&) {
    reset();
    job.setStatus(kWorkAborted);
    job.showMessage(kOutOfMemory);
    return false;
  }
}

bool HfsPlusParser::runJob(const FileReadSeek& source, const ScanRequest& request, JobContext& job) {
  reset();
  deep_ = request.mode == RecoveryMode::Deep;
  attachSource(source, request.volume);
  const auto abort = [&](const char* why) {
    job.setStatus(kWorkAborted);
    job.showMessage(why);
    return false;
  };
  if (!readVolumeHeader()) {
    if ((header_.hfsPlus || header_.hfsx) && !validBlockSize(header_.blockSize)) {
      job.setStatus(kBlockSizeNotValid);
      job.showMessage(kBlockSizeNotValid);
      return false;
    }
    return abort(kNotHfs);
  }
  // Without the overflow file, files are read as far as their own eight
  // extents reach; the catalog itself usually needs no more.
  extentsIndexed_ = buildExtentsIndex(job);
  if (deep_) {
    job.setStatus(" scanning for catalog leaf nodes in deep mode ....");
    if (!scanForLeafNodes(job)) return abort(kNoLeafNodes);
    readFoundNodes(job);
  } else if (!readCatalog(job)) {
    return abort(kNoCatalog);
  }
  findCompressedFiles(job);
  linkParentChild(job);
  resolveHardLinks();
  job.setStatus(kWorkDone);
  return true;
}

// ---------------------------------------------------------------- catalogue

EntryTimes HfsPlusParser::times(EntryId id) const {
  if (const ResourceFork* fork = resourceForkEntry(id)) id = fork->file;
  id = named(id);
  if (!valid(id)) return {};
  const HfsRecordRef& r = records_[id];
  return {fromHfsDate(r.createDate), fromHfsDate(r.accessDate), fromHfsDate(r.contentModDate)};
}

RowTexts HfsPlusParser::formatRow(EntryId id) const {
  RowTexts row = FileSystemParser::formatRow(id);
  if (const ResourceFork* fork = resourceForkEntry(id)) id = fork->file;
  id = named(id);
  if (valid(id)) row.attributes = permissionText(records_[id].fileMode);
  return row;
}

std::optional<CatalogRecord> HfsPlusParser::fileRecordOf(EntryId id) const {
  const HfsRecordRef& e = records_[id];
  std::vector<std::uint8_t> node;
  if (!readNode(e.nodeIndex, node)) return std::nullopt;
  std::optional<CatalogRecord> r = decodeCatalogRecord(node, e.recordOffset);
  if (!r || r->id != e.cnid || r->type != CatalogRecordType::File) return std::nullopt;
  // A link whose file was not found has no content of its own to give.
  if (r->isFileLink() || r->isFolderLink()) return std::nullopt;
  return r;
}

bool HfsPlusParser::readContent(EntryId id, ContentSink& sink) const {
  try {
    if (catalogue_.isFolder(id)) return true;
    if (const ResourceFork* fork = resourceForkEntry(id)) {
      const std::optional<CatalogRecord> record = fileRecordOf(fork->file);
      return record && streamWhole(forkOf(*record, true), catalogue_.size(id), sink);
    }
    id = named(id);
    if (!valid(id)) return false;
    if (const CompressedFile* compressed = compressedFile(id)) return readCompressed(id, *compressed, sink);
    const std::optional<CatalogRecord> record = fileRecordOf(id);
    return record && streamWhole(forkOf(*record, false), catalogue_.size(id), sink);
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<FileSystemParser> makeHfsPlusParser() { return std::make_unique<HfsPlusParser>(); }

}  // namespace quorvel
