// `volumes` and `probe`: what the volume list and the volume information
// screens show, as text or JSON Lines.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/TerminalProgress.h"
#include "volumes/ImageVolumes.h"
#include "session/OpenImage.h"
#include "volumes/VolumeList.h"

namespace quorvel::cli {

// Every error goes to standard error as one prefixed line, so standard output holds only listings
// and file bytes.
void reportError(const std::string& sentence) { std::cerr << "quorvel-cli: " << sentence << '\n'; }

// The image's own error text is reported; callers only check the result.
bool openImage(OpenImage& image, const std::string& path) {
  if (image.open(path)) return true;
  reportError(image.errorText());
  return false;
}

namespace {

// JSON gives one object per volume, adding the byte extent from volumeExtent to the listed fields;
// text gives fixed-width columns.
void printVolumes(const std::vector<VolumeRecord>& volumes, bool json) {
  if (json) {
    for (const VolumeRecord& v : volumes) {
      const VolumeExtent extent = volumeExtent(v);
      std::cout << JsonLine()
                       .field("label", v.label)
                       .field("kind", v.kind)
                       .field("volumeName", v.volumeName)
                       .field("size", v.sizeText)
                       .field("startSector", v.startSector)
                       .field("sizeBytes", extent.sizeBytes)
                       .field("startByte", extent.startByte)
                       .str()
                << '\n';
    }
    return;
  }
  // Columns are left-aligned in widths of 8, 24 and 14, with the start sector last.
  std::printf("%-8s %-24s %-14s %s\n", "VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR");
  for (const VolumeRecord& v : volumes)
    std::printf("%-8s %-24s %-14s %lld\n", v.label.c_str(), v.kind.c_str(), v.sizeText.c_str(),
                static_cast<long long>(v.startSector));
  // The printf output is flushed here, so the listing is written out before the command returns.
  std::fflush(stdout);
}

// CLI11 writes each option straight into these members; the sector bounds take effect only with
// --advanced.
struct VolumesOptions {
  std::string image;
  bool gpt = false;
  bool advanced = false;
  std::int64_t startSector = 0;
  std::int64_t endSector = 0;
  bool noSkip = false;
  bool json = false;
};

int runVolumes(OpenImage& image, const VolumesOptions& options) {
  if (!openImage(image, options.image)) return kInputFailed;
  const FileReadSeek& source = *image.source();

  TerminalProgress progress;
  // Only the advanced sector scan shows progress; reading the tables gets a null display.
  JobContext job(options.advanced ? &progress : nullptr);
  ListingRequest request;
  request.gpt = options.gpt;
  request.advanced = options.advanced;
  // --no-skip maps to lookInsideVolumes.
  request.lookInsideVolumes = options.noSkip;
  request.scanStartSector = options.startSector;
  request.scanEndSector = options.endSector;
  ListedVolumes list = listImageVolumes(source, request, job);
  // The volumes are stored in the image even when the table read failed partway.
  image.setVolumes(std::move(list.volumes));
  int status = kSuccess;
  // tableError holds an errno value for strerror; an image shorter than two sectors gets a plainer
  // sentence.
  if (list.tableError != 0) {
    if (source.sourceLength() < 2 * kSectorSize)
      reportError(options.image + " is too short to hold a partition table.");
    else
      reportError("Cannot read the partition tables of " + options.image + ": " + std::strerror(list.tableError) +
                  ".");
    status = kInputFailed;
  }
  // A failed listing still shows what it found before the failure.
  if (status == kSuccess || !image.volumes().empty()) printVolumes(image.volumes(), options.json);
  return status;
}

int runProbe(OpenImage& image, const std::string& path, bool json) {
  if (!openImage(image, path)) return kInputFailed;
  VolumeRecord volume;
  if (!probeVolumeImage(*image.source(), volume)) {
    reportError(path + " does not start with a volume of a known kind.");
    return kInputFailed;
  }
  // The volume name is set to "Unknown" whatever the probe filled in.
  volume.volumeName = "Unknown";
  image.setVolumes({volume});
  printVolumes(image.volumes(), json);
  return kSuccess;
}

}  // namespace

void addVolumesCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<VolumesOptions>();
  CLI::App* command = app.add_subcommand("volumes", "List the volumes of a disk image");
  command->add_option("IMAGE", options->image, "Disk image or block device")->required();
  command->add_flag("--gpt", options->gpt, "Walk the GPT even without a protective MBR");
  CLI::Option* advanced =
      command->add_flag("--advanced", options->advanced, "Scan every sector for volumes instead of reading tables");
  command->add_option("--start-sector", options->startSector, "First sector of the advanced scan")
      ->check(CLI::NonNegativeNumber)
      ->needs(advanced);
  command->add_option("--end-sector", options->endSector, "Last sector of the advanced scan")
      ->check(CLI::NonNegativeNumber)
      ->needs(advanced);
  command->add_flag("--no-skip", options->noSkip, "Look inside found volumes too")->needs(advanced);
  command->add_flag("--json", options->json, "Print JSON Lines");
  // The shared options object is captured by value, so it outlives this function until the runner
  // runs.
  command->callback([options, &runner] { runner = [options](OpenImage& image) { return runVolumes(image, *options); }; });
}

void addProbeCommand(CLI::App& app, CommandRunner& runner) {
  auto image = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("probe", "Classify the first sector of a volume image");
  command->add_option("IMAGE", *image, "Volume image")->required();
  command->add_flag("--json", *json, "Print JSON Lines");
  command->callback(
      [image, json, &runner] { runner = [image, json](OpenImage& open) { return runProbe(open, *image, *json); }; });
}

}  // namespace quorvel::cli
