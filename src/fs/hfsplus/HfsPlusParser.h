#pragma once
// The HFS+ and HFSX parser: the catalog B-tree's leaf records (or, in Deep
// mode, those of every catalog leaf node found on the volume) become the
// catalogue; files are read through their data fork's extents.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/FileSystemParser.h"
#include "fs/hfsplus/HfsFork.h"
#include "fs/hfsplus/HfsVolumeHeader.h"

namespace quorvel {

// One collected catalog leaf node. Standard mode: the node's byte offset in
// the catalog file; Deep mode: its byte offset in the volume.
struct HfsNode {
  std::uint64_t position = 0;
  // Deep mode: whether the node lies in the catalog file as the volume
  // header places it. Its records win over copies found elsewhere (the
  // journal, freed space), which may be older.
  bool inCatalogFile = true;
};

// Where a catalogue entry's record lies, to read its forks back, and the
// dates its times are made from (seconds from 1904, as recorded).
struct HfsRecordRef {
  std::uint32_t cnid = 0;
  std::uint32_t parentCnid = 0;
  std::uint32_t nodeIndex = 0;      // into the parser's node list
  std::uint16_t recordOffset = 0;   // within its node
  std::uint16_t fileMode = 0;
  std::uint32_t createDate = 0;
  std::uint32_t accessDate = 0;
  std::uint32_t contentModDate = 0;
};

class HfsPlusParser : public FileSystemParser {
 public:
  static constexpr const char* kOrphanFolderName = "ORPHAN_ENTRY";
  static constexpr std::string_view kResourceForkSuffix = ".rsrc";

  bool scan(const FileReadSeek& source, const ScanRequest& request, JobContext& job) override;

  // From the record's dates, as asked: a catalogue entry need not keep
  // them twice.
  EntryTimes times(EntryId id) const override;
  RowTexts formatRow(EntryId id) const override;
  bool readContent(EntryId id, ContentSink& sink) const override;
  // Without the private folders that hold what hard links name; a folder
  // link lists the folder it names.
  std::vector<EntryId> topEntries() const override;
  std::vector<EntryId> children(EntryId folder) const override;

  // ---- the scan steps, in the order the jobs run them
  void attachSource(const FileReadSeek& source, const VolumeExtent& volume);
  // Reads and checks the volume header; false when it is none.
  bool readVolumeHeader();
  // The data-fork records of the extents-overflow file. False when the file
  // cannot be read as a B-tree (Deep mode goes on without it).
  bool buildExtentsIndex(JobContext& job);
  // Standard mode: every folder and file record of the catalog's leaf
  // nodes, read through all its extents in one walk. False when the
  // catalog's header node cannot be read.
  bool readCatalog(JobContext& job);
  // Deep mode: catalog leaf nodes anywhere on the volume, and the
  // extents-overflow file's leaves when its own B-tree cannot be read.
  bool scanForLeafNodes(JobContext& job);
  // Deep mode: every folder and file record of the nodes found.
  void readFoundNodes(JobContext& job);
  // Entries under their parent folders; those whose parent is lost under "ORPHAN_ENTRY".
  void linkParentChild(JobContext& job);
  // Each hard link to the file or folder it names in the private folders;
  // those folders leave the tree.
  void resolveHardLinks();
  // The attribute of each file stored compressed, from the attributes
  // B-tree; the list then shows the size its user sees.
  void findCompressedFiles(JobContext& job);

  // ---- what the steps found
  const hfsfmt::VolumeHeader& volumeHeader() const { return header_; }
  std::uint32_t catalogNodeSize() const { return catalogNodeSize_; }
  const std::vector<HfsNode>& catalogNodes() const { return nodes_; }
  const hfsfmt::ExtentsOverflow& extentsOverflow() const { return overflow_; }
  // The entry of a CNID, or kNoEntry.
  EntryId entryOf(std::uint32_t cnid) const;

 private:
  bool runJob(const FileReadSeek& source, const ScanRequest& request, JobContext& job);
  void reset();
  bool valid(EntryId id) const { return id < records_.size(); }
  std::uint64_t blockSize() const { return header_.blockSize; }
  // Reads collected node `index` into `node` (catalog node size).
  bool readNode(std::uint32_t index, std::vector<std::uint8_t>& node, ReadAhead* ahead = nullptr) const;
  // Reads a B-tree's header node through the fork's first extent: its header record.
  std::optional<hfsfmt::BTreeHeader> readHeaderNode(const hfsfmt::ForkReader& file) const;
  // The entry's file record, read back from its node.
  std::optional<hfsfmt::CatalogRecord> fileRecordOf(EntryId id) const;
  struct CompressedFile;
  const CompressedFile* compressedFile(EntryId id) const;
  bool readCompressed(EntryId id, const CompressedFile& file, ContentSink& sink) const;
  // A file's data or resource fork, through its extents and the overflow file.
  hfsfmt::ForkReader forkOf(const hfsfmt::CatalogRecord& file, bool resourceFork) const;
  // The first `size` bytes of a fork; a size past its blocks is cut to them,
  // and the content is then not whole.
  static bool streamWhole(const hfsfmt::ForkReader& fork, std::uint64_t size, ContentSink& sink);
  // The node size of the catalog's leaf nodes, told by the first one that
  // holds together at some node size.
  std::uint32_t guessNodeSize(JobContext& job) const;
  void addRecordsOf(std::uint32_t nodeIndex, Bytes node);
  // The entries by CNID, once every record is read.
  void indexByCnid();
  // The entry a hard link names, else the entry itself.
  EntryId named(EntryId id) const;
  std::vector<EntryId> withoutPrivateFolders(std::vector<EntryId> ids) const;

  VolumeView view_;
  hfsfmt::VolumeHeader header_;
  hfsfmt::ForkReader catalogFile_;
  std::uint32_t catalogNodeSize_ = 0;
  bool deep_ = false;
  bool extentsIndexed_ = false;  // the extents-overflow file was read as a B-tree
  std::vector<HfsNode> nodes_;
  hfsfmt::ExtentsOverflow overflow_;
  std::vector<HfsRecordRef> records_;  // by entry id, in the order read
  std::vector<EntryId> byCnid_;        // the entries shown, by CNID
  hfsfmt::CatalogRecord scratchRecord_;  // the scan decodes each record into it
  struct HardLink {
    EntryId entry = kNoEntry;
    std::uint32_t linkId = 0;
    bool folder = false;
  };
  std::vector<HardLink> links_;                     // as read, until resolved
  std::unordered_map<EntryId, EntryId> linkTargets_;  // link entry -> the entry it names
  std::vector<EntryId> privateFolders_;             // left out of the tree
  // Files whose owner flags say their content is stored compressed, and
  // where their "com.apple.decmpfs" attribute lies (kNoNode: not found).
  struct CompressedFile {
    EntryId entry = kNoEntry;
    std::uint32_t node = kNoNode;  // in the attributes file
    std::uint16_t recordOffset = 0;
  };
  static constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
  // A file's resource fork, offered as an entry of its own beside the file
  // ("NAME.rsrc"); a compressed file's holds its data and is not offered.
  struct ResourceFork {
    EntryId entry = kNoEntry;  // the fork's own entry (kNoEntry until linked)
    EntryId file = kNoEntry;
    std::uint64_t size = 0;  // as the file's record gives it
  };
  std::vector<ResourceFork> resourceForks_;  // by file, and by entry once linked
  const ResourceFork* resourceForkEntry(EntryId id) const;
  std::vector<CompressedFile> compressed_;  // by entry
  hfsfmt::ForkReader attributesFile_;
  std::uint32_t attributesNodeSize_ = 0;
};

std::unique_ptr<FileSystemParser> makeHfsPlusParser();

}  // namespace quorvel
