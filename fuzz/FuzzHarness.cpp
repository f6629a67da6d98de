/*
 * Runs one fuzz input through a chosen part of the program: a file-system parser, the partition
 * listing, a decompressor, the ext journal reader, the settings loader, the carving engine or the
 * DMG reader. exerciseTarget picks the step by target name and gives it a file path. Byte targets
 * instead receive the file's whole content through exerciseBytes, which the libFuzzer entry also
 * calls directly. Several steps cap their work with byte and entry budgets so that one large input
 * cannot stall a run. Some steps call std::abort when a decoder's reported counts disagree with
 * its buffers.
 */
#include "fuzz/FuzzHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "codecs/AdcDecoder.h"
#include "codecs/LzfseDecoder.h"
#include "codecs/LzvnDecoder.h"
#include "fs/CatalogueWalk.h"
#include "fs/apple/Decmpfs.h"
#include "fs/ext/FastCommitLog.h"
#include "fs/ext/JournalIndex.h"
#include "fs/ntfs/Lznt1.h"
#include "io/FileReadSeek.h"
#include "io/JobContext.h"
#include "io/VolumeView.h"
#include "io/images/DmgImage.h"
#include "io/images/UdifStructures.h"
#include "raw/SettingsFile.h"
#include "raw/SignatureTable.h"
#include "raw/CarvingEngine.h"
#include "volumes/VolumeList.h"
#include "volumes/VolumeRecord.h"

namespace quorvel::fuzz {

namespace {

// Content beyond this much per input says nothing new and only slows the run.
constexpr std::uint64_t kContentBudget = 64ull << 20;
// The most catalogue entries one file-system input may visit; the walk callback returns false once
// this many have been seen.
constexpr std::uint64_t kEntryBudget = 200000;

// A content sink that only counts bytes against a budget held by reference. Each entry gets a
// fresh sink, but all of them draw on the one 64 MiB budget of the walk.
class BoundedSink : public ContentSink {
 public:
  explicit BoundedSink(std::uint64_t& budget) : budget_(budget) {}
  bool write(Bytes data) override { return take(data.size()); }
  bool zeros(std::uint64_t count) override { return take(count); }

 private:
  // Example: with 100 left, take(60) leaves 40 and returns true. take(50) then empties the budget
  // and returns false, and because the caller checks budget > 0, no later entry reads content.
  bool take(std::uint64_t count) {
    if (count > budget_) {
      budget_ = 0;
      return false;
    }
    budget_ -= count;
    return true;
  }
  std::uint64_t& budget_;
};

}  // namespace

// The parser comes from the kind's registry row, and the scan request spans the whole source, from
// offset 0 to its length. A failure to open, create or scan ends the step with no report.
void exerciseFileSystem(FileSystemId kind, const std::string& imagePath) {
  FileReadSeek source;
  if (!source.open(imagePath)) return;
  std::unique_ptr<FileSystemParser> parser = fileSystemKind(kind).create();
  if (!parser) return;
  JobContext job;
  ScanRequest request;
  request.volume = {0, source.sourceLength()};
  if (!parser->scan(source, request, job)) return;
  std::uint64_t budget = kContentBudget;
  std::uint64_t entries = 0;
  // Each entry goes through every per-item query, and then its content is read if it is not a
  // folder and budget remains.
  walkCatalogue(*parser, std::nullopt, [&](const CatalogueItem& item) {
    parser->formatRow(item.id);
    parser->formatSize(item.id);
    parser->times(item.id);
    parser->isDeleted(item.id);
    parser->contentState(item.id);
    if (!item.folder && budget > 0) {
      BoundedSink sink(budget);
      parser->readContent(item.id, sink);
    }
    // Pre-increment: after the 200000th entry the count reaches kEntryBudget and the callback
    // returns false.
    return ++entries < kEntryBudget;
  });
}

void exercisePartitions(const std::string& imagePath) {
  FileReadSeek source;
  if (!source.open(imagePath)) return;
  JobContext job;
  // Lists volumes twice, first without and then with GPT reading, each time into a fresh listing,
  // so the two passes share no results.
  for (const bool gpt : {false, true}) {
    VolumeList listing(job);
    listing.readGpt = gpt;
    listVolumes(source, listing);
    numberVolumes(listing.volumes);
  }
  // The volume-image probe and the sector scan each get their own record and listing, apart from
  // the two passes above.
  VolumeRecord record;
  probeVolumeImage(source, record);
  VolumeList scan(job);
  scanForVolumes(source, scan);
}

void exerciseLznt1(Bytes input) {
  // Room for sixteen LZNT1 chunks. The result is discarded, so only crashes and sanitizer reports
  // count.
  std::vector<std::uint8_t> out(16 * ntfsfmt::kLznt1ChunkSize);
  ntfsfmt::lznt1Decompress(input, out);
}

void exerciseDecoder(std::string_view codec, Bytes input) {
  std::vector<std::uint8_t> out(256 << 10);
  // One decode into `buffer`; a codec name that matches none of the three leaves r at its default.
  // Aborts if written exceeds the buffer, or if OutputFull is reported while the buffer is not
  // exactly full.
  const auto run = [&](std::span<std::uint8_t> buffer) {
    DecodeResult r;
    if (codec == "lzvn") r = decodeLzvn(input, buffer);
    if (codec == "lzfse") r = decodeLzfse(input, buffer);
    if (codec == "adc") r = decodeAdc(input, buffer);
    if (r.written > buffer.size()) std::abort();
    if (r.status == DecodeStatus::OutputFull && r.written != buffer.size()) std::abort();
  };
  run(out);
  // The second run uses a buffer sized by the input, from 0 to 96 bytes. For example, a 200-byte
  // input gives 200 % 97 = 6 bytes, so the output-full paths get reached.
  run(std::span(out).first(input.size() % 97));
}

void exerciseDecmpfs(Bytes input) {
  // The length in the first two bytes is clamped to what follows them. Example: 10 input bytes
  // with a length of 256 give an 8-byte attribute (bytes 2 to 9) and an empty fork.
  const std::size_t attributeSize = std::min<std::size_t>(le16(input, 0), input.size() - std::min<std::size_t>(2, input.size()));
  const Bytes attribute = input.subspan(std::min<std::size_t>(2, input.size()), attributeSize);
  const Bytes forkBytes = input.subspan(std::min<std::size_t>(2, input.size()) + attributeSize);
  ResourceForkReader fork;
  fork.length = forkBytes.size();
  fork.read = [forkBytes](std::uint64_t offset, std::span<std::uint8_t> into) {
    // Checked by subtraction so that a huge offset cannot wrap a sum. A read wholly inside the
    // fork succeeds; any other read returns false without copying.
    if (offset > forkBytes.size() || forkBytes.size() - offset < into.size()) return false;
    std::copy_n(forkBytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
  // Counts what the decoder delivers and aborts on any single write above 64 KiB.
  class CountingSink : public ContentSink {
   public:
    bool write(Bytes data) override {
      if (data.size() > 65536) std::abort();
      total += data.size();
      return true;
    }
    std::uint64_t total = 0;
  } sink;
  const DecmpfsResult r = readDecmpfsContent(attribute, fork, sink);
  // The decoder's own count of written bytes must match what reached the sink.
  if (r.written != sink.total) std::abort();
}

void exerciseExtJournal(Bytes input) {
  namespace ej = extfmt::journal;
  // The block size is read big-endian at 0x0C. Anything that is not a power of two from 1024 to
  // 65536 falls back to 1024, so 4096 stays while 3000 becomes 1024.
  std::uint32_t blockSize = be32(input, 0x0C);
  if (blockSize < 1024 || blockSize > 65536 || (blockSize & (blockSize - 1)) != 0) blockSize = 1024;
  const auto read = [input, blockSize](std::uint32_t index, std::span<std::uint8_t> out) {
    // Index times size is computed in 64 bits so that a large index cannot wrap. A trailing
    // partial block, or an out buffer of the wrong size, is refused.
    const std::uint64_t at = std::uint64_t{index} * blockSize;
    if (at + blockSize > input.size() || out.size() != blockSize) return false;
    std::copy_n(input.data() + at, blockSize, out.data());
    return true;
  };
  // Whole blocks only: a 5000-byte input with 1024-byte blocks gives 4.
  const auto blocks = static_cast<std::uint32_t>(input.size() / blockSize);
  // The input's odd or even length sets the last argument, so the corpus covers both settings.
  const ej::JournalIndex index(read, blocks, blockSize, nullptr, (input.size() & 1) != 0);
  std::vector<std::uint8_t> block(blockSize);
  // Every copy the index found is read back, together with the lookups by commit sequence and by
  // file-system block.
  for (const ej::JournalCopy& c : index.copies()) {
    index.read(c, block);
    index.commitOf(c.sequence);
    index.copiesOf(c.fileSystemBlock);
  }
  // The fast-commit area the superblock names, and every block read as one.
  const auto visit = [](const ej::FastCommitLog& log) {
    // Touches each inode's raw bytes and compares the places of each neighbouring pair of names
    // with later. The results are discarded.
    for (const ej::FastCommitInode& n : log.inodes()) static_cast<void>(n.raw.size());
    for (std::size_t i = 1; i < log.names().size(); ++i)
      ej::FastCommitLog::later(log.names()[i].place, log.names()[i - 1].place);
  };
  visit(ej::FastCommitLog::ofJournal(read, index.superblock(), 256));
  visit(ej::FastCommitLog(read, 0, blocks, blockSize, be16(input, 0x58)));
}

void exerciseSettingsFile(const std::string& path) {
  // The file is read once as a default-origin settings file, then loaded into an engine as a
  // chosen one; carving runs only when that load succeeds.
  raw::readSettingsFile(path, raw::SettingsOrigin::Default);
  raw::CarvingEngine engine;
  std::string message;
  if (!engine.loadFile(path, raw::SettingsOrigin::Chosen, message)) return;
  engine.categories();
  FileReadSeek source;
  if (!source.open(path)) return;
  JobContext job;
  engine.carve(VolumeView(source, {}), job);
}

void exerciseCarving(const std::string& imagePath) {
  // The program's own table, read once: its structure-aware ends are what
  // hostile content walks.
  static const raw::CarvingEngine loaded = [] {
    std::ifstream in(QUORVEL_SIGNATURE_TABLE, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    raw::CarvingEngine engine;
    engine.load(raw::parseSignatureTable(text).records, true);
    return engine;
  }();
  FileReadSeek source;
  if (!source.open(imagePath)) return;
  // Each input carves with its own copy, so the shared engine stays as first built.
  raw::CarvingEngine engine = loaded;
  JobContext job;
  engine.carve(VolumeView(source, {}), job);
}

void exerciseDmg(const std::string& path) {
  {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Bytes all(bytes.data(), bytes.size());
    std::vector<std::vector<std::uint8_t>> tables;
    std::vector<udif::Chunk> chunks;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    udif::blockTablesFromPlist(text, tables, error);
    udif::blockTablesFromResourceFork(all, tables, error);
    udif::decodeBlockTable(all, 0, chunks, error);
    for (const auto& table : tables) udif::decodeBlockTable(table, 0, chunks, error);
  }
  const ImageOpening opening = openDmgImage(path);
  if (!opening.backend) return;
  const ImageBackend& disk = *opening.backend;
  // A few chunks' worth: more only repeats the same decoding.
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t budget = 8ull << 20;
  // dataFrom moves the position to where the next read happens. Each pass advances by the bytes
  // read, or by 512 when a read gives nothing, so the loop always moves. The 8 MiB budget allows
  // about eight full 1 MiB reads.
  for (std::uint64_t at = disk.dataFrom(0); at < disk.size() && budget > 0; at = disk.dataFrom(at)) {
    const std::int64_t got = disk.readAt(at, buffer.data(), buffer.size());
    const std::uint64_t step = got > 0 ? static_cast<std::uint64_t>(got) : 512;
    budget -= std::min(budget, step);
    at += step;
  }
  // The same path goes through the partition listing as well.
  exercisePartitions(path);
}

std::optional<FileSystemId> fileSystemTarget(std::string_view target) {
  // Returns the first registry row that has a parser factory and whose fuzz name matches; kinds
  // without create never match.
  for (const FileSystemKind& row : fileSystemKinds())
    if (row.create && row.fuzzTarget == target) return row.id;
  return std::nullopt;
}

bool takesBytes(std::string_view target) {
  return target == "lznt1" || target == "ext-journal" || target == "lzvn" || target == "lzfse" || target == "adc" ||
         target == "decmpfs";
}

bool exerciseBytes(std::string_view target, Bytes input) {
  if (target == "lznt1")
    exerciseLznt1(input);
  else if (target == "ext-journal")
    exerciseExtJournal(input);
  else if (target == "lzvn" || target == "lzfse" || target == "adc")
    exerciseDecoder(target, input);
  else if (target == "decmpfs")
    exerciseDecmpfs(input);
  else
    return false;
  return true;
}

bool exerciseTarget(std::string_view target, const std::string& path) {
  // File-system names are tried first, so they win over every name checked after them.
  if (const auto kind = fileSystemTarget(target)) {
    exerciseFileSystem(*kind, path);
    return true;
  }
  if (target == "partitions") {
    exercisePartitions(path);
    return true;
  }
  if (target == "settings") {
    exerciseSettingsFile(path);
    return true;
  }
  if (target == "carve") {
    exerciseCarving(path);
    return true;
  }
  if (target == "dmg") {
    exerciseDmg(path);
    return true;
  }
  if (takesBytes(target)) {
    // Byte targets read the whole file into memory; an unreadable file gives an empty input.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return exerciseBytes(target, Bytes(bytes.data(), bytes.size()));
  }
  return false;
}

}  // namespace quorvel::fuzz
