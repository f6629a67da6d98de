// A carved file is written whole from the volume, or, when the save's Stop
// comes while it is being written, not at all.
#include "raw/CarvedFileSaving.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "io/FileReadSeek.h"
#include "support/TestSupport.h"

namespace quorvel::raw {
namespace {

namespace fs = std::filesystem;

TEST(CarvedFileSaving, AStopWhileAFileIsWrittenLeavesNoPartOfIt) {
  std::vector<std::uint8_t> image(3u << 20);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  test::TempImage file(image);
  FileReadSeek source;
  ASSERT_TRUE(source.open(file.path()));
  const VolumeView view(source, {0, 0});
  test::TempFolder out;
  // Longer than one piece the save reads at a time.
  const CarvedFile carved{512, (2u << 20) + 100, "512 .bin"};
  const fs::path path = out.path() / carved.name;
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "whole");
    JobContext job;
    if (stopped) job.requestStop();
    const CarvedFileWritten written = saveCarvedFile(view, carved, out.path(), carved.name, &job);
    EXPECT_EQ(written.whole, !stopped);
    EXPECT_EQ(fs::exists(path), !stopped);
    if (stopped)
      EXPECT_EQ(written.failure,
                path.string() + ": the save was stopped while it was being written, and the part written was removed.");
    else
      EXPECT_EQ(test::readWhole(path), std::string(image.begin() + 512, image.begin() + 512 + carved.length));
  }
}

}  // namespace
}  // namespace quorvel::raw
