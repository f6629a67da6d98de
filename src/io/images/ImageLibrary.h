#pragma once
// An image format's library, loaded when the first image of its kind opens.
// Linked in, the four libraries and their own dependencies were loaded and
// relocated on every start of the program (a few milliseconds a run) though
// most runs read a plain image or a disk.
#include <string>

namespace quorvel::images {

class ImageLibrary {
 public:
  explicit ImageLibrary(const char* soname);
  ImageLibrary(const ImageLibrary&) = delete;
  ImageLibrary& operator=(const ImageLibrary&) = delete;

  // Empty once the library and every function bound so far were found.
  const std::string& failure() const { return failure_; }

  template <typename Function>
  void bind(Function*& to, const char* name) {
    to = reinterpret_cast<Function*>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string failure_;
};

}  // namespace quorvel::images
