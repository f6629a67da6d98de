/*
 * Turns what the parser answers about a volume and its entries into the scan screen's strings:
 * messages when there is no source, row cells with tooltips and numeric sort keys, content-state
 * texts, dump results and search-hit paths. contentStateText and listRowToolTip both go through
 * deletedFileState, so only deleted non-folders get a state. The search helpers take a hit's full
 * path and its name, and cut the name off by its length.
 */
#include "logic/ScanScreenRules.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "fs/UtcText.h"

namespace wizard {

using quorvel::FileSystemId;

ScreenMessage missingSourceMessage(std::optional<FileSystemId> kind) {
  // Comparing an empty optional with an enumerator is false, so an unknown kind takes the
  // plain-box branch.
  if (kind == FileSystemId::Ntfs || kind == FileSystemId::Fat32)
    return {"Please Restart the program to re begin necessary initialization...", true};
  // Every kind says something: a screen that silently does nothing leaves the user stuck.
  return {"Please Restart the program to rebegin necessary initialisation...", false};
}

std::string choosingStatus(std::optional<FileSystemId> kind) {
  if (kind == FileSystemId::Ntfs) return "ntfs partition selected....";
  if (kind == FileSystemId::HfsPlus) return "HFS+ partition selected....";
  return {};
}

std::string volumeDataText(const quorvel::VolumeRecord& volume) {
  // An empty name falls back to the label, even when the label is empty too.
  return volume.volumeName.empty() ? volume.label : volume.volumeName;
}

ListRowCells listRowCells(const quorvel::FileSystemParser& parser, quorvel::EntryId id, const std::string& name,
                          const std::string& path) {
  const quorvel::RowTexts row = parser.formatRow(id);
  const quorvel::EntryTimes times = parser.times(id);
  ListRowCells cells;
  cells.texts = {name,         row.created,  row.accessed, row.modified, parser.formatSize(id), row.attributes,
                 contentStateText(parser, id), path};
  // Both vectors get one slot per column so that the column enumerators can index them; a slot
  // left unset means no tooltip and text sorting.
  cells.toolTips.resize(kListColumnCount);
  cells.sortNumbers.resize(kListColumnCount);
  cells.toolTips[kNameColumn] = name;
  const std::pair<ListColumn, const std::optional<quorvel::FileTime>*> timeColumns[] = {
      {kCreatedColumn, &times.created}, {kAccessedColumn, &times.accessed}, {kModifiedColumn, &times.modified}};
  for (const auto& [column, time] : timeColumns) {
    // A time sorts by its seconds only when the parser has one and the row text shows it.
    // Otherwise the int64 minimum puts it first in ascending order.
    const bool shown = *time && !cells.texts[column].empty();
    cells.sortNumbers[column] = shown ? (*time)->seconds : std::numeric_limits<std::int64_t>::min();
    if (shown) cells.toolTips[column] = quorvel::utcText(**time);
  }
  // A size above the int64 maximum is clamped before the cast, so it cannot turn negative.
  cells.sortNumbers[kSizeColumn] =
      static_cast<std::int64_t>(std::min<std::uint64_t>(parser.size(id), std::numeric_limits<std::int64_t>::max()));
  return cells;
}

namespace {

// What a deleted file's content state is, where the parser tells it.
std::optional<quorvel::ContentState> deletedFileState(const quorvel::FileSystemParser& parser, quorvel::EntryId id) {
  // Live entries and deleted folders get no state, which leaves both the State cell and the state
  // part of the tooltip empty.
  if (!parser.isDeleted(id) || parser.isFolder(id)) return std::nullopt;
  return parser.contentState(id);
}

}  // namespace

std::string contentStateText(const quorvel::FileSystemParser& parser, quorvel::EntryId id) {
  const std::optional<quorvel::ContentState> state = deletedFileState(parser, id);
  if (!state) return {};
  switch (*state) {
    case quorvel::ContentState::Intact:
      return "Intact";
    case quorvel::ContentState::PartlyOverwritten:
      return "Partly overwritten";
    case quorvel::ContentState::Lost:
      return "Lost";
  }
  return {};
}

std::string listRowToolTip(const quorvel::FileSystemParser& parser, quorvel::EntryId id) {
  std::string tip;
  const char* from = parser.recoveredFrom(id);
  // recoveredFrom may return null, and that is checked before a string_view is built from it.
  if (from && std::string_view(from) == "journal")
    tip = "Deleted file recovered from the journal: its size and content come from an older copy the journal kept.";
  std::string meaning;
  if (const std::optional<quorvel::ContentState> state = deletedFileState(parser, id)) {
    switch (*state) {
      case quorvel::ContentState::Intact:
        meaning = "Nothing has been written over its content since it was deleted: it can be saved whole.";
        break;
      case quorvel::ContentState::PartlyOverwritten:
        meaning = "Another file has since taken part of its space: only the part before that can be saved.";
        break;
      case quorvel::ContentState::Lost:
        meaning = "Its content cannot be saved: another file has taken its space, or the volume no longer "
                  "records where it lay.";
        break;
    }
  }
  if (!tip.empty() && !meaning.empty()) tip += ' ';
  return tip + meaning;
}

std::string fileDumpedMessage(const std::string& path) { return "file is dumped in path  :  " + path + "   "; }

std::string fileNotDumpedMessage(const std::string& path) { return "file could not be dumped in path  :  " + path; }

std::string hitFolderPath(const std::string& path, const std::string& name) {
  // Cut by the name's length: a name may hold a slash itself.
  if (path.size() <= name.size()) return {};
  // For example, "ROOT/a/b/name" with "name" drops five characters and gives "ROOT/a/b". A path no
  // longer than the name gives an empty string.
  return path.substr(0, path.size() - name.size() - 1);
}

std::string searchHitsText(std::uint64_t hits, bool stopped) {
  // Exactly one hit takes the singular; zero takes the plural, as in "0 files found.".
  std::string text = std::to_string(hits) + (hits == 1 ? " file found" : " files found");
  return text + (stopped ? " before the search was stopped." : ".");
}

std::vector<std::string> hitFolders(const std::string& path, const std::string& name) {
  // The top item's name and the entry's own name are no folders of it; the
  // name is cut by its length, since a name may hold a slash itself.
  const std::size_t top = path.find('/');
  // A path with no slash is only the top item and lies in no folders.
  if (top == std::string::npos || path.size() < name.size()) return {};
  const std::size_t end = path.size() - name.size();
  std::vector<std::string> folders;
  std::string folder;
  // For example, "ROOT/a/b/name" with "name": top is 4 and end is 9, so the loop reads "a/b/" and
  // collects "a" and "b". Empty pieces from doubled slashes are skipped.
  for (std::size_t i = top + 1; i < end; ++i) {
    if (path[i] != '/') {
      folder += path[i];
      continue;
    }
    if (!folder.empty()) folders.push_back(std::move(folder));
    folder.clear();
  }
  // A piece with no slash after it, before the cut, is kept as well.
  if (!folder.empty()) folders.push_back(std::move(folder));
  return folders;
}

}  // namespace wizard
