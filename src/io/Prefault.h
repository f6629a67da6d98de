#pragma once
// Asks the kernel for the memory behind a buffer about to be filled, all in
// one call: one page fault per page costs several microseconds on a virtual
// machine, many times what the kernel needs to hand the same pages out at
// once. Only whole pages inside the range are touched, so nothing outside it
// grows; where the kernel cannot, the pages fault in one by one as before.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace quorvel {

inline void prefaultForWriting(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quorvel
