// What is left of deleted files, on volumes the real tools made and then
// used as people do: a file deleted and its space written over by the files
// that came next, a file deleted whose space nothing took since, and a file
// whose blocks after its first ones are in use again. The list says each
// deleted file's state, and its save agrees: an intact file saves byte for
// byte; a partly overwritten one saves as the part before the first cluster
// another file holds, and the save says it is not whole; a lost one saves
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/CliListing.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The exit code a build script gives when this machine cannot make the volume.
constexpr int kCannotMake = 77;

// A file's text: 512-byte pieces that each name the file and their place in
// it, so that no piece of one file is any other's.
std::string textOf(const std::string& name, std::size_t size) {
  std::string out;
  for (int piece = 0; out.size() < size; ++piece) {
    std::string line = name + " piece " + std::to_string(piece) + "\n";
    line.resize(512, '.');
    out += line;
  }
  out.resize(size);
  return out;
}

// What a test expects of one file: its state as `ls --json` prints it;
// nothing for a live file.
struct FileCase {
  const char* name;
  std::size_t size;
  std::optional<std::string> state;
};

struct Volume {
  const char* name;
  // Runs as `sh -c SCRIPT sh IMAGE FILES`: makes IMAGE from the files in the
  // folder FILES (each named as its FileCase); exit 77 where this machine
  // lacks what it needs.
  const char* script;
  std::vector<FileCase> files;
};

void PrintTo(const Volume& v, std::ostream* out) { *out << v.name; }

// FAT through mtools: it looks for free clusters from the start, and from
// the free-cluster hint on FAT32, which is cleared before each copy. The
// partly overwritten file fills the holes between live one-cluster files,
// so the run its deleted entry leads to meets a live file's cluster; the
// lost file's clusters are the first free ones when the filler is copied.
constexpr const char* kMtoolsScript = R"SH(
set -e
image=$1 files=$2 bits=$3 size=$4 spc=$5
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null || exit 77
truncate -s "$size" "$image"
mkfs.fat -F "$bits" -s "$spc" "$image" >/dev/null
hint() {
  [ "$bits" = 32 ] || return 0
  python3 - "$image" <<'EOF'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    sector, info = struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 0x30)[0]
    f.seek(info * sector + 0x1EC)
    f.write(struct.pack("<I", 0xFFFFFFFF))
EOF
}
copy() { hint; mcopy -i "$image" "$files/$1" "::/$2"; }
mmd -i "$image" ::/later
for f in keep-file.txt intact-file.txt lost-file.txt; do copy "$f" "$f"; done
head -c $((spc * 512)) /dev/zero | tr '\0' 'h' >"$files/hole"
for i in 1 2 3; do copy hole "h$i.bin"; copy hole "k$i.bin"; done
mdel -i "$image" ::/h1.bin ::/h2.bin ::/h3.bin
copy partly-file.txt partly-file.txt
mdel -i "$image" ::/partly-file.txt ::/lost-file.txt
copy lost-file.txt later/filler.bin
mdel -i "$image" ::/intact-file.txt
)SH";

// A volume a driver fills through a loop mount: the files are written and
// the volume mounted again; the filler is made before anything is deleted
// (so no deleted file's record or inode goes to it); the lost file is
// deleted and the filler written until the volume is full; then the other
// deleted files go. MOUNT and MKFS name how.
constexpr const char* kLoopPrelude = R"SH(
set -e
image=$1 files=$2 kind=$3
[ "$(id -u)" = 0 ] && losetup -f >/dev/null 2>&1 || exit 77
mnt=$(mktemp -d)
loop=
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rmdir "$mnt"
}
trap cleanup EXIT
truncate -s 16M "$image"
case $kind in
  ext4)
    command -v mke2fs >/dev/null && grep -qw ext4 /proc/filesystems || exit 77
    mke2fs -q -F -t ext4 -b 4096 "$image"
    mountIt() { mount -o loop "$image" "$mnt"; } ;;
  exfat)
    command -v mkfs.exfat >/dev/null || exit 77
    grep -qw exfat /proc/filesystems || command -v mount.exfat-fuse >/dev/null || exit 77
    mkfs.exfat "$image" >/dev/null
    loop=$(losetup -f --show "$image")
    mountIt() { mount -t exfat "$loop" "$mnt" 2>/dev/null || mount.exfat-fuse "$loop" "$mnt" >/dev/null; } ;;
  ntfs)
    command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null || exit 77
    mkntfs -q -F -f "$image" >/dev/null 2>&1
    loop=$(losetup -f --show "$image")
    mountIt() { ntfs-3g "$loop" "$mnt"; } ;;
esac
mountIt
for f in "$files"/*; do cp "$f" "$mnt/"; done
: >"$mnt/filler.bin"
sync
umount "$mnt"
)SH";

constexpr const char* kLoopFill = R"SH(
mountIt
python3 - "$mnt/filler.bin" "$mnt/lost-file.txt" <<'EOF'
import os, sys
os.unlink(sys.argv[2])
os.sync()  # ext4 gives freed blocks out again only once their deletion is committed
with open(sys.argv[1], "ab") as f:
    n = 0
    try:
        while True:
            f.write((b"FILLER %07d\n" % n).ljust(4096, b"#"))
            f.flush()
            n += 1
    except OSError:
        pass
    try:
        f.close()
    except OSError:
        pass
EOF
for f in "$files"/*; do
  case ${f##*/} in intact-*|small-*|partly-*) rm "$mnt/${f##*/}" ;; esac
done
sync
umount "$mnt"
)SH";

// ext4 through the kernel: the journal gives the deleted files' maps back.
// The second half of the partly overwritten file's blocks is then marked in
// use, as another file's would be (the kernel's allocator does not let a
// test choose which freed blocks a new file takes).
const std::string kExt4Script = std::string(kLoopPrelude) + R"SH(
blocks=$(debugfs -R "blocks /partly-file.txt" "$image" 2>/dev/null)
)SH" + kLoopFill + R"SH(
set -- $blocks
shift $(($# / 2))
for b in "$@"; do debugfs -w -R "setb $b" "$image" >/dev/null 2>&1; done
)SH";

const std::string kLoopScript = std::string(kLoopPrelude) + kLoopFill;

const std::vector<FileCase> kFatFiles = {{"keep-file.txt", 5000, std::nullopt},
                                         {"intact-file.txt", 9000, "intact"},
                                         {"lost-file.txt", 7000, "lost"},
                                         {"partly-file.txt", 6 * 512 - 100, "partlyOverwritten"}};

class DeletedContent : public ::testing::TestWithParam<Volume> {};

TEST_P(DeletedContent, StateSaysWhatTheSaveGives) {
  const Volume& v = GetParam();
  TempFolder work;
  const fs::path files = work.path() / "files";
  fs::create_directories(files);
  for (const FileCase& f : v.files) std::ofstream(files / f.name, std::ios::binary) << textOf(f.name, f.size);
  const fs::path image = work.path() / "volume.img";
  std::vector<std::string> argv = {"sh", "-c", v.script, "sh", image.string(), files.string()};
  // The script's own arguments follow the volume's name: "fat16 16 16M 4" and the like.
  for (std::string rest = std::string(v.name).substr(std::string(v.name).find(':') + 1); !rest.empty();) {
    const std::size_t space = rest.find(' ');
    argv.push_back(rest.substr(0, space));
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
  }
  const CommandResult made = runCommand(argv);
  if (made.exitCode == kCannotMake) GTEST_SKIP() << "this machine cannot make the volume: " << made.err;
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const Listing listing = listVolume(image, {"--volume-image"});
  std::vector<std::string> problems;
  for (const FileCase& f : v.files) {
    const std::string path = std::string("ROOT/") + f.name;
    const std::vector<const LsEntry*> listed = listing.at(path);
    if (listed.size() != 1) {
      problems.push_back(path + ": listed " + std::to_string(listed.size()) + " times");
      continue;
    }
    const LsEntry& e = *listed.front();
    if (e.deleted != f.state.has_value()) problems.push_back(path + ": deleted flag wrong");
    if (e.contentState != f.state)
      problems.push_back(path + ": state " + e.contentState.value_or("null") + ", expected " + f.state.value_or("null"));

    TempFolder out;
    const CommandResult saved =
        cli({"save", image.string(), "--volume-image", "--path", path, "--out", out.path().string()});
    const fs::path copy = out.path() / f.name;
    const std::string bytes = fs::is_regular_file(copy) ? readWhole(copy) : std::string();
    const std::string original = textOf(f.name, f.size);
    const bool whole = saved.exitCode == 0;
    if (!e.contentState || e.contentState == "intact") {
      if (!whole || bytes != original) problems.push_back(path + ": " + describeDifference(bytes, original) + "; " + saved.err);
    } else if (whole) {
      problems.push_back(path + ": saved as whole, though its state is " + *e.contentState);
    } else if (e.contentState == "lost" && !bytes.empty()) {
      problems.push_back(path + ": lost, but " + std::to_string(bytes.size()) + " bytes saved");
    } else if (e.contentState == "partlyOverwritten" &&
               (bytes.empty() || bytes.size() >= original.size() || original.compare(0, bytes.size(), bytes) != 0)) {
      problems.push_back(path + ": partly overwritten, but not saved as the start of the file (" +
                         describeDifference(bytes, original) + ")");
    }
  }
  expectNoProblems(problems, v.name);
}

INSTANTIATE_TEST_SUITE_P(
    RealVolumes, DeletedContent,
    ::testing::Values(
        Volume{"fat12:12 1440K 1", kMtoolsScript, kFatFiles}, Volume{"fat16:16 16M 4", kMtoolsScript, kFatFiles},
        Volume{"fat32:32 40M 1", kMtoolsScript, kFatFiles},
        Volume{"ext4:ext4", kExt4Script.c_str(),
               {{"keep-file.txt", 50000, std::nullopt},
                {"intact-file.txt", 90000, "intact"},
                {"lost-file.txt", 70000, "lost"},
                {"partly-file.txt", 200000, "partlyOverwritten"}}},
        // exFAT and NTFS: the filler takes every free cluster; a small file
        // on NTFS lives in its record, which nothing took.
        Volume{"exfat:exfat", kLoopScript.c_str(),
               {{"keep-file.txt", 50000, std::nullopt},
                {"intact-file.txt", 90000, "intact"},
                {"lost-file.txt", 70000, "lost"},
                {"small-note.txt", 300, "intact"}}},
        Volume{"ntfs:ntfs", kLoopScript.c_str(),
               {{"keep-file.txt", 50000, std::nullopt},
                {"intact-file.txt", 90000, "intact"},
                {"lost-file.txt", 70000, "lost"},
                {"small-note.txt", 300, "intact"}}}),
    [](const auto& info) {
      const std::string name = info.param.name;
      return name.substr(0, name.find(':'));
    });

}  // namespace
}  // namespace quorvel
