#pragma once
// Creating many small saved files with few system calls: the creates and
// the writes of a whole batch go to the kernel through io_uring, whose
// worker does them one after another, and the closes through it too; the
// times, which it cannot set, and the creation time take calls on this
// thread while the worker goes on with the next files. Each call costs
// about as much as the work it asks for when files are this small.
//
// Only the plain case is taken here: a file created anew, its content one
// run of bytes written whole, its times set. Anything else (a name already
// held, a failed step, holes) is left to OutputFile, which then does the
// file again from the start and tells why it fails.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fs/FileSystemParser.h"

namespace quorvel {

class FileBatch {
 public:
  // At most this many files per `write`.
  static constexpr unsigned kMostFiles = 256;

  // None where the kernel offers no io_uring (too old, turned off, or a
  // sandbox refuses it).
  static std::unique_ptr<FileBatch> make();
  // Whether make gives one here; asked once per process.
  static bool available();
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  struct File {
    int folder = -1;           // an open folder holding `name`, or -1: `name` is the whole path
    const char* name = nullptr;
    Bytes content;             // all of it, no holes
    const EntryTimes* times = nullptr;
    bool written = false;      // out: created, filled, timed and closed
  };
  // Writes what it can of `files` (at most kMostFiles); those not written
  // are closed again and nothing else is done to them.
  void write(std::vector<File>& files);

 private:
  struct Ring;
  explicit FileBatch(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
};

}  // namespace quorvel
