/*
 * Checks that detectImageFormat names a disk-image container from only a first and a last sector,
 * and that FileReadSeek::open refuses files that carry a container's magic but cannot be read as
 * one. Each parameterised case pads a head string and a tail string into zero-filled 512-byte
 * sectors. Magic that is not at byte 0, magic cut short, a trailer of another version, or a plain
 * volume all come back as Raw. Refusals must name the format in the error text so the file is not
 * silently read as a raw disk.
 */
#include "io/ImageFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/FileReadSeek.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

// Callers pass at most 512 bytes of magic; the rest of the sector stays zero, so only the given
// prefix can match anything.
std::vector<std::uint8_t> sectorStartingWith(const std::string& magic) {
  std::vector<std::uint8_t> bytes(512, 0);
  std::copy(magic.begin(), magic.end(), bytes.begin());
  return bytes;
}

struct MagicCase {
  const char* name;
  std::string head;
  std::string tail;
  ImageFormat format;
};
// Lets gtest print a failing case by its name instead of dumping its strings.
void PrintTo(const MagicCase& c, std::ostream* os) { *os << c.name; }

class Detection : public ::testing::TestWithParam<MagicCase> {};

TEST_P(Detection, FromTheContentAlone) {
  const MagicCase& c = GetParam();
  const auto head = sectorStartingWith(c.head);
  const auto tail = sectorStartingWith(c.tail);
  // The tail sector is checked even when the head holds a volume, which is how the fixed-VHD and
  // DMG cases are found.
  EXPECT_EQ(detectImageFormat(head, tail), c.format);
}

using namespace std::string_literals;
// Signature, version 4, its own size of 512.
const std::string kDmgTrailer = "koly\0\0\0\4\0\0\2\0"s;

// The name generator turns each case's name into its test suffix, so names must stay unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detection,
    ::testing::Values(MagicCase{"E01", "EVF\x09\x0d\x0a\xff\x00"s, "", ImageFormat::Ewf},
                      MagicCase{"Ex01", "EVF2\x0d\x0a\x81\x00"s, "", ImageFormat::Ewf},
                      MagicCase{"Vhdx", "vhdxfile", "", ImageFormat::Vhdx},
                      MagicCase{"DynamicVhdLeadsWithItsFooter", "conectix", "conectix", ImageFormat::Vhd},
                      MagicCase{"FixedVhdEndsWithItsFooter", "\xeb\x52\x90NTFS    "s, "conectix", ImageFormat::Vhd},
                      MagicCase{"SparseVmdk", "KDMV", "", ImageFormat::Vmdk},
                      MagicCase{"VmdkDescriptor", "# Disk DescriptorFile\nversion=1", "", ImageFormat::Vmdk},
                      MagicCase{"Qcow", "QFI\xfb"s, "", ImageFormat::Qcow},
                      MagicCase{"DmgEndsWithItsTrailer", "\xeb\x52\x90NTFS    "s, kDmgTrailer, ImageFormat::Dmg},
                      MagicCase{"DmgTrailerOfAnotherVersionIsRaw", "", "koly\0\0\0\3\0\0\2\0"s, ImageFormat::Raw},
                      MagicCase{"EncryptedDmgLeadsWithItsHeader", "encrcdsa", "", ImageFormat::Dmg},
                      MagicCase{"NtfsVolumeIsRaw", "\xeb\x52\x90NTFS    "s, "", ImageFormat::Raw},
                      MagicCase{"ZerosAreRaw", "", "", ImageFormat::Raw},
                      MagicCase{"MagicNotAtTheStartIsRaw", " KDMV", " conectix", ImageFormat::Raw},
                      MagicCase{"ShortenedMagicIsRaw", "EVF\x09"s, "", ImageFormat::Raw}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Detection, ShortImages) {
  const std::vector<std::uint8_t> qcow = {'Q', 'F', 'I', 0xfb};
  EXPECT_EQ(detectImageFormat(qcow, {}), ImageFormat::Qcow);
  // Three bytes are one short of the magic, so the check must not read past the span and must
  // answer Raw.
  EXPECT_EQ(detectImageFormat(std::span<const std::uint8_t>(qcow).first(3), {}), ImageFormat::Raw);
  EXPECT_EQ(detectImageFormat({}, {}), ImageFormat::Raw);
}

// A file that only looks like a container is refused with the format's
// name instead of being read as a raw disk of garbage.
TEST(Opening, DamagedContainerIsRefusedByName) {
  struct Case {
    std::string magic;
    std::string kind;
  };
  for (const Case& c : {Case{"QFI\xfb"s, "QCOW2"}, Case{"vhdxfile", "VHDX"}, Case{"KDMV", "VMDK"},
                        Case{"EVF\x09\x0d\x0a\xff\x00"s, "E01"}}) {
    // The magic sector is followed by zeros up to 64 KiB, so nothing but the magic marks the file
    // as a container.
    test::TempImage image(sectorStartingWith(c.magic));
    image.resize(65536);
    FileReadSeek source;
    EXPECT_FALSE(source.open(image.path())) << c.kind;
    // rfind with position 0 only tests that the text starts with this prefix; the reason after the
    // colon is left to each format.
    EXPECT_EQ(source.lastErrorText().rfind("Cannot read the " + c.kind + " image " + image.path() + ": ", 0), 0u)
        << source.lastErrorText();
    EXPECT_FALSE(source.isOpen());
  }
}

// A trailer without block tables behind it is refused as a .dmg, not read
// as a raw disk.
TEST(Opening, DmgTrailerWithoutTablesIsRefusedByName) {
  test::TempImage image;
  image.resize(65536);
  // The trailer fills the last sector, 65536 - 512 = 65024, where tail detection looks.
  image.write(65536 - 512, sectorStartingWith(kDmgTrailer));
  FileReadSeek source;
  EXPECT_FALSE(source.open(image.path()));
  EXPECT_EQ(source.lastErrorText(), "Cannot read the .dmg image " + image.path() + ": it holds no block tables.");
}

TEST(Opening, MissingFileSaysSo) {
  FileReadSeek source;
  EXPECT_FALSE(source.open("/nonexistent/disk.E01"));
  // The reason after the path is the system's text for a missing file.
  EXPECT_EQ(source.lastErrorText(), "Cannot open /nonexistent/disk.E01: No such file or directory.");
}

}  // namespace
}  // namespace quorvel
