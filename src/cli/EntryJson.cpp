/*
 * Builds one JSON object per catalogue entry from a FileSystemParser and writes it through
 * JsonLine into a string the caller owns. The object holds the row texts the listing shows, the
 * times as UTC text, and deletion and content-state data. entryJson wraps appendEntryJson with a
 * string of its own.
 */
#include "cli/EntryJson.h"

#include <optional>
#include <string_view>

#include "cli/JsonLine.h"
#include "fs/UtcText.h"

namespace quorvel::cli {

namespace {
// No state gives nullptr, which textOrNull turns into a JSON null.
const char* contentStateText(std::optional<ContentState> state) {
  if (!state) return nullptr;
  switch (*state) {
    case ContentState::Intact:
      return "intact";
    case ContentState::PartlyOverwritten:
      return "partlyOverwritten";
    case ContentState::Lost:
      return "lost";
  }
  return nullptr;
}

// A missing time is written as null rather than left out, so every object has the same keys.
void timeField(JsonLine& line, std::string_view name, const std::optional<FileTime>& time) {
  if (!time) {
    line.nullField(name);
    return;
  }
  UtcTextBuffer buffer;
  line.field(name, utcText(*time, buffer));
}

void textOrNull(JsonLine& line, std::string_view name, const char* text) {
  if (text)
    line.field(name, text);
  else
    line.nullField(name);
}
}  // namespace

// For a folder the size is 0, the size text is empty and the content state is null, and the parser
// is not asked for them.
void appendEntryJson(std::string& out, const FileSystemParser& parser, EntryId id, std::string_view path, bool folder) {
  const RowTexts row = parser.formatRow(id);
  const EntryTimes times = parser.times(id);
  JsonLine line(out);
  line.field("path", path)
      .field("id", static_cast<std::int64_t>(id))
      .field("folder", folder)
      .field("deleted", parser.isDeleted(id))
      .field("size", folder ? std::uint64_t{0} : parser.size(id))
      .field("created", row.created)
      .field("accessed", row.accessed)
      .field("modified", row.modified);
  timeField(line, "createdUtc", times.created);
  timeField(line, "accessedUtc", times.accessed);
  timeField(line, "modifiedUtc", times.modified);
  timeField(line, "deletedUtc", parser.deletionTime(id));
  textOrNull(line, "recoveredFrom", parser.recoveredFrom(id));
  textOrNull(line, "contentState", contentStateText(folder ? std::nullopt : parser.contentState(id)));
  line.field("attributes", row.attributes).field("sizeText", folder ? std::string() : parser.formatSize(id));
  // Ends the object that the fields above were written into.
  line.close();
}

std::string entryJson(const FileSystemParser& parser, EntryId id, const std::string& path, bool folder) {
  std::string out;
  out.reserve(384);
  appendEntryJson(out, parser, id, path, folder);
  return out;
}

}  // namespace quorvel::cli
