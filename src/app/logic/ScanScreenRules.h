#pragma once
// The scan screen's rules that need no display: what it says when it cannot
// start, what it shows about the volume, and the cells of a file-list row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/FileSystemId.h"
#include "fs/FileSystemParser.h"
#include "volumes/VolumeRecord.h"

namespace wizard {

struct ScreenMessage {
  std::string text;
  bool captioned = true;  // an information box; else a plain box
};

// What the user is told when the program has no sector source to scan.
ScreenMessage missingSourceMessage(std::optional<quorvel::FileSystemId> kind);

// The status shown once the parser for the kind has been chosen; empty for
// kinds that say nothing then.
std::string choosingStatus(std::optional<quorvel::FileSystemId> kind);

// "Volume Data:": the volume's name, else its label.
std::string volumeDataText(const quorvel::VolumeRecord& volume);

// The file list's columns: the first six as the list has always shown
// them, then what is left of a deleted file's content; "Path" is shown for
// search results only.
inline constexpr const char* kListColumns[] = {"File(s) List", "Creation Time", "Access Time", "Modification Time",
                                                "Size", "Attribute", "State", "Path"};
enum ListColumn { kNameColumn, kCreatedColumn, kAccessedColumn, kModifiedColumn, kSizeColumn, kAttributeColumn,
                  kStateColumn, kPathColumn, kListColumnCount };

// A row of the file list, one cell per column.
struct ListRowCells {
  std::vector<std::string> texts;
  // Over a cell: the whole name, a time as ISO 8601 UTC with seconds;
  // empty when the text says all.
  std::vector<std::string> toolTips;
  // What a column sorts by when its text would sort wrongly: a time's
  // seconds (a missing time the lowest number, so it sorts first), a size's
  // bytes. None for columns that sort as text.
  std::vector<std::optional<std::int64_t>> sortNumbers;
};

// The cells of `id`'s row: its name, the three times, size, attributes, the
// content's state, and `path` (where a search found it; empty in a folder's
// list).
ListRowCells listRowCells(const quorvel::FileSystemParser& parser, quorvel::EntryId id, const std::string& name,
                          const std::string& path = {});

// A "State" column's text for a deleted file: "Intact", "Partly
// overwritten" or "Lost"; empty for live entries, folders, and files whose
// parser cannot tell.
std::string contentStateText(const quorvel::FileSystemParser& parser, quorvel::EntryId id);

// What the list says over a row beyond its columns: where a deleted file's
// content came from when it was not where the file system points now, and
// what its content state means; empty for live entries.
std::string listRowToolTip(const quorvel::FileSystemParser& parser, quorvel::EntryId id);

// "file is dumped in path  :  %s   ", or what a file that could not be
// written says instead.
std::string fileDumpedMessage(const std::string& path);
std::string fileNotDumpedMessage(const std::string& path);

// The folder path a search hit lies in, "ROOT/a/b" from "ROOT/a/b/name".
std::string hitFolderPath(const std::string& path, const std::string& name);

// The status line after a search: how many files it found.
std::string searchHitsText(std::uint64_t hits, bool stopped);

// The folders a search hit lies in, from its "ROOT/a/b/name" path.
std::vector<std::string> hitFolders(const std::string& path, const std::string& name);

}  // namespace wizard
