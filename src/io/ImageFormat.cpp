/*
 * Decides how to open an image path. A name that splitRawParts recognises is opened as a split raw
 * set, or refused with ENOENT when a part is missing. Any other path is opened as a plain file,
 * and up to 512 bytes from its start and end go to detectImageFormat. detectImageFormat tests
 * trailers and signatures in a fixed order and falls back to Raw. For a container format, the
 * format's own opener reopens the path; for Raw, the backend already opened is returned as it is.
 */
#include "io/ImageFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "io/images/DmgImage.h"
#include "io/images/EwfImage.h"
#include "io/images/QcowImage.h"
#include "io/images/RawImage.h"
#include "io/images/SplitRawImage.h"
#include "io/images/UdifStructures.h"
#include "io/images/VhdiImage.h"
#include "io/images/VmdkImage.h"

namespace quorvel {

namespace {

// A span shorter than the magic never matches, so a short read from a tiny file cannot match by
// accident.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The explicit length keeps the final NUL byte as part of the signature; building the view from
// the pointer alone would stop before it.
constexpr std::string_view kEwf1{"EVF\x09\x0d\x0a\xff\x00", 8};
constexpr std::string_view kEwf2{"EVF2\x0d\x0a\x81\x00", 8};
constexpr std::string_view kVhdx{"vhdxfile"};
constexpr std::string_view kVhdFooter{"conectix"};
constexpr std::string_view kVmdkSparse{"KDMV"};
constexpr std::string_view kVmdkCowd{"COWD"};
constexpr std::string_view kVmdkDescriptor{"# Disk DescriptorFile"};
constexpr std::string_view kQcow{"QFI\xfb", 4};
constexpr std::size_t kVhdFooterSize = 512;

}  // namespace

ImageFormat detectImageFormat(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  // A .dmg's data fork may begin with anything a disk holds; its trailer decides.
  if (udif::isEncryptedImage(head, tail)) return ImageFormat::Dmg;
  // A trailer check against the last kTrailerSize bytes comes before every head signature, because
  // a .dmg's first bytes can carry another format's signature.
  if (tail.size() >= udif::kTrailerSize && udif::decodeTrailer(tail.subspan(tail.size() - udif::kTrailerSize)))
    return ImageFormat::Dmg;
  if (startsWith(head, kEwf1) || startsWith(head, kEwf2)) return ImageFormat::Ewf;
  if (startsWith(head, kVhdx)) return ImageFormat::Vhdx;
  if (startsWith(head, kVhdFooter)) return ImageFormat::Vhd;  // dynamic: a footer copy leads
  if (startsWith(head, kVmdkSparse) || startsWith(head, kVmdkCowd) || startsWith(head, kVmdkDescriptor))
    return ImageFormat::Vmdk;
  if (startsWith(head, kQcow)) return ImageFormat::Qcow;
  // Tested after all head signatures, since a fixed VHD's first bytes are whatever the disk holds.
  if (tail.size() >= kVhdFooterSize && startsWith(tail.subspan(tail.size() - kVhdFooterSize), kVhdFooter))
    return ImageFormat::Vhd;  // fixed: the footer follows the raw disk
  return ImageFormat::Raw;
}

ImageOpening openImage(const std::string& path) {
  std::string missingPart;
  if (auto parts = splitRawParts(path, missingPart)) {
    // A recognised split name with a missing part is refused here, instead of being opened as a
    // single file.
    if (!missingPart.empty()) {
      ImageOpening opening;
      opening.errorNumber = ENOENT;
      opening.error = "Cannot read the split image " + path + ": its part " + missingPart + " is missing.";
      return opening;
    }
    return openSplitRawImage(*parts);
  }

  ImageOpening raw = openRawImage(path);
  // When the plain open fails, its error is passed back unchanged.
  if (!raw.backend) return raw;
  std::array<std::uint8_t, 512> head{};
  std::array<std::uint8_t, 512> tail{};
  const std::int64_t headCount = raw.backend->readAt(0, head.data(), head.size());
  const std::uint64_t size = raw.backend->size();
  // A file shorter than 512 bytes gets no tail, so only the head signatures can match it.
  const std::int64_t tailCount = size >= tail.size() ? raw.backend->readAt(size - tail.size(), tail.data(), tail.size()) : 0;
  // A read error (-1) becomes an empty span, and a short read keeps only the bytes actually read.
  const auto headBytes = std::span<const std::uint8_t>(head).first(static_cast<std::size_t>(std::max<std::int64_t>(headCount, 0)));
  const auto tailBytes = std::span<const std::uint8_t>(tail).first(static_cast<std::size_t>(std::max<std::int64_t>(tailCount, 0)));

  switch (detectImageFormat(headBytes, tailBytes)) {
    case ImageFormat::Raw: return raw;
    case ImageFormat::Ewf: return openEwfImage(path);
    case ImageFormat::Vhd: return openVhdiImage(path, "VHD");
    case ImageFormat::Vhdx: return openVhdiImage(path, "VHDX");
    case ImageFormat::Vmdk: return openVmdkImage(path);
    case ImageFormat::Qcow: return openQcowImage(path);
    case ImageFormat::Dmg: return openDmgImage(path);
  }
  // Reached only for a value outside the enumerators.
  return raw;
}

}  // namespace quorvel
