#pragma once
// A file's first bytes read as text when they are text: the encoding is
// found from the bytes themselves (no file keeps it anywhere else), and the
// text comes back as UTF-8 for the preview to show.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace wizard {

enum class TextEncoding {
  Utf8,          // valid UTF-8 (plain ASCII too)
  Utf8Bom,
  Utf16LeBom,
  Utf16BeBom,
  Utf16Le,       // no BOM: zero bytes in every odd place
  Utf16Be,       // no BOM: zero bytes in every even place
  Latin1,        // what is left: one character per byte
};

// "UTF-8", "UTF-16LE, with BOM", "Latin-1"...
std::string encodingName(TextEncoding encoding);

struct DecodedText {
  TextEncoding encoding = TextEncoding::Utf8;
  std::string utf8;  // without the BOM
};

// The bytes as text, or nothing when they look binary. `cut` says they are
// only the start of the file, so a character cut at their end is no fault.
// Control characters other than tab, line ends and form feed come back as
// U+FFFD; more than a few of them make the bytes binary.
std::optional<DecodedText> decodeText(std::span<const std::uint8_t> bytes, bool cut);

}  // namespace wizard
