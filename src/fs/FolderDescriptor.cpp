#include "fs/FolderDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace quorvel {

namespace {
std::atomic<int> openCount{0};
}  // namespace

std::shared_ptr<const FolderDescriptor> FolderDescriptor::open(const std::filesystem::path& path) {
  if (openCount.fetch_add(1) >= kMostOpen) {
    openCount.fetch_sub(1);
    return nullptr;
  }
  // O_PATH: the descriptor only names the folder for the *at calls.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    openCount.fetch_sub(1);
    return nullptr;
  }
  return std::shared_ptr<const FolderDescriptor>(new FolderDescriptor(fd));
}

FolderDescriptor::~FolderDescriptor() {
  ::close(fd_);
  openCount.fetch_sub(1);
}

}  // namespace quorvel
