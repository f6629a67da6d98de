#include "session/FileBatch.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quorvel {

namespace {

// Each file takes at most two entries in one round (its creation time, then its close).
constexpr unsigned kEntries = 2 * FileBatch::kMostFiles;

timespec toTimespec(const std::optional<FileTime>& time) {
  if (!time) return {0, UTIME_OMIT};
  return {static_cast<time_t>(time->seconds), static_cast<long>(time->nanoseconds)};
}

}  // namespace

struct FileBatch::Ring {
  io_uring ring{};
  ~Ring() { io_uring_queue_exit(&ring); }

  // A round never queues more than the ring holds.
  io_uring_sqe* entry() { return io_uring_get_sqe(&ring); }

  // Submits what is queued and hands every result to `take` (index,
  // result); false when the ring failed before all came back.
  template <typename Take>
  bool complete(unsigned expected, Take take) {
    if (expected == 0) return true;
    io_uring_submit_and_wait(&ring, expected);
    for (unsigned seen = 0; seen < expected;) {
      io_uring_cqe* cqe = nullptr;
      const int waited = io_uring_wait_cqe(&ring, &cqe);
      if (waited == -EINTR) continue;
      if (waited < 0) return false;
      take(static_cast<unsigned>(io_uring_cqe_get_data64(cqe)), cqe->res);
      io_uring_cqe_seen(&ring, cqe);
      ++seen;
    }
    return true;
  }
};

std::unique_ptr<FileBatch> FileBatch::make() {
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(kEntries, &ring->ring, 0) != 0) return nullptr;
  // Older kernels lack some of the steps (setting an attribute came last):
  // a file must get every one, so such a kernel gets none of it.
  io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring);
  bool able = probe != nullptr;
  for (const int op : {IORING_OP_OPENAT, IORING_OP_WRITE, IORING_OP_FSETXATTR, IORING_OP_CLOSE})
    able = able && io_uring_opcode_supported(probe, op);
  if (probe) io_uring_free_probe(probe);
  if (!able) return nullptr;
  // Creating a file always waits in the kernel, so io_uring hands it to a
  // worker thread; one per batch does the batch's files one after another
  // without waking others to contend for the same folder.
  unsigned workers[2] = {1, 1};
  io_uring_register_iowq_max_workers(&ring->ring, workers);
  return std::unique_ptr<FileBatch>(new FileBatch(std::move(ring)));
}

FileBatch::FileBatch(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

FileBatch::~FileBatch() = default;

void FileBatch::write(std::vector<File>& files) {
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(files.size(), kMostFiles));
  std::vector<int> fds(count, -1);
  std::vector<bool> ok(count, false);
  for (File& file : files) file.written = false;

  // Created anew, never through a link: a name something holds is OutputFile's.
  unsigned opens = 0;
  for (unsigned i = 0; i < count; ++i) {
    io_uring_sqe* sqe = ring_->entry();
    if (!sqe) break;
    io_uring_prep_openat(sqe, files[i].folder >= 0 ? files[i].folder : AT_FDCWD, files[i].name,
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    io_uring_sqe_set_data64(sqe, i);
    ++opens;
  }
  // Should the ring fail midway, files it may have made stay unknown and
  // go to OutputFile, which replaces them.
  if (!ring_->complete(opens, [&](unsigned i, int result) {
        fds[i] = result;
        ok[i] = result >= 0;
      }))
    return;

  unsigned writes = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!ok[i] || files[i].content.empty()) continue;
    io_uring_sqe* sqe = ring_->entry();
    if (!sqe) {
      ok[i] = false;
      continue;
    }
    io_uring_prep_write(sqe, fds[i], files[i].content.data(), static_cast<unsigned>(files[i].content.size()), 0);
    io_uring_sqe_set_data64(sqe, i);
    ++writes;
  }
  std::vector<bool> wrote(count, false);
  ring_->complete(writes, [&](unsigned i, int result) {
    wrote[i] = result >= 0 && static_cast<std::size_t>(result) == files[i].content.size();
  });
  for (unsigned i = 0; i < count; ++i)
    if (!files[i].content.empty() && !wrote[i]) ok[i] = false;

  // Times last: writing moves them.
  for (unsigned i = 0; i < count; ++i) {
    if (!ok[i]) continue;
    const timespec stamps[2] = {toTimespec(files[i].times->accessed), toTimespec(files[i].times->modified)};
    if (::futimens(fds[i], stamps) != 0) ok[i] = false;
  }

  // Linux has no settable creation time; it is kept where tools can read it,
  // as OutputFile keeps it.
  std::vector<std::string> created(count);
  std::vector<bool> closed(count, false);
  unsigned closes = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (fds[i] < 0) continue;
    if (ok[i] && files[i].times->created) {
      const FileTime& time = *files[i].times->created;
      created[i] = std::to_string(time.seconds) + "." + std::to_string(time.nanoseconds);
      if (io_uring_sqe* sqe = ring_->entry()) {
        io_uring_prep_fsetxattr(sqe, fds[i], "user.creation_time", created[i].data(), 0,
                                static_cast<unsigned>(created[i].size()));
        // Whatever it answers, the close that follows still runs.
        sqe->flags |= IOSQE_IO_HARDLINK;
        io_uring_sqe_set_data64(sqe, kEntries + i);
        ++closes;
      } else {
        ok[i] = false;
      }
    }
    io_uring_sqe* sqe = ring_->entry();
    if (!sqe) {
      // Unreachable while a round fits the ring; closed here all the same.
      closed[i] = ::close(fds[i]) == 0;
      continue;
    }
    io_uring_prep_close(sqe, fds[i]);
    io_uring_sqe_set_data64(sqe, i);
    ++closes;
  }
  ring_->complete(closes, [&](unsigned i, int result) {
    if (i < count) closed[i] = result >= 0;
  });
  for (unsigned i = 0; i < count; ++i)
    if (fds[i] >= 0 && !closed[i]) ok[i] = false;

  for (unsigned i = 0; i < count; ++i) files[i].written = ok[i];
}

}  // namespace quorvel
