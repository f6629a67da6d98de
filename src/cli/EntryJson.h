#pragma once
// One catalogue entry as `ls --json` and `search --json` print it.
#include <string>
#include <string_view>

#include "fs/FileSystemParser.h"

namespace quorvel::cli {

std::string entryJson(const FileSystemParser& parser, EntryId id, const std::string& path, bool folder);
// The same object appended to `out`, without a string of its own.
void appendEntryJson(std::string& out, const FileSystemParser& parser, EntryId id, std::string_view path, bool folder);

}  // namespace quorvel::cli
