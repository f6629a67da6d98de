/*
 * Keeps the volume list's displayed rows in step with the volume records behind them, and turns a
 * selected row plus the custom-range settings into the wizard's next step. VolumeListRows holds
 * the records in volumes_ and the rows in rows_. setListed, addFound, addCustom and filter rebuild
 * or extend the rows from the records, and next writes the row's texts or the custom range back
 * into the row's own record. Row sizes are whole-MiB texts and starts are sector numbers;
 * rangeOfRow turns them into inclusive sector ranges, using the exact byte size while the row
 * still matches the listed volume.
 */
#include "logic/VolumeListRules.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "fs/FileSystemKinds.h"
#include "fs/TextFormats.h"
#include "io/FileReadSeek.h"
#include "logic/DecimalText.h"

namespace wizard {

namespace {

// 2048 sectors of 512 bytes make one MiB.
constexpr std::int64_t kSectorsPerMebibyte = 2048;

using quorvel::asciiLowerCase;

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // Both sides go through the same ASCII lowering, so case is ignored; a prefix longer than the
  // text never matches.
  return prefix.size() <= text.size() && asciiLowerCase(text.substr(0, prefix.size())) == asciiLowerCase(prefix);
}

// "300   MB" becomes "300": every "MB" removed, spaces trimmed at both ends.
std::string plainSizeText(std::string text) {
  // Each search resumes where the last erase happened. Spaces inside the text stay; only leading
  // and trailing ones go, so a text of only spaces and "MB" gives an empty string.
  for (std::size_t at = text.find("MB"); at != std::string::npos; at = text.find("MB", at)) text.erase(at, 2);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The entry that sends a volume to raw recovery instead of a parser.
constexpr const char* kRawEntry = "RAW";

bool isRawEntry(const std::string& entry) { return asciiLowerCase(entry) == asciiLowerCase(kRawEntry); }

// The kind text a "Treat file system as:" choice gives the record.
std::string treatedKindText(quorvel::FileSystemId kind) {
  switch (kind) {
    case quorvel::FileSystemId::Ntfs: return "ntfs";
    case quorvel::FileSystemId::Fat16: return "fat16";
    case quorvel::FileSystemId::Fat32: return "fat32";
    case quorvel::FileSystemId::ExFat: return "fat64";
    case quorvel::FileSystemId::Ext: return "extX";
    case quorvel::FileSystemId::HfsPlus: return "HFS+";
  }
  return {};
}

}  // namespace

const std::vector<std::string>& treatAsEntries() {
  // Built once, on the first call, by the lambda that runs immediately; every later call returns
  // the same vector.
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> texts;
    for (const quorvel::FileSystemKind& row : quorvel::fileSystemKinds())
      if (row.create) {
        // Each row with create set gives its first kind text, upper-cased, as an entry.
        std::string text(row.kindTexts.front());
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        texts.push_back(std::move(text));
      }
    // Sorted before RAW is appended, so RAW stays last whatever the other names sort to.
    std::sort(texts.begin(), texts.end());
    texts.push_back(kRawEntry);
    return texts;
  }();
  return entries;
}

int treatAsEntryFor(const std::string& kindText) {
  const std::vector<std::string>& entries = treatAsEntries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (startsWithIgnoringCase(entries[i], kindText)) return static_cast<int>(i);
  return -1;
}

SectorRange rangeOfRow(const std::string& sizeText, const std::string& startText) {
  SectorRange range;
  range.start = readDecimal(startText);
  const std::int64_t mebibytes = readDecimal(sizeText);
  std::int64_t sectors = 0;
  // Worked example: 300 MiB at start 63 gives 614400 sectors, so the end is 614462. Overflow in
  // either step clamps to the int64 maximum.
  if (__builtin_mul_overflow(mebibytes, kSectorsPerMebibyte, &sectors)) sectors = std::numeric_limits<std::int64_t>::max();
  // With zero or negative sectors, end is not set here.
  if (sectors > 0 && __builtin_add_overflow(range.start, sectors - 1, &range.end))
    range.end = std::numeric_limits<std::int64_t>::max();
  return range;
}

SectorRange rangeOfRow(const VolumeRow& row) {
  // Columns 2 and 3 hold the size and start texts, as rowFor puts them.
  SectorRange range = rangeOfRow(row.texts[2], row.texts[3]);
  const std::uint64_t bytes = row.listed.sizeBytes;
  // Only while the row still shows the listed volume: same start, same MiB.
  const bool exact = bytes > 0 && row.listed.startSector == range.start &&
                     quorvel::bytesToMebibytes(bytes) == readDecimal(plainSizeText(row.texts[2]));
  if (!exact) return range;
  // Rounds up to whole 512-byte sectors. For example, 1000 bytes take 2 sectors, so a volume of
  // 1000 bytes at sector 10 ends at 11.
  const std::uint64_t sectors = bytes / 512 + (bytes % 512 != 0);
  if (__builtin_add_overflow(range.start, static_cast<std::int64_t>(std::min<std::uint64_t>(sectors, INT64_MAX)) - 1,
                             &range.end))
    range.end = std::numeric_limits<std::int64_t>::max();
  return range;
}

std::string stepSector(const std::string& text, int stepsUp) {
  std::int64_t value = readDecimal(text);
  // Steps by exactly one whatever the magnitude of stepsUp, never past the int64 maximum and never
  // below zero.
  if (stepsUp > 0 && value < std::numeric_limits<std::int64_t>::max()) ++value;
  if (stepsUp < 0 && value > 0) --value;
  return decimalText(value);
}

VolumeRow VolumeListRows::rowFor(const quorvel::VolumeRecord& volume) {
  // The record fills both of the row's copies, so an untouched row's record and its listed values
  // start out equal.
  return {{volume.label, volume.kind, volume.sizeText, decimalText(volume.startSector)}, volume, volume};
}

void VolumeListRows::insertRow(const quorvel::VolumeRecord& volume, bool atTop) {
  if (atTop)
    rows_.insert(rows_.begin(), rowFor(volume));
  else
    rows_.push_back(rowFor(volume));
}

void VolumeListRows::clear() {
  rows_.clear();
  volumes_.clear();
}

void VolumeListRows::setListed(std::vector<quorvel::VolumeRecord> volumes) {
  clear();
  volumes_ = std::move(volumes);
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    // Each listed volume is relabelled with its index, which becomes the label column's text.
    volumes_[i].label = std::to_string(i);
    insertRow(volumes_[i], false);
  }
}

void VolumeListRows::addFound(const quorvel::VolumeRecord& volume) {
  // A found volume goes to the end of the records but to the top of the rows, so row and record
  // indices no longer line up.
  volumes_.push_back(volume);
  insertRow(volume, true);
}

int VolumeListRows::addCustom() {
  quorvel::VolumeRecord custom;
  custom.kind = "CUSTOM ";
  // Labelled with the index it is about to take in volumes_.
  custom.label = std::to_string(volumes_.size());
  custom.sizeText = "0";
  custom.startSector = 0;
  volumes_.push_back(custom);
  const bool atTop = mode_ == ListingMode::Advanced;
  insertRow(custom, atTop);
  // Returns the new entry's row index: 0 at the top in Advanced mode, otherwise the last row.
  return atTop ? 0 : static_cast<int>(rows_.size()) - 1;
}

void VolumeListRows::filter() {
  rows_.clear();
  // Keeps only records whose start is exactly one sector after the previous record's start. Each
  // kept record is relabelled with its index and inserted at the top, so the rows come out in
  // reverse order, and record 0 never gets a row.
  for (std::size_t i = 1; i < volumes_.size(); ++i) {
    // A start at the maximum is skipped so that adding one cannot overflow.
    if (volumes_[i - 1].startSector == std::numeric_limits<std::int64_t>::max()) continue;
    if (volumes_[i].startSector != volumes_[i - 1].startSector + 1) continue;
    volumes_[i].label = std::to_string(i);
    insertRow(volumes_[i], true);
  }
}

NextStep VolumeListRows::next(int row, const CustomSetting& custom) {
  // Out-of-range rows, including -1 for no selection, stop here.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return NextStep::NoSelection;
  VolumeRow& chosen = rows_[static_cast<std::size_t>(row)];
  quorvel::VolumeRecord& volume = chosen.record;

  // When a custom range was applied earlier and the box is now clear, the record is rebuilt from
  // the row's texts and its listed copy.
  if (!custom.ticked && customApplied_) {
    volume.label = chosen.texts[0];
    volume.kind = chosen.texts[1];
    volume.fileSystem = chosen.listed.fileSystem;
    volume.kindUnknown = chosen.listed.kindUnknown;
    volume.sizeText = plainSizeText(chosen.texts[2]);
    volume.startSector = readDecimal(chosen.texts[3]);
    // An exact size that no longer agrees with the row's text was the custom range's.
    if (quorvel::bytesToMebibytes(volume.sizeBytes) != readDecimal(volume.sizeText)) volume.sizeBytes = 0;
  }
  if (custom.ticked) {
    customApplied_ = true;
    const std::int64_t start = readDecimal(custom.startText);
    const std::int64_t end = readDecimal(custom.endText);
    volume.startSector = start;
    // Worked example: start 2048 and end 6143 give 4096 sectors, which is a size text of "2" and
    // sizeBytes of 2097152. An end not above the start gives "0" and 0.
    const auto first = static_cast<std::uint64_t>(start);
    const auto last = static_cast<std::uint64_t>(end);
    volume.sizeText =
        last > first ? decimalText(static_cast<std::int64_t>((last - first + 1) / kSectorsPerMebibyte)) : "0";
    // The range is exact; the size text only shows whole MiB.
    volume.sizeBytes = last > first && last - first < UINT64_MAX / 512 ? (last - first + 1) * 512 : 0;
    // The chosen entry is the user's word for a kind; the registry says which.
    if (const std::optional<quorvel::FileSystemId> kind = quorvel::fileSystemNamed(custom.treatAs)) {
      // A name the registry knows sets the record's kind text and file system, and clears the
      // unknown flag.
      volume.kind = treatedKindText(*kind);
      volume.fileSystem = kind;
      volume.kindUnknown = false;
    }
    // RAW is checked after the registry lookup and overrides it: the file system is cleared and
    // the step is raw recovery directly.
    if (isRawEntry(custom.treatAs)) {
      volume.kind = kRawEntry;
      volume.fileSystem.reset();
      volume.kindUnknown = false;
      return NextStep::RawRecovery;
    }
  }
  // An unknown kind gets its own step, even with the custom range applied.
  if (volume.kindUnknown) return NextStep::UnknownVolume;
  return NextStep::RecoveryMode;
}

std::string imageContentNote(std::uint64_t fileBytes, const std::vector<quorvel::VolumeRecord>& volumes) {
  // An empty file gets its own note first, since no volume can lie inside it.
  if (fileBytes == 0) return "This file is empty: it holds no disk or volume to recover files from.";
  // Whole sectors only: a trailing partial sector does not count.
  const std::uint64_t sectors = fileBytes / quorvel::kSectorSize;
  for (const quorvel::VolumeRecord& volume : volumes)
    if (volume.startSector >= 0 && static_cast<std::uint64_t>(volume.startSector) < sectors) return {};
  if (volumes.empty())
    return "This file is not a disk or volume image: it holds no partition table and no volume this program reads.";
  return "This file is not a disk or volume image: what would be its partition table names volumes that lie past "
         "the end of the file.";
}

}  // namespace wizard
