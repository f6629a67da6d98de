// One libFuzzer target; QUORVEL_FUZZ_TARGET names what it exercises. The
// input becomes an image file in memory, since the parsers read files.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzHarness.h"

namespace {

// Creates one anonymous memory file per process on first use and names it by its /proc/self/fd
// path, which the parsers open like any other file.
const std::string& memoryImage() {
  static const std::string path = [] {
    const int fd = ::memfd_create("quorvel-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

// Recovers the descriptor by parsing the number after the /proc/self/fd/ prefix of the stored
// path.
int memoryFd() { return std::stoi(memoryImage().substr(std::string("/proc/self/fd/").size())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target = QUORVEL_FUZZ_TARGET;
  // Byte targets take the input directly and never touch the memory file.
  if (quorvel::fuzz::takesBytes(target)) {
    quorvel::fuzz::exerciseBytes(target, quorvel::Bytes(data, size));
    return 0;
  }
  const int fd = memoryFd();
  // Truncating first keeps the tail of a longer earlier input out of this one. The loop repeats
  // pwrite until every byte has landed.
  if (::ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  quorvel::fuzz::exerciseTarget(target, memoryImage());
  return 0;
}
