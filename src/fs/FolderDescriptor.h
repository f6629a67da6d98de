#pragma once
// An output folder held open while files are made in it: each file is then
// created by its name relative to the folder, without walking the folder's
// whole path again for every file, and a link put in place of a folder on
// that path afterwards cannot lead the file elsewhere.
#include <filesystem>
#include <memory>

namespace quorvel {

class FolderDescriptor {
 public:
  // At most this many are open at once in the process, so that the files
  // made in them never run short of descriptors.
  static constexpr int kMostOpen = 64;

  // The folder at `path`, never through a link at its last name; none when
  // it cannot be opened (not a folder, a link, kMostOpen open already), and
  // callers then go by the path.
  static std::shared_ptr<const FolderDescriptor> open(const std::filesystem::path& path);

  ~FolderDescriptor();
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;

  int fd() const { return fd_; }

 private:
  explicit FolderDescriptor(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace quorvel
