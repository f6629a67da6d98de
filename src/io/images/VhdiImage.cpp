/*
 * Binds libvhdi's functions at run time, from libvhdi.so.1 on first use, and adapts them to the
 * traits interface that images::openLibraryChain drives: open a file, name its parent, link a
 * child to its parent, report the media size, read at an offset and release. Every library call's
 * error object goes through takeError, which formats and frees it, even where the text is then
 * dropped. A library that failed to load is reported through open's libraryText before any bound
 * function is called.
 */
#include "io/images/VhdiImage.h"

#include <libvhdi.h>

#include "io/images/ImageLibrary.h"
#include "io/images/LibraryChain.h"

namespace quorvel {

namespace {

// The library's functions, found when the first VHDI image opens.
struct VhdiLibrary {
  images::ImageLibrary library{"libvhdi.so.1"};
  // Each pointer has exactly the type of the library's own declaration, so every call through it
  // is checked against libvhdi.h; each starts null.
  decltype(&libvhdi_error_free) error_free = nullptr;
  decltype(&libvhdi_error_sprint) error_sprint = nullptr;
  decltype(&libvhdi_file_close) file_close = nullptr;
  decltype(&libvhdi_file_free) file_free = nullptr;
  decltype(&libvhdi_file_get_disk_type) file_get_disk_type = nullptr;
  decltype(&libvhdi_file_get_media_size) file_get_media_size = nullptr;
  decltype(&libvhdi_file_get_utf8_parent_filename) file_get_utf8_parent_filename = nullptr;
  decltype(&libvhdi_file_get_utf8_parent_filename_size) file_get_utf8_parent_filename_size = nullptr;
  decltype(&libvhdi_file_initialize) file_initialize = nullptr;
  decltype(&libvhdi_file_open) file_open = nullptr;
  decltype(&libvhdi_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;
  decltype(&libvhdi_file_set_parent_file) file_set_parent_file = nullptr;

  VhdiLibrary() {
    library.bind(error_free, "libvhdi_error_free");
    library.bind(error_sprint, "libvhdi_error_sprint");
    library.bind(file_close, "libvhdi_file_close");
    library.bind(file_free, "libvhdi_file_free");
    library.bind(file_get_disk_type, "libvhdi_file_get_disk_type");
    library.bind(file_get_media_size, "libvhdi_file_get_media_size");
    library.bind(file_get_utf8_parent_filename, "libvhdi_file_get_utf8_parent_filename");
    library.bind(file_get_utf8_parent_filename_size, "libvhdi_file_get_utf8_parent_filename_size");
    library.bind(file_initialize, "libvhdi_file_initialize");
    library.bind(file_open, "libvhdi_file_open");
    library.bind(file_read_buffer_at_offset, "libvhdi_file_read_buffer_at_offset");
    library.bind(file_set_parent_file, "libvhdi_file_set_parent_file");
  }
};

// A function-local static, so the library is loaded and its symbols bound once, on the first call;
// C++ makes that first initialization thread-safe, and every later call shares the same object.
const VhdiLibrary& lib() {
  static const VhdiLibrary loaded;
  return loaded;
}

// Hands this library's own sprint and free functions to the shared helper, so one piece of error
// handling serves each image library.
std::string takeError(libvhdi_error_t*& error) {
  return images::takeLibraryError(error, lib().error_sprint, lib().error_free);
}

// The shape openLibraryChain expects: a Handle type plus static open, release, refusal,
// parentName, setParent, mediaSize and read.
struct VhdiTraits {
  using Handle = libvhdi_file_t;

  static bool open(Handle*& file, const std::string& path, std::string& libraryText) {
    // Checked before any call, since the function pointers come from a library that may not have
    // loaded.
    if (!lib().library.failure().empty()) {
      libraryText = lib().library.failure();
      return false;
    }
    libvhdi_error_t* error = nullptr;
    // libvhdi reports success as 1, so any other result is treated as failure.
    if (lib().file_initialize(&file, &error) != 1) {
      libraryText = takeError(error);
      return false;
    }
    if (lib().file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) == 1) return true;
    // The open's own reason is kept in libraryText; the handle made by file_initialize is then
    // freed, and the free's error is taken only so it is released.
    libraryText = takeError(error);
    lib().file_free(&file, &error);
    takeError(error);
    return false;
  }

  static void release(Handle*& file) {
    libvhdi_error_t* error = nullptr;
    lib().file_close(file, &error);
    takeError(error);
    lib().file_free(&file, &error);
    takeError(error);
  }

  // Always empty: this adapter has no check of its own for turning down an opened file.
  static std::string refusal(Handle*) { return {}; }

  // Only a differential disk has a parent, so any other type, or a failed type query (read as 0),
  // gives empty text. A differential disk never gives empty text: a name that cannot be read, or
  // is empty, becomes "(unnamed)".
  static std::string parentName(Handle* file) {
    libvhdi_error_t* error = nullptr;
    std::uint32_t diskType = 0;
    if (lib().file_get_disk_type(file, &diskType, &error) != 1) diskType = 0;
    takeError(error);
    if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return {};
    std::size_t size = 0;
    // A size of 0 counts as unreadable, and the 65536 cap bounds the allocation when a header
    // holds a huge size.
    if (lib().file_get_utf8_parent_filename_size(file, &size, &error) != 1 || size == 0 || size > 65536) {
      takeError(error);
      return "(unnamed)";
    }
    std::string name(size, '\0');
    if (lib().file_get_utf8_parent_filename(file, reinterpret_cast<std::uint8_t*>(name.data()), size, &error) != 1) {
      takeError(error);
      return "(unnamed)";
    }
    // Cuts at the first NUL, since the buffer may include a terminator: a name "base.vhd" read
    // into 9 bytes comes back as its 8 characters.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name.empty() ? "(unnamed)" : name;
  }

  static bool setParent(Handle* child, Handle* parent, std::string& libraryText) {
    libvhdi_error_t* error = nullptr;
    if (lib().file_set_parent_file(child, parent, &error) == 1) return true;
    libraryText = takeError(error);
    return false;
  }

  // A failed query reports 0 rather than a stale or partial size.
  static std::uint64_t mediaSize(Handle* file) {
    libvhdi_error_t* error = nullptr;
    size64_t size = 0;
    if (lib().file_get_media_size(file, &size, &error) != 1) size = 0;
    takeError(error);
    return size;
  }

  // Passes the library's count straight through, negative on failure; the error is still taken so
  // it is freed.
  static std::int64_t read(Handle* file, void* destination, std::size_t count, std::uint64_t offset) {
    libvhdi_error_t* error = nullptr;
    const ssize_t got = lib().file_read_buffer_at_offset(file, destination, count, static_cast<off64_t>(offset), &error);
    takeError(error);
    return got;
  }
};

}  // namespace

// The kind label comes from the caller, so this one adapter can open images under more than one
// label.
ImageOpening openVhdiImage(const std::string& path, const std::string& kind) {
  return images::openLibraryChain<VhdiTraits>(path, kind);
}

}  // namespace quorvel
