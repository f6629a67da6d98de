// ls, save, cat, search and candidates: scan one volume, then browse, save or
// search its catalogue through the parser interface.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/EntryJson.h"
#include "cli/JsonLine.h"
#include "cli/TerminalProgress.h"
#include "cli/VolumeSelection.h"
#include "fs/CatalogueWalk.h"
#include "io/VolumeView.h"
#include "session/ContentWindow.h"
#include "session/OpenImage.h"
#include "session/SavePlan.h"
#include "session/Saving.h"
#include "session/ScanSession.h"
#include "session/Search.h"

namespace quorvel::cli {

namespace {

// Gives the mode's word for the error sentence in openVolume; Standard, and any value the switch
// does not list, give "standard".
const char* modeName(RecoveryMode mode) {
  switch (mode) {
    case RecoveryMode::Advanced: return "advanced";
    case RecoveryMode::Deep: return "deep";
    case RecoveryMode::Standard: break;
  }
  return "standard";
}

// Opens the image, chooses the selected volume and begins its session.
bool openVolume(OpenImage& image, const VolumeSelection& selection) {
  // openImage and chooseVolume report their own failures, so a false here needs no further
  // message.
  if (!openImage(image, selection.image) || !chooseVolume(image, selection)) return false;
  const VolumeRecord& volume = *image.chosen();
  const RecoveryMode mode = recoveryMode(selection);
  // A null parser means no parser reads this kind in this mode; the sentence then names both, e.g.
  // "...cannot be read in deep mode."
  std::unique_ptr<FileSystemParser> parser = parserFor(volume.fileSystem, mode);
  if (!parser) {
    reportError(std::string(kNotValidDrive) + " (Volumes of kind \"" + volume.kind + "\" cannot be read in " +
                modeName(mode) + " mode.)");
    return false;
  }
  // The session takes the parser; scanVolume and every command reach it later through
  // image.session().
  image.beginSession(scanRequestFor(volume, mode, selection.advanced), std::move(parser));
  return true;
}

// Runs the advanced-input searches where the mode needs them, then the scan.
bool scanVolume(OpenImage& image, const VolumeSelection& selection) {
  // Precondition: openVolume succeeded, so the session exists.
  ScanSession& session = *image.session();
  TerminalProgress progress;
  // In Advanced mode the candidate search runs first so that --tfs is checked before the scan.
  // With 3 candidates found, K must be 0, 1 or 2; a negative K or 3 stops here.
  if (session.request().mode == RecoveryMode::Advanced) {
    JobContext search(&progress);
    const CandidateLists lists = session.findCandidates(*image.source(), search);
    const int tfs = selection.advanced.tfs;
    if (tfs < 0 || static_cast<std::size_t>(tfs) >= lists.tfs.size()) {
      reportError("Advanced mode needs --tfs K with K below " + std::to_string(lists.tfs.size()) +
                  ", the number of candidates found; see quorvel-cli candidates.");
      return false;
    }
  }
  // The scan gets its own JobContext on the same progress display, so lastMessage below is what
  // the scan reported last.
  JobContext job(&progress);
  if (session.run(*image.source(), job)) return true;
  // The progress display's last message is taken as the reason the scan failed; a generic sentence
  // is used when there was none.
  reportError(progress.lastMessage().empty() ? "The volume could not be parsed." : progress.lastMessage());
  return false;
}

// The entry at a "ROOT/a/b" path; kNoEntry for ROOT itself; none if absent.
std::optional<EntryId> findPath(const FileSystemParser& parser, const std::string& path) {
  std::string rest = path;
  // Accepts "ROOT" or a path that starts "ROOT/"; "ROOTS/a" fails because the fifth character must
  // be a slash, and "root/a" fails the case-sensitive prefix.
  if (rest.rfind("ROOT", 0) != 0 || (rest.size() > 4 && rest[4] != '/')) return std::nullopt;
  // "ROOT" and "ROOT/" both leave nothing to walk, so the root itself comes back as kNoEntry.
  rest = rest.size() > 5 ? rest.substr(5) : "";
  EntryId current = kNoEntry;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Empty parts from doubled or trailing slashes are skipped, so "ROOT/a//b/" resolves like
    // "ROOT/a/b".
    if (part.empty()) continue;
    const std::vector<EntryId> candidates = current == kNoEntry ? parser.topEntries() : parser.children(current);
    // Prefer a folder while more of the path follows, a live entry to a deleted one.
    std::optional<EntryId> best;
    int bestScore = -1;
    for (const EntryId id : candidates) {
      if (parser.name(id) != part) continue;
      // For "ROOT/a/b" at part "a", more of the path follows, so a live folder scores 3, a deleted
      // folder 2, a live file 1, a deleted file 0. At the last part a file earns the 2 instead.
      // Only a strictly higher score replaces the best, so among equals the first seen wins.
      const int score = (parser.isFolder(id) == !rest.empty() ? 2 : 0) + (parser.isDeleted(id) ? 0 : 1);
      if (score > bestScore) best = id, bestScore = score;
    }
    if (!best) return std::nullopt;
    current = *best;
  }
  return current;
}

// Opens and scans the selected volume and finds `path` on it: kNoEntry for
// ROOT; none (after telling the user why) when any step fails.
std::optional<EntryId> scannedEntry(OpenImage& image, const VolumeSelection& selection, const std::string& path) {
  // openVolume and scanVolume have already told the user why when they fail, so only a missing
  // path gets a message here.
  if (!openVolume(image, selection) || !scanVolume(image, selection)) return std::nullopt;
  const std::optional<EntryId> target = findPath(image.session()->parser(), path);
  if (!target) reportError("The volume has no entry " + path + "; see quorvel-cli ls.");
  return target;
}

// Every step's failure is reported by the step itself, so this returns kInputFailed without a
// message of its own.
int runLs(OpenImage& image, const VolumeSelection& selection, bool json) {
  if (!openVolume(image, selection) || !scanVolume(image, selection)) return kInputFailed;
  const FileSystemParser& parser = image.session()->parser();
  std::string out;
  std::string path;
  walkCatalogue(parser, std::nullopt, [&](const CatalogueItem& item) {
    // One string is reused for every item: folderPath "a/b" and name "c" give "ROOT/a/b/c", and an
    // item with an empty folderPath gives "ROOT/c".
    path.assign("ROOT/");
    if (!item.folderPath.empty()) (path += item.folderPath) += '/';
    path += item.name;
    if (json) {
      // appendEntryJson writes into the shared buffer; the newline after it is added for both
      // forms.
      appendEntryJson(out, parser, item.id, path, item.folder);
    } else {
      out += path;
      // In the text form a folder ends with a slash and a deleted entry carries a marker, so the
      // two stay apart from live files of the same name.
      if (item.folder) out += '/';
      if (parser.isDeleted(item.id)) out += "  (deleted)";
    }
    out += '\n';
    // Written in pieces of a pipe's size: a larger buffer costs more pages
    // than it saves calls.
    if (out.size() > (1 << 16)) {
      std::cout << out;
      out.clear();
    }
    return true;
  });
  // Whatever is left below the threshold is written last, along with the flush.
  std::cout << out << std::flush;
  return kSuccess;
}

int runSave(OpenImage& image, const VolumeSelection& selection, const std::string& path, const std::string& outText) {
  // An --out that names no folder fails as a bad argument before the image is even opened.
  const std::optional<std::filesystem::path> outputFolder = outputFolderFromText(outText);
  if (!outputFolder) {
    reportError(std::string(kSelectOutputFolder) + ": --out names no folder.");
    return kBadArguments;
  }
  // A folder that takes no file is said before the scan, not after it.
  const OutputFolderMade folderMade = prepareOutputFolder(*outputFolder);
  if (!folderMade.ready) {
    reportError(folderMade.failure);
    return kInputFailed;
  }
  const std::optional<EntryId> target = scannedEntry(image, selection, path);
  if (!target) return kInputFailed;
  const FileSystemParser& parser = image.session()->parser();
  // A single file is saved through saveSingleFile; ROOT (kNoEntry) and folders go through a
  // SavePlan below.
  if (*target != kNoEntry && !parser.isFolder(*target)) {
    const SaveSummary saved = saveSingleFile(parser, *target, *outputFolder);
    // With no first file nothing was written; the reason is added to the sentence only when there
    // is one.
    if (!saved.firstFile) {
      reportError("Could not save " + path + " into " + outputFolder->string() +
                  (saved.firstFailure.empty() ? "." : ": " + saved.firstFailure));
      return kInputFailed;
    }
    // The saved file's path is printed even when the copy is partial, so the user can find what
    // was recovered.
    std::cout << saved.firstFile->string() << '\n';
    if (saved.filesFailed > 0) {
      // Written as far as it could be read: a deleted file whose blocks were
      // taken, an unreadable sector.
      reportError("The file could not be saved whole: " + saved.firstFailure);
      return kInputFailed;
    }
    return kSuccess;
  }
  TerminalProgress progress;
  JobContext job(&progress);
  // ROOT becomes a target with no folder, which per the command's help means the whole volume.
  const std::optional<EntryId> folder = *target == kNoEntry ? std::nullopt : std::optional<EntryId>(*target);
  // The plan receives the volume's size, measured by a VolumeView over the source and the
  // session's volume.
  SavePlan plan(parser, {SaveTarget{folder, {}}}, VolumeView(*image.source(), image.session()->request().volume).size());
  // Sizes count holes too, so the save is tried all the same.
  if (const std::optional<std::string> short_ = spaceShortfall(*outputFolder, plan.byteCount(job)))
    reportError("warning: " + *short_);
  const SaveSummary summary = plan.run(*outputFolder, job);
  // The count is printed before any failure is reported, so partial saves still say how many files
  // were written.
  std::cout << "saved " << summary.filesSaved << " files into " << outputFolder->string() << '\n';
  if (summary.filesFailed > 0) {
    reportError(notSavedWhole(summary.filesFailed) + " The first: " + summary.firstFailure);
    return kInputFailed;
  }
  return kSuccess;
}

// A file's bytes on standard output, as the parser streams them: nothing is
// written anywhere else.
int runCat(OpenImage& image, const VolumeSelection& selection, const std::string& path, std::uint64_t offset,
           std::optional<std::uint64_t> length) {
  const std::optional<EntryId> target = scannedEntry(image, selection, path);
  if (!target) return kInputFailed;
  const FileSystemParser& parser = image.session()->parser();
  // ROOT and folders have no byte stream, so they fail as a bad argument, not an input failure.
  if (*target == kNoEntry || parser.isFolder(*target)) {
    reportError(path + " is a folder; cat reads one file (save writes a folder's contents).");
    return kBadArguments;
  }
  // The window is given the offset and length; its sink writes each chunk to standard output and
  // returns false on a short fwrite.
  ContentWindow window(offset, length, [](Bytes data) {
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
  });
  const bool whole = parser.readContent(*target, window);
  // stdout buffers, so a write error may only show at the flush; it is checked first and reported
  // ahead of a short read.
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) {
    reportError("Standard output could not be written.");
    return kInputFailed;
  }
  // A content read that did not finish still succeeds when window.full() is true.
  if (!whole && !window.full()) {
    // What could be read went out; the rest is gone or unreadable.
    reportError("The file could not be read whole.");
    return kInputFailed;
  }
  return kSuccess;
}

int runSearchCommand(OpenImage& image, const VolumeSelection& selection, const std::string& patternText, bool json) {
  // The pattern is compiled only to reject bad text before the image is opened; runSearch is
  // handed the text again.
  if (!NamePattern::compile(patternText)) {
    reportError(kSearchNotAllowed);
    return kBadArguments;
  }
  if (!openVolume(image, selection) || !scanVolume(image, selection)) return kInputFailed;
  const FileSystemParser& parser = image.session()->parser();
  TerminalProgress progress;
  JobContext job(&progress);
  // Hits are printed as they arrive, each on its own line, with entryJson told false for its
  // folder flag.
  runSearch(parser, patternText, job, [&](const SearchHit& hit) {
    std::cout << (json ? entryJson(parser, hit.id, hit.path, false) : hit.path) << '\n';
  });
  std::cout << std::flush;
  return kSuccess;
}

int runCandidates(OpenImage& image, const VolumeSelection& selection, bool json) {
  // Only the volume is opened; no scan runs, since the lists are what Advanced mode needs before
  // it can scan.
  if (!openVolume(image, selection)) return kInputFailed;
  TerminalProgress progress;
  JobContext job(&progress);
  const CandidateLists lists = image.session()->findCandidates(*image.source(), job);
  // The three lists print in this order; the index on each line is the number --tfs or --heap
  // takes.
  const std::pair<const char*, const std::vector<std::string>*> named[] = {
      {"tfs", &lists.tfs}, {"sectorsPerCluster", &lists.sectorsPerCluster}, {"heapOffset", &lists.heapOffsets}};
  for (const auto& [list, items] : named)
    for (std::size_t i = 0; i < items->size(); ++i) {
      // A heap offset says where it lies and why it is offered.
      const HeapOffsetFind* heap = items == &lists.heapOffsets && i < lists.heapFinds.size() ? &lists.heapFinds[i] : nullptr;
      if (json) {
        // A fresh object for each row; str() adds the closing brace.
        JsonLine line;
        line.field("list", list).field("index", static_cast<std::int64_t>(i)).field("text", (*items)[i]);
        if (heap) line.field("offset", heap->offset).field("evidence", heap->evidence);
        std::cout << line.str() << '\n';
        continue;
      }
      std::cout << list << ' ' << i << ' ' << (*items)[i];
      if (heap) {
        std::cout << " at byte " << heap->offset << " (";
        // Evidence items are joined with commas, giving lines such as "heapOffset 0 ... at byte N
        // (boot, bitmap)".
        for (std::size_t k = 0; k < heap->evidence.size(); ++k) std::cout << (k ? ", " : "") << heap->evidence[k];
        std::cout << ')';
      }
      std::cout << '\n';
    }
  return kSuccess;
}

}  // namespace

// Each subcommand's options write into values held by shared_ptr, so the runner lambda, copied out
// of the parse callback, keeps them alive after this function returns. A callback only stores the
// runner; nothing is opened until the caller invokes it.
void addScanCommands(CLI::App& app, CommandRunner& runner) {
  {
    auto selection = std::make_shared<VolumeSelection>();
    auto json = std::make_shared<bool>(false);
    CLI::App* ls = app.add_subcommand("ls", "List every entry of a volume below ROOT, depth first");
    addSelectionOptions(*ls, *selection, true);
    ls->add_flag("--json", *json, "Print JSON Lines");
    ls->callback([=, &runner] { runner = [=](OpenImage& image) { return runLs(image, *selection, *json); }; });
  }
  {
    auto selection = std::make_shared<VolumeSelection>();
    // The default "ROOT" saves the whole volume.
    auto path = std::make_shared<std::string>("ROOT");
    auto out = std::make_shared<std::string>();
    CLI::App* save = app.add_subcommand("save", "Save a folder's contents, or one file, into a folder");
    addSelectionOptions(*save, *selection, true);
    save->add_option("--path", *path, "ROOT/folder/... to save (default: the whole volume)");
    save->add_option("--out", *out, "Output folder")->required();
    save->callback([=, &runner] { runner = [=](OpenImage& image) { return runSave(image, *selection, *path, *out); }; });
  }
  {
    auto selection = std::make_shared<VolumeSelection>();
    auto path = std::make_shared<std::string>();
    auto offset = std::make_shared<std::uint64_t>(0);
    // Stays empty when --length is not given, so the file is read to its end.
    auto length = std::make_shared<std::optional<std::uint64_t>>();
    CLI::App* cat = app.add_subcommand("cat", "Write one file's bytes to standard output");
    addSelectionOptions(*cat, *selection, true);
    cat->add_option("--path", *path, "ROOT/folder/.../file to read")->required();
    cat->add_option("--offset", *offset, "Bytes of the file to skip first")->check(CLI::NonNegativeNumber);
    cat->add_option("--length", *length, "Bytes to write at most (default: to the file's end)")
        ->check(CLI::NonNegativeNumber);
    cat->callback([=, &runner] {
      runner = [=](OpenImage& image) { return runCat(image, *selection, *path, *offset, *length); };
    });
  }
  {
    auto selection = std::make_shared<VolumeSelection>();
    auto pattern = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App* search = app.add_subcommand("search", "List files whose names match a pattern");
    addSelectionOptions(*search, *selection, true);
    search->add_option("PATTERN", *pattern, "Regular expression, case ignored; a|b finds either")->required();
    search->add_flag("--json", *json, "Print JSON Lines");
    search->callback([=, &runner] { runner = [=](OpenImage& image) { return runSearchCommand(image, *selection, *pattern, *json); }; });
  }
  {
    auto selection = std::make_shared<VolumeSelection>();
    auto json = std::make_shared<bool>(false);
    CLI::App* candidates = app.add_subcommand("candidates", "The advanced-mode searches: MFT records, FAT copies, heaps");
    addSelectionOptions(*candidates, *selection, false);
    // The candidates command is given the selection options without the mode options, so --max is
    // added here, into the same advanced field.
    candidates->add_option("--max", selection->advanced.maxCandidates, "Candidates to collect")->check(CLI::PositiveNumber);
    candidates->add_flag("--json", *json,
                         "Print JSON Lines: list, index, text; a heapOffset also its offset (bytes from the volume's "
                         "start) and evidence (boot, upcase, bitmap, root or signature)");
    candidates->callback([=, &runner] {
      // The mode is set after parsing, so openVolume and the candidate search run in advanced
      // mode; this command has no --mode option.
      selection->mode = "advanced";
      runner = [=](OpenImage& image) { return runCandidates(image, *selection, *json); };
    });
  }
}

}  // namespace quorvel::cli
