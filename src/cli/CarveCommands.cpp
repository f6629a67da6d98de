// carve: raw recovery of one volume; signatures: add to and list settings files.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <memory>

#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/TerminalProgress.h"
#include "cli/VolumeSelection.h"
#include "raw/CarvedFileSaving.h"
#include "raw/CarvingEngine.h"
#include "session/OpenImage.h"
#include "session/OutputNames.h"
#include "session/Saving.h"
#include "volumes/VolumeRecord.h"

namespace quorvel::cli {

namespace {

// Filled in by the carve command's options during parsing; runCarve receives a copy.
struct CarveOptions {
  VolumeSelection selection;
  std::vector<std::string> settings;
  bool noDefault = false;
  std::vector<std::string> types;
  std::string out;
  bool json = false;
};

// Checks run in an order that fails early: the output folder, then the signature settings, then
// the image and the volume, and only then the scan. The exit code tells which kind of step failed.
int runCarve(OpenImage& image, CarveOptions options) {
  const std::optional<std::filesystem::path> outputFolder = outputFolderFromText(options.out);
  if (!outputFolder) {
    reportError(std::string(kSelectOutputFolder) + ": --out names no folder.");
    return kBadArguments;
  }
  // As save does: a folder the user names is made, and one that takes no
  // file is no reason to carve for nothing.
  const OutputFolderMade folder = prepareOutputFolder(*outputFolder);
  if (!folder.ready) {
    reportError(folder.failure);
    return kInputFailed;
  }
  raw::CarvingEngine engine;
  std::string message;
  // Left empty, the filter keeps every record. With --types it keeps only records whose extension
  // text equals one of the listed strings exactly, so an extension text of "JPG" does not match
  // "jpg".
  std::function<bool(const raw::SignatureRecord&)> keep;
  if (!options.types.empty())
    keep = [types = options.types](const raw::SignatureRecord& r) {
      return std::find(types.begin(), types.end(), raw::extensionText(r)) != types.end();
    };
  if (!options.noDefault) {
    const std::filesystem::path defaults = raw::defaultSettingsPath();
    // A failed load of the default file stops the run only when it comes with a message. A failure
    // with an empty message is passed over, and the chosen files are still loaded.
    if (!engine.loadFile(defaults, raw::SettingsOrigin::Default, message, keep) && !message.empty()) {
      reportError(defaults.string() + ": " + message);
      return kInputFailed;
    }
  }
  for (const std::string& path : options.settings) {
    // Every --settings file must load; a single failure ends the run before the image is opened.
    if (!engine.loadFile(path, raw::SettingsOrigin::Chosen, message, keep)) {
      reportError(path + ": " + message);
      return kInputFailed;
    }
  }
  // Checked after all loading, so --no-default without --settings, or a --types list that matches
  // nothing, ends the run here.
  if (engine.settings().empty()) {
    reportError("No signature settings were loaded; name a settings file with --settings.");
    return kBadArguments;
  }

  if (!openImage(image, options.selection.image)) return kInputFailed;
  // Raw recovery reads any volume, whatever it holds.
  if (options.selection.volumeImage && options.selection.kind.empty()) options.selection.kind = "RAW";
  // Only a volume image given with no kind is set to RAW above; a kind named on the command line
  // stays as given.
  if (!chooseVolume(image, options.selection)) return kInputFailed;
  // The view covers only the chosen volume's extent, and both the scan and the writer thread read
  // through it.
  const VolumeView view(*image.source(), volumeExtent(*image.chosen()));

  // Carved files are written by a second thread while the scan looks further.
  // Each gets a name of its own in the folder, so none replaces another.
  std::mutex mutex;
  std::condition_variable wake;
  // Each carved file waits here with its claimed name, in the order found. pending, scanOver and
  // failures are shared with the writer and are touched only while mutex is held.
  std::deque<std::pair<raw::CarvedFile, std::string>> pending;
  bool scanOver = false;
  OutputNames names;
  // Written under the lock by onCarved and read only after join.
  std::vector<std::string> savedNames;  // by position in the carved-file list
  std::vector<std::string> failures;
  // The writer leaves only when the queue is empty and the scan is over, so files queued at the
  // very end are still written before join returns.
  std::thread writer([&] {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return !pending.empty() || scanOver; });
      if (pending.empty()) return;
      const auto [file, name] = std::move(pending.front());
      pending.pop_front();
      // The entry is taken off the queue while locked, and the lock is dropped for the write so
      // the scan can queue more files meanwhile.
      lock.unlock();
      const raw::CarvedFileWritten written = raw::saveCarvedFile(view, file, *outputFolder, name);
      lock.lock();
      // Only a partial or failed write is kept, and it is reported after the scan.
      if (!written.whole) failures.push_back(written.failure);
    }
  });
  // Runs on the scanning thread with the new file's index in carvedFiles(). The name is claimed
  // under the lock so that names, savedNames and the queue stay in step.
  engine.onCarved = [&](std::size_t index) {
    {
      std::lock_guard lock(mutex);
      const raw::CarvedFile& file = engine.carvedFiles()[index];
      // savedNames[index] lines up with carvedFiles()[index] only while onCarved comes once per
      // file, in index order.
      savedNames.push_back(names.claim(file.name, index));
      pending.emplace_back(file, savedNames.back());
    }
    // Notified after the lock is released, so the writer can take the lock at once.
    wake.notify_one();
  };
  TerminalProgress progress;
  JobContext job(&progress);
  // Blocks this thread until the scan ends, showing progress on the terminal.
  engine.carve(view, job);
  {
    std::lock_guard lock(mutex);
    // Set under the lock so the writer's wait predicate cannot miss it between its check and its
    // sleep.
    scanOver = true;
  }
  wake.notify_one();
  // Waits until every queued file is written, so failures and savedNames are complete below.
  writer.join();

  int status = kSuccess;
  // Each failure is reported and makes the status kInputFailed, but the list of carved files is
  // still printed.
  for (const std::string& failure : failures) {
    reportError("Could not save " + failure);
    status = kInputFailed;
  }
  // The run just made is the last one, and file.category indexes that run's categories.
  const raw::CarveRun& run = engine.runs().back();
  for (std::size_t index = 0; index < engine.carvedFiles().size(); ++index) {
    const raw::CarvedFile& file = engine.carvedFiles()[index];
    const std::string& name = savedNames[index];
    const std::string& category = run.categories[file.category].name;
    // One line per carved file: a JSON object, or name, category, start and length separated by
    // tabs.
    if (options.json)
      std::cout << JsonLine()
                       .field("name", name)
                       .field("category", category)
                       .field("start", file.start)
                       .field("length", file.length)
                       .str()
                << '\n';
    else
      std::cout << name << '\t' << category << '\t' << file.start << '\t' << file.length << '\n';
  }
  std::cout << std::flush;
  // An unreadable part is reported after the list and does not change the exit status.
  if (run.unreadable) reportError(raw::kUnreadableStatus);
  return status;
}

// Gives, for example, "0xFF,0xD8" for {0xFF, 0xD8}, with capital digits; an empty vector gives "".
std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += ',';
    text += "0x";
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

int runSignaturesList(const std::string& path, bool json) {
  const raw::SettingsRead read = raw::readSettingsFile(path, raw::SettingsOrigin::Chosen);
  if (!read.ok) {
    reportError(path + ": " + read.message);
    return kInputFailed;
  }
  // "record" is the position in the file, while "index" is the record's own stored field, and the
  // two may differ.
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    const raw::SignatureRecord& r = read.records[i];
    if (json) {
      std::cout << JsonLine()
                       .field("record", static_cast<std::uint64_t>(i))
                       .field("index", static_cast<std::int64_t>(r.index))
                       .field("extension", raw::extensionText(r))
                       .field("extensionLength", static_cast<std::int64_t>(r.extensionLength))
                       .field("start", hexBytes(raw::startSignatureBytes(r)))
                       .field("end", hexBytes(raw::endSignatureBytes(r)))
                       .field("sizeFieldOffset", static_cast<std::int64_t>(r.sizeFieldOffset))
                       .field("sizeFieldBytes", static_cast<std::int64_t>(r.sizeFieldBytes))
                       .field("headerSize", static_cast<std::int64_t>(r.headerSize))
                       .field("sizeIncludesHeader", r.sizeIncludesHeader != 0)
                       .field("approximateSize", static_cast<std::int64_t>(r.approximateSize))
                       .field("skipSize", static_cast<std::int64_t>(r.skipSize))
                       .field("category", raw::categoryText(r))
                       .str()
                << '\n';
    } else {
      std::cout << raw::extensionText(r) << '\t' << raw::categoryText(r) << '\t' << hexBytes(raw::startSignatureBytes(r))
                << '\t' << hexBytes(raw::endSignatureBytes(r)) << '\n';
    }
  }
  return kSuccess;
}

int runSignaturesAdd(const std::string& path, const raw::SignatureForm& form) {
  const std::string message = raw::appendToSettingsFile(path, form);
  // Only the exact saved message counts as success and goes to stdout; any other message goes to
  // reportError.
  if (message == raw::kRecordSaved) {
    std::cout << message << '\n';
    return kSuccess;
  }
  reportError(message);
  // A file that cannot be created is an input failure; any other message is taken as a bad form.
  return message == raw::kCannotCreateFile ? kInputFailed : kBadArguments;
}

}  // namespace

void addCarveCommands(CLI::App& app, CommandRunner& runner) {
  {
    // Kept in a shared_ptr because CLI11 writes into it during parsing while the callbacks hold
    // copies of the pointer, so the runner sees the parsed values.
    auto options = std::make_shared<CarveOptions>();
    CLI::App* carve = app.add_subcommand("carve", "Raw recovery: find files by their content and save them");
    addSelectionOptions(*carve, options->selection, false);
    carve->add_option("--settings", options->settings, "A settings file to load as well (repeatable)");
    carve->add_flag("--no-default", options->noDefault, "Do not load the program's own FileSetting.txt");
    carve->add_option("--types", options->types, "Only the settings of these extensions (jpg,png,...)")->delimiter(',');
    carve->add_option("--out", options->out, "Output folder")->required();
    carve->add_flag("--json", options->json, "Print JSON Lines");
    // The callback runs after parsing and only stores the runner; runCarve runs later with the
    // OpenImage the caller supplies. runner is captured by reference, so it must outlive parsing.
    carve->callback([=, &runner] { runner = [=](OpenImage& image) { return runCarve(image, *options); }; });
  }
  CLI::App* signatures = app.add_subcommand("signatures", "Add to and list signature settings files");
  // Exactly one of add or list must be given.
  signatures->require_subcommand(1);
  {
    auto path = std::make_shared<std::string>();
    auto form = std::make_shared<raw::SignatureForm>();
    CLI::App* add = signatures->add_subcommand("add", "Append one signature setting to a settings file");
    add->add_option("FILE", *path, "Settings file (created when missing)")->required();
    add->add_option("--ext", form->extension, "File extension, without a dot")->required();
    add->add_option("--start", form->startSignature, "Start signature: hexadecimal bytes, comma-separated")->required();
    // This option and the ones after it are optional; any that are not given keep the form's own
    // values.
    add->add_option("--end", form->endSignature, "End signature (optional)");
    add->add_option("--size-offset", form->sizeFieldOffset, "Offset of the size field");
    add->add_option("--size-bytes", form->sizeFieldBytes, "Bytes in the size field");
    add->add_flag("--size-includes-header", form->sizeIncludesHeader, "The size includes the header");
    add->add_option("--header-size", form->headerSize, "Header size in bytes");
    add->add_option("--skip", form->skipSize, "Bytes to skip after a find");
    add->add_option("--approx", form->approximateSize, "Approximate file size in bytes");
    add->add_option("--category", form->category, "Category to put the files under");
    // As with carve, the work is stored here and run later; the image passed to the runner is not
    // used.
    add->callback([=, &runner] { runner = [=](OpenImage&) { return runSignaturesAdd(*path, *form); }; });
  }
  {
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App* list = signatures->add_subcommand("list", "List the records of a settings file");
    list->add_option("FILE", *path, "Settings file")->required();
    list->add_flag("--json", *json, "Print JSON Lines");
    list->callback([=, &runner] { runner = [=](OpenImage&) { return runSignaturesList(*path, *json); }; });
  }
}

}  // namespace quorvel::cli
