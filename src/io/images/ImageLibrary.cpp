/*
 * Loads a shared library by name when constructed and looks up functions in it, keeping the first
 * reason either step failed as text.
 */
#include "io/images/ImageLibrary.h"

#include <dlfcn.h>

namespace quorvel::images {

ImageLibrary::ImageLibrary(const char* soname) : soname_(soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    failure_ = soname_ + " could not be loaded" + (why ? std::string(": ") + why : std::string());
  }
}

void* ImageLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = ::dlsym(handle_, name);
  // Only the first missing function is recorded.
  if (!found && failure_.empty()) failure_ = soname_ + " has no function " + name;
  return found;
}

}  // namespace quorvel::images
