#pragma once
#include <filesystem>
#include <string>

#include "fs/FileSystemParser.h"

namespace quorvel {

// A file being written by a save: created or replaced, never followed
// through a symbolic link. Zero runs become holes, as in the source.
//
// Given the save's job, a Stop seen in the middle refuses further content
// (the parser then stops reading) and finish removes the file: a stopped
// save never leaves a file cut short under a name the user may trust.
class OutputFile : public ContentSink {
 public:
  // `folder`: an open descriptor of the folder `path` ends in, where the
  // file is then made by its last name alone; by the whole path without one.
  explicit OutputFile(const std::string& path, const JobContext* job = nullptr, int folder = -1);
  // What the file at `path` is made by: its last name inside `folder`, or
  // the whole path without one (-1).
  static const char* nameWithin(const std::string& path, int folder);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  bool write(Bytes data) override;
  bool zeros(std::uint64_t count) override;
  // Fixes the length, sets the times and closes; false if anything failed.
  bool finish(const EntryTimes& times);
  // The system's error number of the first step that failed; 0 while none did.
  int error() const { return error_; }
  // A Stop cut the content short; finish removed what was written.
  bool stopped() const { return stopped_; }
  // Why the file is not whole, as a sentence: the system's reason or the
  // Stop; empty while nothing failed.
  std::string failure() const;

 private:
  bool refusedByStop();
  void remove();

  int folder_;        // AT_FDCWD when made by its whole path
  std::string name_;  // the path, or the last name in `folder_`
  const JobContext* job_;
  bool stopped_ = false;
  int fd_ = -1;
  std::uint64_t length_ = 0;
  bool failed_ = false;
  bool endsInHole_ = false;
  int error_ = 0;
};

}  // namespace quorvel
