/*
 * Implements the test helpers: finding fixtures and the CLI from environment variables with build
 * defaults, running a program with both output streams captured, scoped temporary images and
 * folders, a scoped file-size limit, file reading and comparison, and byte stores for hand-built
 * disk structures. Each scoped class makes its resource in the constructor and removes or restores
 * it in the destructor, so it must outlive every use of its path. useUtc and FileSizeLimit change
 * process-wide state: the environment, the file-size limit and the SIGXFSZ disposition.
 */
#include "support/TestSupport.h"

#include <time.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// posix_spawnp hands this environment to the child unchanged.
extern char** environ;

namespace quorvel::test {

std::filesystem::path fixtureDir() {
  // An unset or empty variable falls back to the compiled-in default; only a non-empty value
  // overrides it.
  if (const char* dir = std::getenv("QUORVEL_FIXTURES"); dir && *dir) return dir;
  return QUORVEL_DEFAULT_FIXTURE_DIR;
}

std::filesystem::path fixtureImage(const std::filesystem::path& relative) {
  // Normalising drops '.' and '..' parts, so the thrown message names the path plainly.
  const std::filesystem::path path = (fixtureDir() / relative).lexically_normal();
  if (!std::filesystem::exists(path)) throw std::runtime_error("missing fixture " + path.string());
  return path;
}

bool useUtc() {
  // Overwrites any TZ already set; tzset makes the C library reread it, so later local-time
  // conversions use UTC at once.
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}

std::string cliPath() {
  if (const char* cli = std::getenv("QUORVEL_CLI"); cli && *cli) return cli;
  return QUORVEL_DEFAULT_CLI;
}

CommandResult runCommand(const std::vector<std::string>& argv) {
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except through the dup2 onto descriptors 1 and
  // 2, which clears the flag; a stray inherited write end would keep the read loop from ever
  // seeing end of file.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // Standard input is /dev/null, so a child that reads it gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn; exec needs the list to end with a
  // null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends: a read end reports end of file only once every writer has
  // closed it.
  close(outPipe[1]);
  close(errPipe[1]);

  CommandResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts pipes not yet at end of file; both are drained together, so a child that fills one pipe
  // while the other is being read cannot stall.
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Closed pipes are marked fd -1, which poll skips; POLLHUP is accepted so the final read
      // returns 0 and the pipe gets closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // A read of 0 or -1 ends that stream.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // With no child, exitCode stays -1 and out and err stay empty.
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports 128 plus its number, as a shell does: SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TempImage::TempImage(const std::vector<std::uint8_t>& bytes) {
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and keep its
  // length.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  path_ = (dir_ / "image.img").string();
  // An empty vector still makes an empty file; the temporary stream closes at the end of the
  // statement, so the bytes are on disk before the constructor returns.
  std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TempImage::~TempImage() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

void TempImage::write(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path_.c_str(), O_WRONLY);
  // A short write counts as failure; a write past the end extends the file.
  if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                    static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write " + path_);
  close(fd);
}

// Growing adds zero bytes, so a test can give an image a disk's size without writing it.
void TempImage::resize(std::uint64_t size) { std::filesystem::resize_file(path_, size); }

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &previous_);
  // The limit's signal would end the process; the write's error is what a save sees.
  previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes; the hard limit is kept, so the destructor can raise the soft
  // limit back.
  rlimit limit = previous_;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, previousSignal_);
}

// The binary stream copied through rdbuf keeps every byte, NULs included.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // Returns empty instead of letting the iterator throw on a missing folder.
  if (!std::filesystem::exists(folder)) return files;
  // generic_string gives '/'-separated keys, and the map orders them, so comparisons do not depend
  // on directory order.
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      files[std::filesystem::relative(item.path(), folder).generic_string()] = readWhole(item.path());
  return files;
}

// Without a '/', rfind returns npos and npos + 1 wraps to 0, giving the whole string; "a/b.txt"
// gives "b.txt", and "a/" gives an empty name.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string describeDifference(const std::string& got, const std::string& want) {
  // mismatch stops at the shorter string, so when one is a prefix of the other the byte reported
  // is the shorter length: "abc" against "abcd" gives byte 3.
  const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
         " (first difference at byte " + std::to_string(mismatch.first - got.begin()) + ")";
}

void expectNoProblems(const std::vector<std::string>& problems, const std::string& what) {
  std::string text;
  // At most the first 25 problems, then an ellipsis, so a failure with thousands of entries stays
  // readable.
  for (std::size_t i = 0; i < problems.size() && i < 25; ++i) text += "\n  " + problems[i];
  if (problems.size() > 25) text += "\n  ...";
  EXPECT_TRUE(problems.empty()) << problems.size() << " " << what << ":" << text;
}

// Every store goes through at(), so a field running past the vector's end throws
// std::out_of_range; putLe32 of 0x11223344 stores 44 33 22 11.
void putLe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void putLe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void putLe64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// 0x1234 stores 12 34.
void putBe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v >> 8);
  b.at(off + 1) = static_cast<std::uint8_t>(v);
}
void putBe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  // i counts from the most significant byte: 0x00000800 stores 00 00 08 00.
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
void putText(std::vector<std::uint8_t>& b, std::size_t off, const std::string& text) {
  // No terminating NUL is written: "EFI PART" fills exactly eight bytes.
  for (std::size_t i = 0; i < text.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(text[i]);
}

}  // namespace quorvel::test
