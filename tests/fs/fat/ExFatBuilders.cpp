/*
 * Builds exFAT images in memory for tests. ExFatEntrySet turns file fields into 32-byte directory
 * slots with name hash and set checksum, and ExFatDirectory strings slots together. ExFatVolume
 * keeps every FAT copy, an in-use flag per cluster and queued raw writes. materialize() then lays
 * out the boot region with its checksum, its backup, the FATs, the allocation bitmap, the upcase
 * table and finally the queued writes. The FAT starts at sector 24, the heap follows the FATs, and
 * the bitmap starts at cluster 2, then the upcase table, then the root. scanExFat runs the exFAT
 * parser over such an image.
 */
#include "fs/fat/ExFatBuilders.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "fs/exfat/ExFatParser.h"

namespace quorvel::test {

namespace {
// Every directory entry is this many bytes; slot() refuses any other size.
constexpr std::size_t kSlot = 32;
// Each name entry holds 15 UTF-16 units after its 2-byte header.
constexpr std::size_t kUnitsPerNameEntry = 15;

// Every name in these tests upcases with this table: a-z to A-Z, all else
// unchanged. Stored compressed: 0xFFFF then a count of identical units.
std::vector<std::uint16_t> upcaseUnits() {
  // The identity run covers 0x61 units, 26 letters follow, and the last run covers 0x10000 - 0x7B
  // units. Together that is 0x61 + 26 + 0x10000 - 0x7B = 0x10000 entries.
  std::vector<std::uint16_t> units{0xFFFF, 0x61};
  for (std::uint16_t c = u'A'; c <= u'Z'; ++c) units.push_back(c);
  units.push_back(0xFFFF);
  units.push_back(static_cast<std::uint16_t>(0x10000 - 0x7B));
  return units;
}

ByteVector upcaseTable() {
  const std::vector<std::uint16_t> units = upcaseUnits();
  ByteVector bytes(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) putLe16(bytes, 2 * i, units[i]);
  return bytes;
}

// Rotates the sum right by one bit and adds each byte; used here for the upcase table checksum.
std::uint32_t rotatingSum32(const ByteVector& bytes, std::uint32_t sum = 0) {
  for (std::uint8_t b : bytes) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b;
  return sum;
}

// Upcases only a-z, the same as upcaseTable(), then feeds each unit low byte first into a 16-bit
// rotate-and-add sum.
std::uint16_t nameHash(const std::u16string& name) {
  std::uint16_t hash = 0;
  for (char16_t c : name) {
    const std::uint16_t up = (c >= u'a' && c <= u'z') ? static_cast<std::uint16_t>(c - 0x20) : c;
    for (std::uint8_t b : {static_cast<std::uint8_t>(up), static_cast<std::uint8_t>(up >> 8)})
      hash = static_cast<std::uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
  }
  return hash;
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
}  // namespace

std::uint32_t exFatStamp(int year, int month, int day, int hour, int minute, int second) {
  return (std::uint32_t{dosDate(year, month, day)} << 16) | dosTime(hour, minute, second);
}

// Bit 7 marks the offset as valid, and the low 7 bits hold quarter hours in two's complement: -4
// gives 0x7C, stored as 0xFC.
std::uint8_t utcOffset(int quarters) { return static_cast<std::uint8_t>(0x80 | (quarters & 0x7F)); }

// index runs across all slots, so only bytes 2 and 3 of the first slot, where the sum is stored,
// are skipped.
std::uint16_t setChecksum(const std::vector<ByteVector>& slots) {
  std::uint16_t sum = 0;
  std::size_t index = 0;
  for (const ByteVector& slot : slots)
    for (std::uint8_t b : slot) {
      if (index != 2 && index != 3) sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
      ++index;
    }
  return sum;
}

std::vector<ByteVector> ExFatEntrySet::slots() const {
  const std::size_t nameEntries = ceilDiv(name.size(), kUnitsPerNameEntry);
  std::vector<ByteVector> out;

  ByteVector file(kSlot, 0);
  file[0] = 0x85;
  // By default: one stream entry, plus the name entries, plus any extras. A 20-unit name gives 2
  // name entries, so 3. An explicit value can make the count disagree with the slots written.
  file[1] = secondaryCount.value_or(static_cast<std::uint8_t>(1 + nameEntries + extraSecondaries.size()));
  putLe16(file, 4, attributes);
  putLe32(file, 8, created);
  putLe32(file, 12, modified);
  putLe32(file, 16, accessed);
  file[20] = created10ms;
  file[21] = modified10ms;
  file[22] = createdUtcOffset;
  file[23] = modifiedUtcOffset;
  file[24] = accessedUtcOffset;
  out.push_back(file);

  ByteVector stream(kSlot, 0);
  stream[0] = 0xC0;
  // Bit 0 is always set; 0x02 marks a contiguous run with no FAT chain to follow.
  stream[1] = static_cast<std::uint8_t>(0x01 | (noFatChain ? 0x02 : 0));  // allocation possible
  stream[3] = nameLength.value_or(static_cast<std::uint8_t>(name.size()));
  putLe16(stream, 4, nameHash(name));
  putLe64(stream, 8, validDataLength);
  putLe32(stream, 20, firstCluster);
  // With no separate dataLength, the data length equals the valid data length.
  putLe64(stream, 24, dataLength.value_or(validDataLength));
  out.push_back(stream);

  for (std::size_t k = 0; k < nameEntries; ++k) {
    ByteVector entry(kSlot, 0);
    entry[0] = 0xC1;
    // The last name entry stops at the name's end, and its unused units stay zero.
    for (std::size_t i = 0; i < kUnitsPerNameEntry && k * kUnitsPerNameEntry + i < name.size(); ++i)
      putLe16(entry, 2 + 2 * i, name[k * kUnitsPerNameEntry + i]);
    out.push_back(entry);
  }
  for (const ByteVector& extra : extraSecondaries) out.push_back(extra);

  // The sum is taken while bytes 2 and 3 are still zero, then stored; wrongChecksum spoils it on
  // purpose.
  std::uint16_t sum = setChecksum(out);
  if (wrongChecksum) sum ^= 0x5A5A;
  putLe16(out[0], 2, sum);
  return out;
}

ExFatEntrySet exFile(const std::u16string& name, std::uint32_t cluster, std::uint64_t size, bool noFatChain) {
  ExFatEntrySet e;
  e.name = name;
  e.firstCluster = cluster;
  e.validDataLength = size;
  e.noFatChain = noFatChain;
  return e;
}

ExFatEntrySet exFolder(const std::u16string& name, std::uint32_t cluster, std::uint64_t bytes, bool noFatChain) {
  ExFatEntrySet e = exFile(name, cluster, bytes, noFatChain);
  e.attributes = 0x10;
  return e;
}

// Clearing bit 7 of each type byte marks the set deleted: 0x85 becomes 0x05 and 0xC0 becomes 0x40.
std::vector<ByteVector> deletedSet(std::vector<ByteVector> slots) {
  for (ByteVector& s : slots) s.at(0) &= 0x7F;
  return slots;
}

ExFatDirectory& ExFatDirectory::slot(ByteVector s) {
  if (s.size() != kSlot) throw std::invalid_argument("a directory entry is 32 bytes");
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  return *this;
}

ExFatDirectory& ExFatDirectory::slots(const std::vector<ByteVector>& s) {
  for (const ByteVector& one : s) slot(one);
  return *this;
}

ExFatDirectory& ExFatDirectory::label(const std::u16string& text) {
  ByteVector s(kSlot, 0);
  s[0] = 0x83;
  // The count is the full text length, even though at most 11 units are written.
  s[1] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size() && i < 11; ++i) putLe16(s, 2 + 2 * i, text[i]);
  return slot(s);
}

// Fills with slots of type 0x01 until `index` slots exist, and refuses if the directory is already
// past it.
ExFatDirectory& ExFatDirectory::padTo(std::size_t index) {
  if (slotCount() > index) throw std::invalid_argument("the directory is already past that slot");
  while (slotCount() < index) {
    ByteVector unused(kSlot, 0);
    unused[0] = 0x01;
    slot(unused);
  }
  return *this;
}

// Zero-pads to `size`, so the slots after the last written entry have type 0.
ByteVector ExFatDirectory::bytes(std::size_t size) const {
  if (bytes_.size() > size) throw std::invalid_argument("the directory does not fit");
  ByteVector out = bytes_;
  out.resize(size, 0);
  return out;
}

ExFatVolume::ExFatVolume(std::uint32_t clusters, unsigned sectorsPerClusterShift, unsigned bytesPerSectorShift,
                         unsigned fats)
    : clusters_(clusters),
      sectorsPerClusterShift_(sectorsPerClusterShift),
      bytesPerSectorShift_(bytesPerSectorShift),
      fats_(fats) {
  // The FAT needs 4 bytes for each cluster plus the two reserved entries, rounded up to whole
  // sectors. With 2400 clusters and 512-byte sectors, 9608 bytes become 19 sectors.
  fatLength_ = static_cast<std::uint32_t>(ceilDiv((clusters + 2ull) * 4, bytesPerSector()));
  heapSector_ = 24 + fats * fatLength_;
  // One bitmap bit per cluster, rounded up to bytes and then to whole clusters.
  bitmapClusters_ = static_cast<std::uint32_t>(ceilDiv(ceilDiv(clusters, 8), clusterSize()));
  upcaseCluster_ = 2 + bitmapClusters_;
  fat_.assign(fats, std::vector<std::uint32_t>(clusters + 2ull, 0));
  used_.assign(clusters + 2ull, false);
  // FAT entries 0 and 1 take fixed values in every copy before any chain is set.
  for (auto& table : fat_) {
    table[0] = 0xFFFFFFF8;
    table[1] = 0xFFFFFFFF;
  }
  std::vector<std::uint32_t> bitmap;
  for (std::uint32_t c = 0; c < bitmapClusters_; ++c) bitmap.push_back(2 + c);
  chain(bitmap);
  chain({upcaseCluster_});
  setRootChain({upcaseCluster_ + 1});

  boot_.assign(bytesPerSector(), 0);
  boot_[0] = 0xEB;
  boot_[1] = 0x76;
  boot_[2] = 0x90;
  putText(boot_, 3, "EXFAT   ");
  putLe64(boot_, 0x48, size() / bytesPerSector());
  putLe32(boot_, 0x50, 24);
  putLe32(boot_, 0x54, fatLength_);
  putLe32(boot_, 0x58, heapSector_);
  putLe32(boot_, 0x5C, clusters);
  putLe32(boot_, 0x60, rootCluster());
  putLe32(boot_, 0x64, 0x5EED1234);
  putLe16(boot_, 0x68, 0x0100);
  boot_[0x6C] = static_cast<std::uint8_t>(bytesPerSectorShift);
  boot_[0x6D] = static_cast<std::uint8_t>(sectorsPerClusterShift);
  boot_[0x6E] = static_cast<std::uint8_t>(fats);
  boot_[0x6F] = 0x80;
  boot_[0x70] = 0xFF;  // percent in use: not known
  boot_[510] = 0x55;
  boot_[511] = 0xAA;
}

// Writes every FAT copy; setFatCopy() changes one copy so the copies can disagree.
void ExFatVolume::setFat(std::uint32_t cluster, std::uint32_t value) {
  for (auto& table : fat_) table.at(cluster) = value;
}

void ExFatVolume::setFatCopy(unsigned copy, std::uint32_t cluster, std::uint32_t value) {
  fat_.at(copy).at(cluster) = value;
}

// Links each cluster to the next, ends the last with 0xFFFFFFFF, and marks each one in use in the
// bitmap.
void ExFatVolume::chain(const std::vector<std::uint32_t>& clusters) {
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
    used_.at(clusters[i]) = true;
  }
}

void ExFatVolume::markUsed(std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t c = first; c < first + count; ++c) used_.at(c) = true;
}

// Clears only bitmap bits; the FAT links stay, as a driver may leave them.
void ExFatVolume::markFree(const std::vector<std::uint32_t>& clusters) {
  for (std::uint32_t c : clusters) used_.at(c) = false;
}

// The old root clusters are freed in the FAT and the bitmap before the new chain is set. A cluster
// shared by both chains ends up linked and in use again.
void ExFatVolume::setRootChain(const std::vector<std::uint32_t>& clusters) {
  for (std::uint32_t c : rootChain_) {
    setFat(c, 0);
    used_.at(c) = false;
  }
  rootChain_ = clusters;
  chain(clusters);
}

// The bitmap entry gives its first cluster and its length in bytes. The upcase entry gives its
// checksum, cluster and size.
std::vector<ByteVector> ExFatVolume::systemEntries() const {
  ByteVector bitmap(kSlot, 0);
  bitmap[0] = 0x81;
  putLe32(bitmap, 20, bitmapCluster());
  putLe64(bitmap, 24, ceilDiv(clusters_, 8));
  ByteVector upcase(kSlot, 0);
  upcase[0] = 0x82;
  putLe32(upcase, 4, rotatingSum32(upcaseTable()));
  putLe32(upcase, 20, upcaseCluster_);
  putLe64(upcase, 24, upcaseTable().size());
  return {bitmap, upcase};
}

// System entries come first, then the root's own slots. writeFolder() throws through bytes() if
// they exceed the root chain's clusters.
void ExFatVolume::writeRoot(const ExFatDirectory& root, bool withSystemEntries) {
  ExFatDirectory whole;
  if (withSystemEntries) whole.slots(systemEntries());
  const ByteVector own = root.bytes(root.slotCount() * kSlot);
  for (std::size_t at = 0; at < own.size(); at += kSlot)
    whole.slot(ByteVector(own.begin() + at, own.begin() + at + kSlot));
  writeFolder(rootChain_, whole);
}

void ExFatVolume::writeFolder(const std::vector<std::uint32_t>& clusters, const ExFatDirectory& folder) {
  spread(clusters, folder.bytes(clusters.size() * clusterSize()));
}

// Writes one cluster-sized piece per listed cluster, and the last piece may be short. Clusters
// past the data are left untouched, and data past the last cluster is dropped.
void ExFatVolume::spread(const std::vector<std::uint32_t>& clusters, const ByteVector& data) {
  const std::size_t size = clusterSize();
  for (std::size_t i = 0; i < clusters.size() && i * size < data.size(); ++i) {
    const auto from = data.begin() + static_cast<std::ptrdiff_t>(i * size);
    const auto to = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), (i + 1) * size));
    writeCluster(clusters[i], ByteVector(from, to));
  }
}

// Queued writes are applied last in materialize(), so they override anything laid out before.
void ExFatVolume::writeAt(std::uint64_t offset, const ByteVector& bytes) { writes_.emplace_back(offset, bytes); }

std::unique_ptr<TempImage> ExFatVolume::materialize() const {
  const std::size_t bps = bytesPerSector();
  // Main boot region: boot sector, eight extended boot sectors, OEM
  // parameters, a reserved sector, then the checksum sector.
  ByteVector region(12 * bps, 0);
  std::copy(boot_.begin(), boot_.end(), region.begin());
  // Extended boot sectors 1 to 8 each end with the signature in their last four bytes.
  for (std::size_t s = 1; s <= 8; ++s) putLe32(region, (s + 1) * bps - 4, 0xAA550000);
  std::uint32_t sum = 0;
  // The boot checksum covers the first 11 sectors except VolumeFlags (106-107) and PercentInUse
  // (112). It is then repeated through all of sector 11.
  for (std::size_t i = 0; i < 11 * bps; ++i) {
    if (i == 106 || i == 107 || i == 112) continue;  // volume flags and percent in use
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  for (std::size_t i = 0; i < bps; i += 4) putLe32(region, 11 * bps + i, sum);

  auto image = std::make_unique<TempImage>(region);
  image->resize(size());
  // The same 12 sectors are written again right after, as the backup boot region.
  image->write(12 * bps, region);  // the backup region

  for (unsigned copy = 0; copy < fats_; ++copy) {
    ByteVector fat(fatBytes(), 0);
    for (std::size_t n = 0; n < fat_[copy].size(); ++n) putLe32(fat, 4 * n, fat_[copy][n]);
    image->write(fatOffset() + copy * fatBytes(), fat);
  }

  ByteVector bitmap(ceilDiv(clusters_, 8), 0);
  // Cluster c maps to bit (c - 2): cluster 10 is bit 0 of byte 1.
  for (std::uint32_t c = 2; c < used_.size(); ++c)
    if (used_[c]) bitmap[(c - 2) / 8] |= static_cast<std::uint8_t>(1u << ((c - 2) % 8));
  image->write(clusterOffset(bitmapCluster()), bitmap);
  image->write(clusterOffset(upcaseCluster_), upcaseTable());

  for (const auto& [offset, bytes] : writes_) image->write(offset, bytes);
  return image;
}

// Only a failed open throws. A failed scan is kept in `scanned` for the test to check. The scan
// covers the whole file from offset 0.
std::unique_ptr<ScannedFat> scanExFat(std::unique_ptr<TempImage> image, AdvancedChoices choices) {
  auto v = std::make_unique<ScannedFat>();
  v->image = std::move(image);
  v->source = std::make_unique<FileReadSeek>();
  if (!v->source->open(v->image->path())) throw std::runtime_error("cannot open the test image");
  v->parser = makeExFatParser();
  ScanRequest request;
  request.volume = VolumeExtent{0, std::filesystem::file_size(v->image->path())};
  request.advanced = choices;
  JobContext job(&v->observer);
  v->scanned = v->parser->scan(*v->source, request, job);
  return v;
}

std::unique_ptr<ScannedFat> scanExFat(const ExFatVolume& volume, AdvancedChoices choices) {
  return scanExFat(volume.materialize(), choices);
}

// Remembers TZ before changing it so the destructor can restore it, or unset it if it was absent.
// tzset() makes the C library reread the zone.
TimeZoneGuard::TimeZoneGuard(const char* zone) {
  // The getenv result is copied into old_ before setenv() can change the environment behind that
  // pointer.
  if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
  set(zone);
}

TimeZoneGuard::~TimeZoneGuard() {
  if (hadOld_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

void TimeZoneGuard::set(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

}  // namespace quorvel::test
