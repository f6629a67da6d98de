/*
 * Opens QCOW images through libqcow, which is loaded on first use, by passing QcowTraits to
 * images::openLibraryChain with the label QCOW2. QcowTraits wraps each libqcow call in one static
 * member: opening and releasing a file handle, deciding whether a file must be refused, naming its
 * backing file, attaching a parent handle, and giving its size and bytes. Each wrapper passes the
 * library's error object to takeError after every call, so the error is turned into text where
 * needed and freed.
 */
#include "io/images/QcowImage.h"

#include <libqcow.h>

#include "io/images/ImageLibrary.h"
#include "io/images/LibraryChain.h"

namespace quorvel {

namespace {

// The library's functions, found when the first QCOW image opens.
struct QcowLibrary {
  images::ImageLibrary library{"libqcow.so.1"};
  decltype(&libqcow_error_free) error_free = nullptr;
  decltype(&libqcow_error_sprint) error_sprint = nullptr;
  decltype(&libqcow_file_close) file_close = nullptr;
  decltype(&libqcow_file_free) file_free = nullptr;
  decltype(&libqcow_file_get_encryption_method) file_get_encryption_method = nullptr;
  decltype(&libqcow_file_get_media_size) file_get_media_size = nullptr;
  decltype(&libqcow_file_get_utf8_backing_filename) file_get_utf8_backing_filename = nullptr;
  decltype(&libqcow_file_get_utf8_backing_filename_size) file_get_utf8_backing_filename_size = nullptr;
  decltype(&libqcow_file_initialize) file_initialize = nullptr;
  decltype(&libqcow_file_open) file_open = nullptr;
  decltype(&libqcow_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;
  decltype(&libqcow_file_set_parent_file) file_set_parent_file = nullptr;

  QcowLibrary() {
    library.bind(error_free, "libqcow_error_free");
    library.bind(error_sprint, "libqcow_error_sprint");
    library.bind(file_close, "libqcow_file_close");
    library.bind(file_free, "libqcow_file_free");
    library.bind(file_get_encryption_method, "libqcow_file_get_encryption_method");
    library.bind(file_get_media_size, "libqcow_file_get_media_size");
    library.bind(file_get_utf8_backing_filename, "libqcow_file_get_utf8_backing_filename");
    library.bind(file_get_utf8_backing_filename_size, "libqcow_file_get_utf8_backing_filename_size");
    library.bind(file_initialize, "libqcow_file_initialize");
    library.bind(file_open, "libqcow_file_open");
    library.bind(file_read_buffer_at_offset, "libqcow_file_read_buffer_at_offset");
    library.bind(file_set_parent_file, "libqcow_file_set_parent_file");
  }
};

const QcowLibrary& lib() {
  static const QcowLibrary loaded;
  return loaded;
}

std::string takeError(libqcow_error_t*& error) {
  return images::takeLibraryError(error, lib().error_sprint, lib().error_free);
}

struct QcowTraits {
  using Handle = libqcow_file_t;

  // Returns true with an open handle, or false with libraryText set. On false, a handle that was
  // created has already been freed.
  static bool open(Handle*& file, const std::string& path, std::string& libraryText) {
    if (!lib().library.failure().empty()) {
      libraryText = lib().library.failure();
      return false;
    }
    libqcow_error_t* error = nullptr;
    // If initialization fails there is no handle to free.
    if (lib().file_initialize(&file, &error) != 1) {
      libraryText = takeError(error);
      return false;
    }
    if (lib().file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) == 1) return true;
    libraryText = takeError(error);
    // A handle that was initialized but not opened is freed here, so the caller never sees it.
    lib().file_free(&file, &error);
    takeError(error);
    return false;
  }

  static void release(Handle*& file) {
    libqcow_error_t* error = nullptr;
    lib().file_close(file, &error);
    takeError(error);
    lib().file_free(&file, &error);
    takeError(error);
  }

  // Without the key the library would hand back cipher text as if it were
  // the disk.
  static std::string refusal(Handle* file) {
    libqcow_error_t* error = nullptr;
    // A failed query is not taken as no encryption; it gets its own refusal reason.
    std::uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    const bool known = lib().file_get_encryption_method(file, &method, &error) == 1;
    takeError(error);
    if (!known) return "its encryption cannot be determined";
    // An empty string means the file may be read.
    if (method == LIBQCOW_ENCRYPTION_METHOD_NONE) return {};
    return "it is encrypted, and encrypted images cannot be read; decrypt it first with qemu-img convert";
  }

  // An empty result means no backing file. "(unnamed)" means there is one whose name could not be
  // read or is too long, so a parent is still reported as needed.
  static std::string parentName(Handle* file) {
    libqcow_error_t* error = nullptr;
    std::size_t size = 0;
    const int has = lib().file_get_utf8_backing_filename_size(file, &size, &error);
    takeError(error);
    if (has != 1 || size == 0) return {};
    // Caps the buffer that a size read from the file would otherwise set.
    if (size > 65536) return "(unnamed)";
    std::string name(size, '\0');
    if (lib().file_get_utf8_backing_filename(file, reinterpret_cast<std::uint8_t*>(name.data()), size, &error) != 1) {
      takeError(error);
      return "(unnamed)";
    }
    // Cuts at the first NUL, since the size may count a terminator: size 9 for a name of 8
    // characters plus NUL leaves the 8 characters.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name;
  }

  static bool setParent(Handle* child, Handle* parent, std::string& libraryText) {
    libqcow_error_t* error = nullptr;
    if (lib().file_set_parent_file(child, parent, &error) == 1) return true;
    libraryText = takeError(error);
    return false;
  }

  // A failed size query gives 0.
  static std::uint64_t mediaSize(Handle* file) {
    libqcow_error_t* error = nullptr;
    size64_t size = 0;
    if (lib().file_get_media_size(file, &size, &error) != 1) size = 0;
    takeError(error);
    return size;
  }

  // Passes through the library's count, which is negative on failure.
  static std::int64_t read(Handle* file, void* destination, std::size_t count, std::uint64_t offset) {
    libqcow_error_t* error = nullptr;
    const ssize_t got = lib().file_read_buffer_at_offset(file, destination, count, static_cast<off64_t>(offset), &error);
    takeError(error);
    return got;
  }
};

}  // namespace

ImageOpening openQcowImage(const std::string& path) { return images::openLibraryChain<QcowTraits>(path, "QCOW2"); }

}  // namespace quorvel
