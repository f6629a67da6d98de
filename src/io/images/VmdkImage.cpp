/*
 * Binds libvmdk's functions at run time, from libvmdk.so.1 on first use, and adapts them to the
 * traits interface that images::openLibraryChain drives. Opening takes three library steps: the
 * descriptor file itself, then the folder where its extent data files are looked for, then those
 * files; any failure closes and frees the handle. Every library call's error object goes through
 * takeError, which formats and frees it. The parent's name decides whether a chain continues, and
 * setParent links each child handle to the parent opened for it.
 */
#include "io/images/VmdkImage.h"

#include <libvmdk.h>

#include "io/images/ImageLibrary.h"
#include "io/images/LibraryChain.h"

namespace quorvel {

namespace {

// The library's functions, found when the first VMDK image opens.
struct VmdkLibrary {
  // Loading failure, if any, is exposed through failure(), which open checks before touching the
  // function pointers below.
  images::ImageLibrary library{"libvmdk.so.1"};
  decltype(&libvmdk_error_free) error_free = nullptr;
  decltype(&libvmdk_error_sprint) error_sprint = nullptr;
  decltype(&libvmdk_handle_close) handle_close = nullptr;
  decltype(&libvmdk_handle_free) handle_free = nullptr;
  decltype(&libvmdk_handle_get_media_size) handle_get_media_size = nullptr;
  decltype(&libvmdk_handle_get_utf8_parent_filename) handle_get_utf8_parent_filename = nullptr;
  decltype(&libvmdk_handle_get_utf8_parent_filename_size) handle_get_utf8_parent_filename_size = nullptr;
  decltype(&libvmdk_handle_initialize) handle_initialize = nullptr;
  decltype(&libvmdk_handle_open) handle_open = nullptr;
  decltype(&libvmdk_handle_open_extent_data_files) handle_open_extent_data_files = nullptr;
  decltype(&libvmdk_handle_read_buffer_at_offset) handle_read_buffer_at_offset = nullptr;
  decltype(&libvmdk_handle_set_extent_data_files_path) handle_set_extent_data_files_path = nullptr;
  decltype(&libvmdk_handle_set_parent_handle) handle_set_parent_handle = nullptr;

  VmdkLibrary() {
    library.bind(error_free, "libvmdk_error_free");
    library.bind(error_sprint, "libvmdk_error_sprint");
    library.bind(handle_close, "libvmdk_handle_close");
    library.bind(handle_free, "libvmdk_handle_free");
    library.bind(handle_get_media_size, "libvmdk_handle_get_media_size");
    library.bind(handle_get_utf8_parent_filename, "libvmdk_handle_get_utf8_parent_filename");
    library.bind(handle_get_utf8_parent_filename_size, "libvmdk_handle_get_utf8_parent_filename_size");
    library.bind(handle_initialize, "libvmdk_handle_initialize");
    library.bind(handle_open, "libvmdk_handle_open");
    library.bind(handle_open_extent_data_files, "libvmdk_handle_open_extent_data_files");
    library.bind(handle_read_buffer_at_offset, "libvmdk_handle_read_buffer_at_offset");
    library.bind(handle_set_extent_data_files_path, "libvmdk_handle_set_extent_data_files_path");
    library.bind(handle_set_parent_handle, "libvmdk_handle_set_parent_handle");
  }
};

// A function-local static, so the library loads and binds once, on the first call, with
// thread-safe initialization.
const VmdkLibrary& lib() {
  static const VmdkLibrary loaded;
  return loaded;
}

// Routes this library's sprint and free functions through the shared helper used by every image
// library.
std::string takeError(libvmdk_error_t*& error) {
  return images::takeLibraryError(error, lib().error_sprint, lib().error_free);
}

// The folder part of a path: "/img/disk.vmdk" gives "/img", "/disk.vmdk" gives "/" (a slash at 0
// keeps the root), and "disk.vmdk" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

struct VmdkTraits {
  using Handle = libvmdk_handle_t;

  static bool open(Handle*& handle, const std::string& path, std::string& libraryText) {
    // Checked first, since the function pointers may not be bound when the library did not load.
    if (!lib().library.failure().empty()) {
      libraryText = lib().library.failure();
      return false;
    }
    libvmdk_error_t* error = nullptr;
    if (lib().handle_initialize(&handle, &error) != 1) {
      libraryText = takeError(error);
      return false;
    }
    // Extent data files are looked for beside the descriptor, not in the working directory; the
    // string outlives the calls that use its c_str().
    const std::string folder = folderOf(path);
    // The && chain stops at the first step that does not return 1, so `error` holds that step's
    // error alone.
    if (lib().handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &error) == 1 &&
        lib().handle_set_extent_data_files_path(handle, folder.c_str(), folder.size(), &error) == 1 &&
        lib().handle_open_extent_data_files(handle, &error) == 1)
      return true;
    libraryText = takeError(error);
    // Closed as well as freed, since handle_open may have succeeded before a later step failed;
    // the errors of close and free are taken only to release them.
    lib().handle_close(handle, &error);
    takeError(error);
    lib().handle_free(&handle, &error);
    takeError(error);
    return false;
  }

  static void release(Handle*& handle) {
    libvmdk_error_t* error = nullptr;
    lib().handle_close(handle, &error);
    takeError(error);
    lib().handle_free(&handle, &error);
    takeError(error);
  }

  static std::string refusal(Handle*) { return {}; }

  // Unlike the VHDI adapter there is no disk-type check: a failed size query or a size of 0 means
  // no parent. A size over 65536, or a name that cannot be read, gives "(unnamed)"; a name whose
  // first byte is NUL comes back empty.
  static std::string parentName(Handle* handle) {
    libvmdk_error_t* error = nullptr;
    std::size_t size = 0;
    const int has = lib().handle_get_utf8_parent_filename_size(handle, &size, &error);
    // Taken before `has` is tested, so the error is freed on both paths.
    takeError(error);
    if (has != 1 || size == 0) return {};
    if (size > 65536) return "(unnamed)";
    std::string name(size, '\0');
    if (lib().handle_get_utf8_parent_filename(handle, reinterpret_cast<std::uint8_t*>(name.data()), size, &error) !=
        1) {
      takeError(error);
      return "(unnamed)";
    }
    // Cuts at the first NUL, dropping any terminator counted in `size`.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name;
  }

  static bool setParent(Handle* child, Handle* parent, std::string& libraryText) {
    libvmdk_error_t* error = nullptr;
    if (lib().handle_set_parent_handle(child, parent, &error) == 1) return true;
    libraryText = takeError(error);
    return false;
  }

  static std::uint64_t mediaSize(Handle* handle) {
    libvmdk_error_t* error = nullptr;
    size64_t size = 0;
    // A failed query reports 0.
    if (lib().handle_get_media_size(handle, &size, &error) != 1) size = 0;
    takeError(error);
    return size;
  }

  // Returns the library's count unchanged, negative on failure.
  static std::int64_t read(Handle* handle, void* destination, std::size_t count, std::uint64_t offset) {
    libvmdk_error_t* error = nullptr;
    const ssize_t got =
        lib().handle_read_buffer_at_offset(handle, destination, count, static_cast<off64_t>(offset), &error);
    takeError(error);
    return got;
  }
};

}  // namespace

// The kind label is fixed here, unlike the VHDI entry point, which takes it from its caller.
ImageOpening openVmdkImage(const std::string& path) { return images::openLibraryChain<VmdkTraits>(path, "VMDK"); }

}  // namespace quorvel
