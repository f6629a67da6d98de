#pragma once
// Counts the system calls a piece of work makes, by tracing it in a child
// process, so that a test can say "this many, whatever the volume holds"
// without timing anything.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

struct SyscallCounts {
  bool traced = false;  // false: the tracing itself failed (say why in `problem`)
  std::string problem;
  int exitCode = -1;
  std::map<long, long> byNumber;  // system call number -> calls, every thread

  long total() const;
  // Calls other than reading and writing data (read, pread, write...): what
  // must not grow with the number of entries listed.
  long besidesDataTransfer() const;
  // stat, fstatat, statx, access, open and openat: the file-name calls.
  long onFileNames() const;
};

// Runs `work` in a forked child and counts its calls; the child's output
// goes to /dev/null.
SyscallCounts countSyscalls(const std::function<void()>& work);
// Runs a program (argv[0] a path) the same way, with stdout and stderr to
// /dev/null and TZ unset, as a desktop session runs it.
SyscallCounts countSyscalls(const std::vector<std::string>& argv);

}  // namespace quorvel::test
