/*
 * Opens an E01 (EWF) image set through libewf, which is loaded on first use, and serves reads and
 * the list of sectors whose checksums failed. openEwfImage globs the set's segment files from the
 * given path and opens them all on one handle. When that fails, it names a missing segment as the
 * reason where it can. Before accepting the set it walks the last segment found itself, because
 * the library opens an incomplete set silently. The handle then passes to EwfImage, which owns it,
 * frees it on destruction, and serializes every library call on it through one mutex.
 */
#include "io/images/EwfImage.h"

#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "io/images/ImageLibrary.h"
#include "io/images/LibraryImage.h"

namespace quorvel {

namespace {

// The library's functions, found when the first E01 image opens.
struct EwfLibrary {
  // Initialized before the constructor body runs, so each bind below looks in a library already
  // opened or already marked failed; callers check library.failure() before using any pointer.
  images::ImageLibrary library{"libewf.so.2"};
  decltype(&libewf_error_free) error_free = nullptr;
  decltype(&libewf_error_sprint) error_sprint = nullptr;
  decltype(&libewf_glob) glob = nullptr;
  decltype(&libewf_glob_free) glob_free = nullptr;
  decltype(&libewf_handle_close) handle_close = nullptr;
  decltype(&libewf_handle_free) handle_free = nullptr;
  decltype(&libewf_handle_get_bytes_per_sector) handle_get_bytes_per_sector = nullptr;
  decltype(&libewf_handle_get_checksum_error) handle_get_checksum_error = nullptr;
  decltype(&libewf_handle_get_media_size) handle_get_media_size = nullptr;
  decltype(&libewf_handle_get_number_of_checksum_errors) handle_get_number_of_checksum_errors = nullptr;
  decltype(&libewf_handle_initialize) handle_initialize = nullptr;
  decltype(&libewf_handle_open) handle_open = nullptr;
  decltype(&libewf_handle_read_random) handle_read_random = nullptr;
  decltype(&libewf_handle_set_read_zero_chunk_on_error) handle_set_read_zero_chunk_on_error = nullptr;

  EwfLibrary() {
    library.bind(error_free, "libewf_error_free");
    library.bind(error_sprint, "libewf_error_sprint");
    library.bind(glob, "libewf_glob");
    library.bind(glob_free, "libewf_glob_free");
    library.bind(handle_close, "libewf_handle_close");
    library.bind(handle_free, "libewf_handle_free");
    library.bind(handle_get_bytes_per_sector, "libewf_handle_get_bytes_per_sector");
    library.bind(handle_get_checksum_error, "libewf_handle_get_checksum_error");
    library.bind(handle_get_media_size, "libewf_handle_get_media_size");
    library.bind(handle_get_number_of_checksum_errors, "libewf_handle_get_number_of_checksum_errors");
    library.bind(handle_initialize, "libewf_handle_initialize");
    library.bind(handle_open, "libewf_handle_open");
    library.bind(handle_read_random, "libewf_handle_read_random");
    library.bind(handle_set_read_zero_chunk_on_error, "libewf_handle_set_read_zero_chunk_on_error");
  }
};

// A function-local static, so the library is loaded and bound once, on the first call, and the
// language makes that initialization happen once even if first calls race.
const EwfLibrary& lib() {
  static const EwfLibrary loaded;
  return loaded;
}

using images::cannotRead;

// Hands the error object to takeLibraryError with this library's own print and free functions;
// every library call below is followed by it, whether or not the call failed.
std::string takeError(libewf_error_t*& error) {
  return images::takeLibraryError(error, lib().error_sprint, lib().error_free);
}

// True when stat succeeds; used here only to tell whether the expected next segment is absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The name of the segment after `name` (x.E01 -> x.E02, x.E99 -> x.EAA),
// for saying which one is missing.
std::string nextSegmentName(const std::string& name) {
  // x.E01 has ones '1' and becomes x.E02; x.E09 has ones '9' and tens '0' and becomes x.E10. Any
  // other last pair, letters included, gives an empty string, which callers take as no name to
  // report.
  std::string next = name;
  // Names shorter than two characters come back unchanged.
  if (next.size() < 2) return next;
  char& tens = next[next.size() - 2];
  char& ones = next[next.size() - 1];
  if (ones >= '0' && ones < '9') {
    ++ones;
  } else if (ones == '9' && tens >= '0' && tens < '9') {
    ones = '0';
    ++tens;
  } else {
    return {};
  }
  return next;
}

// Whether an EWF1 segment file says that more segments follow: its chain of
// sections ends in "next" rather than "done". The library opens a set that
// lacks its later segments without complaint and reads zeros there.
bool segmentSaysMoreFollow(const std::string& segment) {
  constexpr std::uint64_t kFileHeaderSize = 13;
  constexpr std::size_t kDescriptorSize = 76;  // type[16], next offset, size, padding, checksum
  // Caps how many descriptors are read, so a long chain of forward offsets still ends.
  constexpr int kMostSections = 1 << 20;
  const int fd = ::open(segment.c_str(), O_RDONLY | O_CLOEXEC);
  // A segment that cannot be opened counts as not saying more follow, and the open goes ahead.
  if (fd < 0) return false;
  std::array<char, 8> signature{};
  bool more = false;
  // Only a file starting with this signature is walked; any other file gives false.
  if (::pread(fd, signature.data(), signature.size(), 0) == 8 && std::memcmp(signature.data(), "EVF\x09", 4) == 0) {
    std::uint64_t at = kFileHeaderSize;
    for (int i = 0; i < kMostSections; ++i) {
      std::array<unsigned char, kDescriptorSize> descriptor{};
      // A short read means the chain runs past the end of the file, so the walk stops with more
      // still false.
      if (::pread(fd, descriptor.data(), descriptor.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(kDescriptorSize))
        break;
      // The type is at most 16 bytes, and ends early at a NUL.
      const std::string type(reinterpret_cast<const char*>(descriptor.data()), ::strnlen(reinterpret_cast<const char*>(descriptor.data()), 16));
      if (type == "next") more = true;
      if (type == "next" || type == "done") break;
      std::uint64_t next = 0;
      // Bytes 16 to 23 hold the next descriptor's offset with the least significant byte first:
      // bytes 00 10 00 00 00 00 00 00 give 4096.
      for (int b = 7; b >= 0; --b) next = next << 8 | descriptor[16 + static_cast<std::size_t>(b)];
      // An offset that does not move forward would revisit sections, so the walk stops there.
      if (next <= at) break;
      at = next;
    }
  }
  ::close(fd);
  return more;
}

class EwfImage final : public ImageBackend {
 public:
  // Size and sector size are read once. If a query fails, the defaults stand: size 0, which makes
  // every read return 0, and 512 bytes per sector.
  explicit EwfImage(libewf_handle_t* handle) : handle_(handle) {
    libewf_error_t* error = nullptr;
    size64_t mediaSize = 0;
    if (lib().handle_get_media_size(handle_, &mediaSize, &error) == 1) size_ = mediaSize;
    takeError(error);
    std::uint32_t bytesPerSector = 0;
    if (lib().handle_get_bytes_per_sector(handle_, &bytesPerSector, &error) == 1 && bytesPerSector > 0)
      bytesPerSector_ = bytesPerSector;
    takeError(error);
  }
  // Close comes before free; this object owns the handle, which is why copying is deleted.
  ~EwfImage() override {
    libewf_error_t* error = nullptr;
    lib().handle_close(handle_, &error);
    takeError(error);
    lib().handle_free(&handle_, &error);
    takeError(error);
  }
  EwfImage(const EwfImage&) = delete;
  EwfImage& operator=(const EwfImage&) = delete;

  std::uint64_t size() const override { return size_; }
  int errorNumber() const override { return errorNumber_; }

  // Reads are clamped to the media: offset 100 with byteCount 80 on a 150-byte image reads 50
  // bytes, and an offset at or past the end returns 0.
  std::int64_t readAt(std::uint64_t offset, void* destination, std::size_t byteCount) const override {
    if (offset >= size_) return 0;
    if (byteCount > size_ - offset) byteCount = static_cast<std::size_t>(size_ - offset);
    // One handle, one position inside the library: reads take turns.
    std::lock_guard lock(mutex_);
    libewf_error_t* error = nullptr;
    const ssize_t got =
        lib().handle_read_random(handle_, destination, byteCount, static_cast<off64_t>(offset), &error);
    takeError(error);
    // Any library failure is reported as EIO. errorNumber_ is atomic because errorNumber() reads
    // it without the mutex.
    if (got < 0) {
      errorNumber_ = EIO;
      return -1;
    }
    return got;
  }

  // A chunk whose checksum fails is still returned (the library does not
  // zero it unless told to); the library keeps the list of such sectors.
  std::vector<SectorRange> unverifiedSectors() const override {
    std::lock_guard lock(mutex_);
    std::vector<SectorRange> ranges;
    libewf_error_t* error = nullptr;
    std::uint32_t count = 0;
    // A failed count query gives an empty list.
    if (lib().handle_get_number_of_checksum_errors(handle_, &count, &error) != 1) count = 0;
    takeError(error);
    const std::uint64_t scale = bytesPerSector_;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t first = 0;
      std::uint64_t sectors = 0;
      if (lib().handle_get_checksum_error(handle_, i, &first, &sectors, &error) == 1 && sectors > 0)
        ranges.push_back({first * scale / 512, (sectors * scale + 511) / 512});
      takeError(error);
    }
    return ranges;
  }

 private:
  // Mutable because the const reads pass the handle to the library.
  mutable libewf_handle_t* handle_;
  std::uint64_t size_ = 0;
  std::uint64_t bytesPerSector_ = 512;
  mutable std::mutex mutex_;
  mutable std::atomic<int> errorNumber_{0};
};

}  // namespace

ImageOpening openEwfImage(const std::string& path) {
  ImageOpening opening;
  // Every failure returns EINVAL except a missing trailing segment, which sets ENOENT; success
  // resets it to 0.
  opening.errorNumber = EINVAL;
  if (!lib().library.failure().empty()) {
    opening.error = cannotRead("E01", path, "its library cannot be used", lib().library.failure());
    return opening;
  }
  libewf_error_t* error = nullptr;
  char** names = nullptr;
  int nameCount = 0;
  // The glob works out the whole set of segment names from the one path given.
  if (lib().glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &nameCount, &error) != 1 ||
      nameCount < 1) {
    opening.error = cannotRead("E01", path, "its segment files could not be found", takeError(error));
    return opening;
  }
  // Copied because the names array is freed before the failure and trailing-segment checks need
  // the last name.
  const std::string lastFound = names[nameCount - 1];
  libewf_handle_t* handle = nullptr;
  bool opened = lib().handle_initialize(&handle, &error) == 1;
  if (opened) opened = lib().handle_open(handle, names, nameCount, LIBEWF_OPEN_READ, &error) == 1;
  // A chunk that fails its checksum is given as stored, not as zeros: the
  // bytes are most likely right, and the job says which sectors they are.
  if (opened) opened = lib().handle_set_read_zero_chunk_on_error(handle, 0, &error) == 1;
  // A separate error object, so a glob_free error cannot overwrite the open error still to be
  // reported.
  libewf_error_t* globError = nullptr;
  lib().glob_free(names, nameCount, &globError);
  takeError(globError);
  if (!opened) {
    const std::string libraryText = takeError(error);
    // The handle is freed only if initialization created one.
    if (handle != nullptr) lib().handle_free(&handle, &error);
    takeError(error);
    // The set ends early when a segment in the middle is gone: the last one
    // found says it is not the last.
    const std::string next = nextSegmentName(lastFound);
    const std::string reason = !next.empty() && !exists(next)
                                   ? "the segment " + next + " is missing or the segments are damaged"
                                   : "the library cannot read this variant or the file is damaged";
    opening.error = cannotRead("E01", path, reason, libraryText);
    return opening;
  }
  // A set that opened can still lack its later segments; only the last segment's own chain tells.
  if (segmentSaysMoreFollow(lastFound)) {
    lib().handle_close(handle, &error);
    takeError(error);
    lib().handle_free(&handle, &error);
    takeError(error);
    const std::string next = nextSegmentName(lastFound);
    opening.errorNumber = ENOENT;
    opening.error = cannotRead("E01", path, "the segment " + (next.empty() ? "after " + lastFound : next) + " is missing");
    return opening;
  }
  opening.errorNumber = 0;
  // Ownership of the handle passes to EwfImage, which closes and frees it.
  opening.backend = std::make_unique<EwfImage>(handle);
  return opening;
}

}  // namespace quorvel
