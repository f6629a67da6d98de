/*
 * Counts the system calls that a piece of work or a command makes, on Linux with ptrace. A forked
 * child asks to be traced and stops, and the parent then traces it until it exits. Each
 * syscall-entry stop of the child, or of any thread it clones, adds one to byNumber. The result
 * also carries the child's exit code, or a problem text when tracing could not start or finish.
 * The member sums filter those counts by two fixed sets of call numbers: everything except reads
 * and writes, and the calls that take a file name.
 */
#include "support/SyscallCounter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace quorvel::test {

long SyscallCounts::total() const {
  long sum = 0;
  // Sums every call number, data transfer included.
  for (const auto& [number, calls] : byNumber) sum += calls;
  return sum;
}

namespace {

// Calls that move bytes through a descriptor; besidesDataTransfer leaves these out.
const std::set<long>& dataTransferCalls() {
  static const std::set<long> calls = {
      SYS_read, SYS_pread64, SYS_readv, SYS_preadv, SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev,
  };
  return calls;
}

// Calls that resolve a path. The ifdefs add the calls that only some architectures define.
const std::set<long>& fileNameCalls() {
  static const std::set<long> calls = {
#ifdef SYS_stat
      SYS_stat,
#endif
#ifdef SYS_lstat
      SYS_lstat,
#endif
#ifdef SYS_newfstatat
      SYS_newfstatat,
#endif
#ifdef SYS_open
      SYS_open,
#endif
#ifdef SYS_access
      SYS_access,
#endif
      SYS_statx,     SYS_openat, SYS_faccessat,
  };
  return calls;
}

// Points the child's stdout and stderr at /dev/null; if open fails, the output stays as it was.
// These calls run after tracing has started, so they are counted too.
void quietOutput() {
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close(devNull);
  }
}

// The parent's side: follows the stopped child and every thread it starts
// until the child exits, counting syscall-entry stops.
SyscallCounts traceChild(pid_t child) {
  SyscallCounts counts;
  int status = 0;
  // The child raises SIGSTOP after PTRACE_TRACEME, so the first wait must see that stop.
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    counts.problem = "the child did not stop for tracing";
    return counts;
  }
  // TRACESYSGOOD marks syscall stops as SIGTRAP|0x80, TRACECLONE follows new threads, and EXITKILL
  // kills the child if the tracer dies.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0) {
    counts.problem = std::string("ptrace: ") + std::strerror(errno);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return counts;
  }
  ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  for (;;) {
    // __WALL also waits for cloned threads, not only the child itself.
    const pid_t stopped = ::waitpid(-1, &status, __WALL);
    if (stopped < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (stopped == child) {
        // A death by signal becomes 128 plus the signal number, as shells report it.
        counts.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        counts.traced = true;
        // Threads still traced end with the process.
        while (::waitpid(-1, &status, __WALL) > 0) {
        }
        break;
      }
      // Another thread's exit does not end the tracing.
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    const int signal = WSTOPSIG(status);
    if (signal == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      // Syscall stops come at both entry and exit, and only entries are counted, so each call is
      // counted once.
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, stopped, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY)
        ++counts.byNumber[static_cast<long>(info.entry.nr)];
    } else if (signal == SIGTRAP || signal == SIGSTOP) {
      // Clone events and a new thread's first stop carry nothing to deliver.
    } else {
      // Other signals are passed on to the tracee, so its behaviour stays as it would be without
      // the tracer.
      deliver = signal;
    }
    ::ptrace(PTRACE_SYSCALL, stopped, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  // Reached when waitpid fails before the child's exit has been seen.
  if (!counts.traced && counts.problem.empty()) counts.problem = "lost the child while tracing it";
  return counts;
}

SyscallCounts forkTraced(const std::function<void()>& inChild) {
  const pid_t child = ::fork();
  if (child < 0) {
    SyscallCounts counts;
    counts.problem = std::string("fork: ") + std::strerror(errno);
    return counts;
  }
  // The stop lets the parent set its options before inChild runs, so none of inChild's calls
  // escape counting. _exit skips the exit handlers and buffered output copied from the parent.
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    inChild();
    ::_exit(0);
  }
  return traceChild(child);
}

}  // namespace

long SyscallCounts::besidesDataTransfer() const {
  long sum = 0;
  for (const auto& [number, calls] : byNumber)
    if (!dataTransferCalls().count(number)) sum += calls;
  return sum;
}

long SyscallCounts::onFileNames() const {
  long sum = 0;
  for (const auto& [number, calls] : byNumber)
    if (fileNameCalls().count(number)) sum += calls;
  return sum;
}

SyscallCounts countSyscalls(const std::function<void()>& work) {
  return forkTraced([&] {
    quietOutput();
    work();
  });
}

SyscallCounts countSyscalls(const std::vector<std::string>& argv) {
  return forkTraced([&] {
    quietOutput();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A leak checker cannot run under a tracer; the counts are what matter.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Appends to any existing options; for example, halt_on_error=1 becomes
    // halt_on_error=1:detect_leaks=0.
    const std::string options = std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    // As on a desktop, where nothing sets TZ and the zone is the system's.
    ::unsetenv("TZ");
    ::execv(args[0], args.data());
    ::_exit(127);
  });
}

}  // namespace quorvel::test
