/*
 * Copies a carved file's byte range from the volume through OutputFile in pieces of at most 1 MiB,
 * and reports the file whole, or else a failure text that begins with its path.
 */
#include "raw/CarvedFileSaving.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fs/OutputFile.h"

namespace quorvel::raw {

namespace {
CarvedFileWritten failed(const std::filesystem::path& path, const std::string& why) {
  return CarvedFileWritten{false, path.string() + ": " + why};
}
}  // namespace

CarvedFileWritten saveCarvedFile(const VolumeView& view, const CarvedFile& file, const std::filesystem::path& folder,
                                 const std::string& name, const JobContext* job) {
  // Rejects "", ".", "..", and any name with a slash, so the file can only land directly inside
  // `folder`.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return failed(folder / name, "not a name a file can have here.");
  const std::filesystem::path path = folder / name;
  OutputFile out(path, job);
  constexpr std::size_t kPiece = 1 << 20;
  // The buffer is min(1 MiB, length): a 300-byte file gets 300 bytes, and a zero-length file gets
  // none, skips the loop and is still finished as an empty file.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, file.length)));
  bool readable = true;
  bool written = out.isOpen();
  // Stops at the first failed write; a failed read only sets `readable` and goes on.
  for (std::uint64_t done = 0; written && done < file.length;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.length - done));
    // Unreadable bytes come out as zeros; the file is then reported as not whole.
    if (!view.read(file.start + done, piece.data(), count)) readable = false;
    written = out.write(Bytes(piece.data(), count));
    done += count;
  }
  // finish is called even after a failed write, so OutputFile can complete or clean up; `&&
  // written` keeps the earlier failure.
  written = out.finish(EntryTimes{}) && written;
  // EIO's system text stands in when OutputFile gives no reason of its own.
  if (!written) return failed(path, out.failure().empty() ? std::string(std::strerror(EIO)) + "." : out.failure());
  // Only reached once writing succeeded, so a write failure is reported ahead of unreadable bytes.
  if (!readable) return failed(path, "some of its bytes could not be read; they were written as zeros.");
  return CarvedFileWritten{true, {}};
}

}  // namespace quorvel::raw
