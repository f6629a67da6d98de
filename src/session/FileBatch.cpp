#include "session/FileBatch.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Room in the ring: a file has one step queued at a time.
constexpr unsigned kEntries = FileBatch::kMostFiles;

// The thread waits for up to this many answers at a time, then queues the
// next step of every file that answered; the kernel's worker meanwhile goes
// on with the steps queued behind them.
constexpr unsigned kAnswersPerWake = 32;

// At most this many files are open at once, so a batch takes few of the
// process's descriptors; enough that the worker always has files queued.
// Fewer where the process may hold few: a save also keeps up to 64 folders
// open and runs up to four writers, each with its batch.
unsigned filesOpenAtOnce() {
  constexpr unsigned kFilesOpen = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kFilesOpen;
  return static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 16, 1, kFilesOpen));
}

// What an answer is for: the step in the top bits, the file below.
enum Step : std::uint64_t { kOpen = 1, kWrite = 2, kClose = 3 };
constexpr unsigned kStepShift = 32;

std::uint64_t tag(Step step, unsigned file) { return (static_cast<std::uint64_t>(step) << kStepShift) | file; }

timespec toTimespec(const std::optional<FileTime>& time) {
  if (!time) return {0, UTIME_OMIT};
  return {static_cast<time_t>(time->seconds), static_cast<long>(time->nanoseconds)};
}

}  // namespace

struct FileBatch::Ring {
  io_uring ring{};
  ~Ring() { io_uring_queue_exit(&ring); }
};

std::unique_ptr<FileBatch> FileBatch::make() {
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(kEntries, &ring->ring, 0) != 0) return nullptr;
  // Kernels before 5.6 lack some of the steps: such a kernel gets none of it.
  io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring);
  bool able = probe != nullptr;
  for (const int op : {IORING_OP_OPENAT, IORING_OP_WRITE, IORING_OP_CLOSE})
    able = able && io_uring_opcode_supported(probe, op);
  if (probe) io_uring_free_probe(probe);
  if (!able) return nullptr;
  // Creating a file always waits in the kernel, so io_uring hands it to a
  // worker thread. One per ring does its files one after another; more
  // would mostly wait for each other on the folder they all create in.
  unsigned workers[2] = {1, 1};
  io_uring_register_iowq_max_workers(&ring->ring, workers);
  return std::unique_ptr<FileBatch>(new FileBatch(std::move(ring)));
}

bool FileBatch::available() {
  static const bool able = make() != nullptr;
  return able;
}

FileBatch::FileBatch(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

FileBatch::~FileBatch() = default;

void FileBatch::write(std::vector<File>& files) {
  io_uring* ring = &ring_->ring;
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(files.size(), kMostFiles));
  std::vector<int> fds(count, -1);
  std::vector<char> ok(count, 0);
  for (File& file : files) file.written = false;
  unsigned pending = 0;  // answers still to come

  // An entry for the next step, with room for `following` more after it in
  // the same submission (a step linked to the next must go in with it).
  // None only when the ring takes no more (it failed).
  const auto entry = [&] {
    if (io_uring_sq_space_left(ring) < 1) io_uring_submit(ring);
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    if (sqe) ++pending;
    return sqe;
  };

  // Created anew, never through a link: a name something holds is OutputFile's.
  unsigned opened = 0;  // files whose creation was queued
  const auto openNext = [&] {
    if (opened >= count) return;
    io_uring_sqe* sqe = entry();
    if (!sqe) return;
    const unsigned i = opened++;
    io_uring_prep_openat(sqe, files[i].folder >= 0 ? files[i].folder : AT_FDCWD, files[i].name,
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    io_uring_sqe_set_data64(sqe, tag(kOpen, i));
  };
  // The last step: the close, run on this thread as the ring takes it.
  const auto close = [&](unsigned i) {
    if (io_uring_sqe* sqe = entry()) {
      io_uring_prep_close(sqe, fds[i]);
      io_uring_sqe_set_data64(sqe, tag(kClose, i));
    } else {
      ::close(fds[i]);
    }
    openNext();
  };
  // Content written: the times, which io_uring cannot set, and the
  // creation time are set here, beside the worker, which meanwhile creates
  // and fills the next files; then the close.
  const auto finish = [&](unsigned i) {
    const timespec stamps[2] = {toTimespec(files[i].times->accessed), toTimespec(files[i].times->modified)};
    if (ok[i] && ::futimens(fds[i], stamps) != 0) ok[i] = 0;
    // Linux has no settable creation time; it is kept where tools can read
    // it, as OutputFile keeps it.
    if (ok[i] && files[i].times->created) {
      const FileTime& time = *files[i].times->created;
      const std::string value = std::to_string(time.seconds) + "." + std::to_string(time.nanoseconds);
      ::fsetxattr(fds[i], "user.creation_time", value.data(), value.size(), 0);
    }
    close(i);
  };

  const unsigned filesOpen = filesOpenAtOnce();
  for (unsigned k = 0; k < filesOpen; ++k) openNext();

  while (pending > 0) {
    const int waited = io_uring_submit_and_wait(ring, std::min(pending, kAnswersPerWake));
    if (waited < 0 && waited != -EINTR && waited != -EAGAIN && waited != -EBUSY) break;
    io_uring_cqe* cqe = nullptr;
    while (pending > 0 && io_uring_peek_cqe(ring, &cqe) == 0) {
      const std::uint64_t data = io_uring_cqe_get_data64(cqe);
      const int result = cqe->res;
      io_uring_cqe_seen(ring, cqe);
      --pending;
      const unsigned i = static_cast<unsigned>(data & 0xFFFFFFFFu);
      if (i >= count) continue;
      switch (static_cast<Step>(data >> kStepShift)) {
        case kOpen:
          if (result < 0) {
            openNext();
            break;
          }
          fds[i] = result;
          ok[i] = 1;
          if (files[i].content.empty()) {
            finish(i);
          } else if (io_uring_sqe* sqe = entry()) {
            io_uring_prep_write(sqe, fds[i], files[i].content.data(), static_cast<unsigned>(files[i].content.size()),
                                0);
            io_uring_sqe_set_data64(sqe, tag(kWrite, i));
          } else {
            ok[i] = 0;
            finish(i);
          }
          break;
        case kWrite:
          if (result < 0 || static_cast<std::size_t>(result) != files[i].content.size()) ok[i] = 0;
          finish(i);
          break;
        case kClose:
          files[i].written = ok[i] && result >= 0;
          break;
      }
    }
  }
  // Only a ring that failed midway leaves answers out: its files go to
  // OutputFile, which replaces what was made of them.
}

}  // namespace quorvel
