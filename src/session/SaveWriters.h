#pragma once
// Writing saved files on a few threads while the save's own thread walks the
// catalogue and reads their content. Creating a file, setting its times and
// closing it cost the kernel far more than reading a small file from the
// source, and that work overlaps well across threads.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fs/FileSystemParser.h"
#include "fs/FolderDescriptor.h"
#include "session/FileBatch.h"
#include "session/HeldContent.h"

namespace quorvel {

class SaveWriters {
 public:
  // `threads` writers (none: `write` writes on the calling thread); the
  // job's Pause holds them between files.
  SaveWriters(JobContext& job, unsigned threads);
  ~SaveWriters();
  SaveWriters(const SaveWriters&) = delete;
  SaveWriters& operator=(const SaveWriters&) = delete;

  // Queues one file; waits while its writer's queue is full. Files with the
  // same path go to the same writer, and each is written whole in turn (a
  // save queues a path again only for the same entry, with the same content).
  // `folder`, when open, is the folder `path` ends in; `fresh`: the save
  // made that folder, so nothing but its own files holds names there.
  void write(std::string path, HeldContent content, const EntryTimes& times, bool contentComplete,
             std::shared_ptr<const FolderDescriptor> folder = nullptr, bool fresh = false);
  // Waits until every queued file is written.
  void drain();

  struct Counts {
    std::uint64_t saved = 0;
    std::uint64_t failed = 0;
    // The failure of the earliest file queued that failed: its path and
    // the reason; and how many files were queued before it.
    std::string firstFailure;
    std::uint64_t firstFailureOrder = 0;
    void add(const Counts& other);
  };
  // Drains, then what was written whole and what was not.
  Counts counts();
  // How many files were queued so far: the order the next one gets.
  std::uint64_t queued() const { return queued_; }

 private:
  struct PendingFile {
    std::string path;
    std::shared_ptr<const FolderDescriptor> folder;
    bool fresh;
    HeldContent content;
    EntryTimes times;
    bool contentComplete;
    std::uint64_t order;
  };
  // Each writer takes its whole queue at once, and either side wakes the
  // other only when it waits: a wake-up per file cost more than the file.
  struct Writer {
    std::mutex mutex;
    std::condition_variable work;  // the writer waits for files
    std::condition_variable room;  // the save waits for room or for the end
    std::deque<PendingFile> queue;
    std::size_t bytesQueued = 0;
    bool busy = false;
    bool writerWaiting = false;
    bool saveWaiting = false;
    bool closing = false;
    Counts counts;
    std::thread thread;
  };

  void run(Writer& writer);
  // Writes a writer's batch in order: plain files through `files` when it
  // is there, the rest (and any it did not write) one by one.
  void writeBatch(std::deque<PendingFile>& batch, FileBatch* files, Counts& done);
  // Creates, fills, times and closes one file; empty when it was written
  // whole, else why not.
  std::string writeOut(const PendingFile& file);
  static void count(Counts& counts, const PendingFile& file, const std::string& failure);

  JobContext& job_;
  std::vector<std::unique_ptr<Writer>> writers_;
  Counts unthreaded_;  // written by the save's own thread when no writer could start
  std::uint64_t queued_ = 0;
};

// How many writers a save uses on this machine.
unsigned saveWriterThreads();

}  // namespace quorvel
