/*
 * Helpers a save uses before and around SavePlan. They turn the user's text into an output folder,
 * make that folder, and prove a byte can be written there with a probe file. They compare the
 * bytes to save with the volume's free space and shape entry names into names the folder can hold.
 * Entry content goes through OutputFile, fed by the parser's readContent, and the two whole-save
 * entry points hand a single target to SavePlan. The message helpers build the sentences a save
 * reports, with failures given as "path: reason".
 */
#include "session/Saving.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/CatalogueWalk.h"
#include "fs/OutputFile.h"
#include "fs/TextFormats.h"
#include "io/Arithmetic.h"
#include "session/SavePlan.h"

namespace quorvel {

namespace {

// A fixed set of ASCII blanks, so trimming never depends on the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  // All-blank text leaves begin == end and gives an empty string; for example "  a b \n" becomes
  // "a b".
  return text.substr(begin, end - begin);
}

// How many probe names a save tries when others hold the first.
constexpr unsigned kProbeAttempts = 64;

// No save names a file so: safe names never begin with a blank.
std::filesystem::path probePath(const std::filesystem::path& folder, unsigned attempt) {
  // The process id keeps two running saves apart, and the attempt number steps past a name another
  // file holds. safeOutputName trims leading blanks, so no saved name collides with this one.
  return folder / (" .quorvel-write-check-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
}

// Creates, writes and removes a probe file in `folder`: 0, or the system's
// error number of the step that failed. One byte is written because
// creating a file takes no block: a full volume only refuses content.
int probeWrite(const std::filesystem::path& folder) {
  // A held name (EEXIST) moves on to the next attempt; any other failure of open ends the probe
  // with its errno.
  for (unsigned attempt = 0; attempt < kProbeAttempts; ++attempt) {
    const std::filesystem::path probe = probePath(folder, attempt);
    // O_EXCL with O_CREAT fails on an existing name, so a file already there is never written or
    // unlinked, and O_NOFOLLOW refuses a link at that name.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const char byte = 0;
    ssize_t written = 0;
    // A signal that interrupts before the byte is written only retries the write.
    do written = ::pwrite(fd, &byte, 1, 0);
    while (written < 0 && errno == EINTR);
    // A write that returns 0 without an error is told as ENOSPC, the reason a full volume gives.
    int error = written == 1 ? 0 : written < 0 ? errno : ENOSPC;
    // A failing close is reported only when the write went well, so the first step's error is the
    // one kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(probe.c_str());
    return error;
  }
  // Reached only when every one of the kProbeAttempts names was held.
  return EEXIST;
}

}  // namespace

std::string saveQuestion(std::uint64_t fileCount) {
  char text[160];
  // The buffer takes 159 characters and the NUL, and snprintf cuts anything longer rather than
  // overrunning it.
  std::snprintf(text, sizeof text,
                "number of files found inside this folder = %lld .do u want to continue dumping these files..?",
                static_cast<long long>(fileCount));
  return text;
}

std::optional<std::filesystem::path> outputFolderFromText(const std::string& text) {
  const std::string folder = trimmed(text);
  // Text of blanks alone names no folder.
  if (folder.empty()) return std::nullopt;
  return std::filesystem::path(folder);
}

OutputFolderMade makeOutputFolder(const std::filesystem::path& folder) {
  OutputFolderMade result;
  std::error_code error;
  // True only when this call made the folder; an existing folder gives false with no error.
  result.made = std::filesystem::create_directories(folder, error);
  std::error_code notFolder;
  // Readiness comes from is_directory, not from the create result, so an existing folder is ready
  // and a path naming a plain file is not.
  result.ready = std::filesystem::is_directory(folder, notFolder);
  if (!result.ready) {
    // When create reported nothing but the path is no folder, is_directory's error or
    // not_a_directory supplies the reason.
    if (!error) error = notFolder ? notFolder : std::make_error_code(std::errc::not_a_directory);
    result.failure = "Could not make the output folder " + folder.string() + ": " + error.message() + ".";
  }
  return result;
}

OutputFolderMade prepareOutputFolder(const std::filesystem::path& folder) {
  OutputFolderMade result = makeOutputFolder(folder);
  if (!result.ready) return result;
  // The probe runs only once the folder is known to exist.
  const int error = probeWrite(folder);
  if (error == 0) return result;
  result.ready = false;
  result.failure =
      "Could not write into the output folder " + folder.string() + ": " + std::strerror(error) + ".";
  // A folder made only to be refused is not left behind.
  if (result.made) ::rmdir(folder.c_str());
  // The caller is not told of a made folder, whether or not rmdir removed it.
  result.made = false;
  return result;
}

std::optional<std::string> spaceShortfall(const std::filesystem::path& folder, std::uint64_t bytes) {
  struct statvfs volume {};
  // If the volume cannot be read, no shortfall is reported and the save is not held back.
  if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
  // Root may also fill the blocks kept back for it.
  const std::uint64_t blocks = ::geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
  // Free bytes are blocks times fragment size: 1000 blocks of 4096 give 4,096,000.
  const std::uint64_t free = saturatingProduct(blocks, volume.f_frsize);
  // Bytes exactly equal to the free space still count as fitting.
  if (bytes <= free) return std::nullopt;
  return "The files to save take " + sizeText(bytes) + ", but the output folder " + folder.string() + " has only " +
         sizeText(free) + " free.";
}

std::string notSavedWhole(std::uint64_t files) { return std::to_string(files) + " files could not be saved whole."; }

std::string saveDoneMessage(const SaveSummary& summary, std::uint64_t files) {
  // With no failure the message is kWorkDone alone, with no counts.
  if (summary.filesFailed == 0) return kWorkDone;
  return std::string(kWorkDone) + " \u2014 " + std::to_string(summary.filesSaved) + " of " + std::to_string(files) +
         " files saved: " + summary.firstFailure;
}

std::string fileFailure(const std::filesystem::path& path, const std::string& reason) {
  return path.string() + ": " + reason;
}

std::string safeOutputName(const std::string& name) {
  // Trimming first removes leading blanks, so no result starts with one.
  std::string safe = trimmed(name);
  // Control bytes would reach terminals and scripts that list the folder.
  for (char& c : safe)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // Empty becomes "_", "." becomes "_." and ".." becomes "_..".
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  if (safe.size() > 255) {
    std::size_t cut = 255;
    // Cut before a UTF-8 continuation byte's lead, not inside a character.
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  return safe;
}

std::uint64_t countFiles(const FileSystemParser& parser, std::optional<EntryId> folder, JobContext* job) {
  std::uint64_t count = 0;
  walkCatalogue(
      parser, folder,
      [&](const CatalogueItem& item) {
        // Folders are walked through but not counted; returning true lets the walk go on.
        if (!item.folder) ++count;
        return true;
      },
      job);
  return count;
}

bool writeEntryFile(const FileSystemParser& parser, EntryId id, const std::filesystem::path& path) {
  OutputFile out(path);
  if (!out.isOpen()) return false;
  const bool complete = parser.readContent(id, out);
  // finish runs even after a partial read, so the file is closed and given its times; both steps
  // must succeed.
  return out.finish(parser.times(id)) && complete;
}

std::string streamEntryFile(const FileSystemParser& parser, EntryId id, const std::filesystem::path& path,
                            const JobContext& job, int folder) {
  OutputFile out(path, &job, folder);
  // A file that did not open is not read, but finish is still called on it.
  const bool complete = out.isOpen() && parser.readContent(id, out);
  const bool written = out.finish(parser.times(id));
  if (written && complete) return {};
  // OutputFile's own reason is told first; only without one is the content blamed.
  if (!out.failure().empty()) return fileFailure(path, out.failure());
  return fileFailure(path, kContentNotWhole);
}

SaveSummary saveFolderContents(const FileSystemParser& parser, std::optional<EntryId> folder,
                               const std::filesystem::path& outputFolder, JobContext& job) {
  return SavePlan(parser, {SaveTarget{folder, {}}}).run(outputFolder, job);
}

SaveSummary saveSingleFile(const FileSystemParser& parser, EntryId id, const std::filesystem::path& outputFolder) {
  // A fresh JobContext of its own, which no other code holds to stop this save.
  JobContext job;
  return SavePlan(parser, {SaveTarget{id, {}}}).run(outputFolder, job);
}

}  // namespace quorvel
