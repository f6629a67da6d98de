/*
 * Hands the save thread's files to a few writer threads, each with its own bounded queue. The
 * queue is picked by a hash of the path. A writer swaps out its whole queue and writes that batch,
 * through FileBatch where the kernel offers it and otherwise one file at a time. It then adds the
 * results to its own Counts. counts() drains every queue before summing, and destruction lets
 * writers finish what is queued before joining them. Without threads, write does the work inline
 * and counts into unthreaded_.
 */
#include "session/SaveWriters.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "fs/OutputFile.h"
#include "session/Saving.h"

namespace quorvel {

namespace {
// A writer's queue holds at most this many files and bytes, so a save's
// memory stays small whatever the volume holds.
constexpr std::size_t kQueuedFiles = 256;
// An empty queue still takes one file of any size, so a file above 16 MiB waits only until its
// writer has emptied the queue.
constexpr std::size_t kQueuedBytes = 16u << 20;
}  // namespace

// If hardware_concurrency reports 0 (unknown), the result is still 2.
unsigned saveWriterThreads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

SaveWriters::SaveWriters(JobContext& job, unsigned threads) : job_(job) {
  for (unsigned i = 0; i < threads; ++i) {
    writers_.push_back(std::make_unique<Writer>());
    Writer& writer = *writers_.back();
    try {
      // The lambda holds a reference to the Writer in its unique_ptr, which stays put when
      // writers_ grows.
      writer.thread = std::thread([this, &writer] { run(writer); });
    } catch (const std::system_error&) {
      // No thread to be had: fewer writers, or none and the save writes itself.
      writers_.pop_back();
      break;
    }
  }
}

SaveWriters::~SaveWriters() {
  for (auto& writer : writers_) {
    {
      std::lock_guard lock(writer->mutex);
      writer->closing = true;
    }
    // The loop tells every writer before joining any, so they finish their last batches side by
    // side.
    writer->work.notify_one();
  }
  for (auto& writer : writers_) writer->thread.join();
}

void SaveWriters::Counts::add(const Counts& other) {
  saved += other.saved;
  failed += other.failed;
  // The earliest queued failure wins, whichever writer hit it.
  if (!other.firstFailure.empty() && (firstFailure.empty() || other.firstFailureOrder < firstFailureOrder)) {
    firstFailure = other.firstFailure;
    firstFailureOrder = other.firstFailureOrder;
  }
}

void SaveWriters::count(Counts& counts, const PendingFile& file, const std::string& failure) {
  Counts one;
  (failure.empty() ? one.saved : one.failed) = 1;
  one.firstFailure = failure;
  one.firstFailureOrder = file.order;
  counts.add(one);
}

void SaveWriters::write(std::string path, HeldContent content, const EntryTimes& times,
                        bool contentComplete, std::shared_ptr<const FolderDescriptor> folder, bool fresh) {
  // Every file takes an order number, threaded or not, so first failures compare across writers
  // and the save thread.
  const std::uint64_t order = queued_++;
  if (writers_.empty()) {
    PendingFile file{std::move(path), std::move(folder), fresh, std::move(content), times, contentComplete, order};
    count(unthreaded_, file, writeOut(file));
    return;
  }
  // The same path always hashes to the same writer, so repeat writes of one path happen in queue
  // order.
  Writer& writer = *writers_[std::hash<std::string>{}(path) % writers_.size()];
  const std::size_t bytes = content.bytesHeld();
  std::unique_lock lock(writer.mutex);
  const auto hasRoom = [&] {
    return writer.queue.empty() || (writer.queue.size() < kQueuedFiles && writer.bytesQueued + bytes <= kQueuedBytes);
  };
  while (!hasRoom()) {
    writer.saveWaiting = true;
    writer.room.wait(lock);
  }
  writer.saveWaiting = false;
  writer.queue.push_back(
      {std::move(path), std::move(folder), fresh, std::move(content), times, contentComplete, order});
  writer.bytesQueued += bytes;
  // A notify is only sent when the writer is asleep on an empty queue.
  const bool wake = writer.writerWaiting;
  writer.writerWaiting = false;
  lock.unlock();
  if (wake) writer.work.notify_one();
}

void SaveWriters::drain() {
  for (auto& writer : writers_) {
    std::unique_lock lock(writer->mutex);
    // A queue can be empty while its writer is still busy with a batch it took; drain waits for
    // both to clear.
    while (!writer->queue.empty() || writer->busy) {
      writer->saveWaiting = true;
      writer->room.wait(lock);
    }
    writer->saveWaiting = false;
  }
}

SaveWriters::Counts SaveWriters::counts() {
  drain();
  Counts total = unthreaded_;
  for (auto& writer : writers_) {
    std::lock_guard lock(writer->mutex);
    total.add(writer->counts);
  }
  return total;
}

std::string SaveWriters::writeOut(const PendingFile& file) {
  // Pause holds the writers too; after Stop they finish what was queued:
  // files the save has already named to the user, held whole in memory.
  job_.checkpoint();
  OutputFile out(file.path, nullptr, file.folder ? file.folder->fd() : -1);
  const bool whole = out.isOpen() && file.content.replay(out);
  const bool written = out.finish(file.times) && whole;
  if (!written) return fileFailure(file.path, out.failure().empty() ? "it could not be written." : out.failure());
  // The file exists and is counted as failed, because part of its content could not be read.
  if (!file.contentComplete) return fileFailure(file.path, kContentNotWhole);
  return {};
}

void SaveWriters::writeBatch(std::deque<PendingFile>& batch, FileBatch* files, Counts& done) {
  if (!files) {
    for (const PendingFile& file : batch) count(done, file, writeOut(file));
    return;
  }
  std::vector<FileBatch::File> plain;
  std::vector<std::size_t> which;
  for (std::size_t start = 0; start < batch.size(); start += FileBatch::kMostFiles) {
    const std::size_t end = std::min(batch.size(), start + FileBatch::kMostFiles);
    // Pause holds the writers between batches, as between files.
    job_.checkpoint();
    plain.clear();
    which.clear();
    for (std::size_t i = start; i < end; ++i) {
      const PendingFile& file = batch[i];
      // Only where no name is held by anything else would a create go
      // through; elsewhere OutputFile looks at what holds the name.
      if (!file.fresh) continue;
      const std::optional<Bytes> content = file.content.contiguous();
      if (!content) continue;
      const int folder = file.folder ? file.folder->fd() : -1;
      plain.push_back({folder, OutputFile::nameWithin(file.path, folder), *content, &file.times});
      which.push_back(i);
    }
    files->write(plain);
    std::vector<bool> written(end - start, false);
    // which maps each batch entry back to its place in the chunk; entries left out or not written
    // stay false.
    for (std::size_t k = 0; k < plain.size(); ++k) written[which[k] - start] = plain[k].written;
    for (std::size_t i = start; i < end; ++i) {
      const PendingFile& file = batch[i];
      if (!written[i - start])
        count(done, file, writeOut(file));
      else
        count(done, file, file.contentComplete ? std::string() : fileFailure(file.path, kContentNotWhole));
    }
  }
}

void SaveWriters::run(Writer& writer) {
  // One ring per writer, made on its own thread: the kernel's workers for
  // it belong to this thread.
  const std::unique_ptr<FileBatch> files = FileBatch::make();
  std::deque<PendingFile> batch;
  std::unique_lock lock(writer.mutex);
  for (;;) {
    while (writer.queue.empty() && !writer.closing) {
      writer.writerWaiting = true;
      writer.work.wait(lock);
    }
    writer.writerWaiting = false;
    if (writer.queue.empty()) return;
    // Swapping takes the whole queue under the lock and leaves it empty for write to refill, so
    // waiting saves are woken at once.
    batch.swap(writer.queue);
    writer.bytesQueued = 0;
    writer.busy = true;
    if (writer.saveWaiting) writer.room.notify_one();
    lock.unlock();

    Counts done;
    writeBatch(batch, files.get(), done);
    batch.clear();

    lock.lock();
    writer.counts.add(done);
    writer.busy = false;
    // The save may be blocked in drain, waiting for busy to clear.
    if (writer.saveWaiting) writer.room.notify_one();
  }
}

}  // namespace quorvel
