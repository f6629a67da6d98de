// The preview's text and hex views without a display: which encoding a
// file's first bytes are in, the text they give, when they are binary, and
// the hex dump's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logic/HexDump.h"
#include "logic/PreviewRules.h"
#include "logic/TextDecoding.h"

using wizard::TextEncoding;

namespace {

// Takes each char as a raw byte, so escapes such as \xE9 stay single bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// `text` (ASCII) in UTF-16, each character as two bytes.
std::vector<std::uint8_t> utf16(const std::string& text, bool bigEndian) {
  // "Hi" gives 'H',0,'i',0 little-endian and 0,'H',0,'i' big-endian.
  std::vector<std::uint8_t> bytes;
  for (const char c : text) {
    bytes.push_back(bigEndian ? 0 : static_cast<std::uint8_t>(c));
    bytes.push_back(bigEndian ? static_cast<std::uint8_t>(c) : 0);
  }
  return bytes;
}

// Appends b to a copy of a; cases use it to put stray bytes after UTF-16 text.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The UTF-8 bytes of the replacement character that the decoder puts in place of a control
// character.
const std::string kReplacement = "\xEF\xBF\xBD";

}  // namespace

TEST(TextDecoding, FindsTheEncodingAndGivesTheText) {
  const std::vector<std::uint8_t> latinCafe = bytesOf("caf\xE9 cr\xE8me");
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // True when the bytes are only the start of a longer file. An incomplete character at the end
    // is then dropped, as the "cut" cases show, instead of making the bytes not UTF-8.
    bool cut;
    TextEncoding encoding;
    std::string text;  // UTF-8
  } cases[] = {
      {"ASCII", bytesOf("hello\r\n\tworld\f"), false, TextEncoding::Utf8, "hello\r\n\tworld\f"},
      {"UTF-8 without BOM", bytesOf("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), false, TextEncoding::Utf8,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"UTF-8 with BOM", bytesOf("\xEF\xBB\xBF" "caf\xC3\xA9"), false, TextEncoding::Utf8Bom, "caf\xC3\xA9"},
      {"UTF-16LE with BOM", std::vector<std::uint8_t>{0xFF, 0xFE, 'c', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}, false,
       TextEncoding::Utf16LeBom, "c\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-16BE with BOM", std::vector<std::uint8_t>{0xFE, 0xFF, 0, 'c', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}, false,
       TextEncoding::Utf16BeBom, "c\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-16LE without BOM", utf16("Hello, world\r\n", false), false, TextEncoding::Utf16Le, "Hello, world\r\n"},
      {"UTF-16BE without BOM", utf16("Hello, world\r\n", true), false, TextEncoding::Utf16Be, "Hello, world\r\n"},
      {"Latin-1", latinCafe, false, TextEncoding::Latin1, "caf\xC3\xA9 cr\xC3\xA8me"},
      {"UTF-8 cut inside a character at the window's end", bytesOf("caf\xC3"), true, TextEncoding::Utf8, "caf"},
      {"the same bytes as a whole file are not UTF-8", bytesOf("caf\xC3"), false, TextEncoding::Latin1,
       "caf\xC3\x83"},
      {"UTF-16LE cut inside a pair", utf16("Hello", false) + std::vector<std::uint8_t>{'!'}, true,
       TextEncoding::Utf16Le, "Hello"},
      {"UTF-16LE cut between the halves of a surrogate pair",
       utf16("Hello", false) + std::vector<std::uint8_t>{0x3D, 0xD8}, true, TextEncoding::Utf16Le, "Hello"},
      {"a few control characters are shown replaced",
       bytesOf("a\x01" + std::string(98, 'b')), false, TextEncoding::Utf8, "a" + kReplacement + std::string(98, 'b')},
      {"an empty file", {}, false, TextEncoding::Utf8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // decodeText gives no value for binary bytes; every case here must decode.
    const std::optional<wizard::DecodedText> decoded = wizard::decodeText(c.bytes, c.cut);
    ASSERT_TRUE(decoded);
    // The encoding's name is printed when the check fails.
    EXPECT_EQ(decoded->encoding, c.encoding) << wizard::encodingName(decoded->encoding);
    EXPECT_EQ(decoded->utf8, c.text);
  }
}

TEST(TextDecoding, BinaryBytesAreNoText) {
  std::vector<std::uint8_t> everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
  // Little-endian 16-bit counts: zeros in every odd place, as UTF-16LE has them.
  std::vector<std::uint8_t> counts;
  // 200 pairs, each n % 20 followed by a zero: 400 bytes.
  for (int n = 0; n < 200; ++n) counts.insert(counts.end(), {static_cast<std::uint8_t>(n % 20), 0});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"every byte value", everyByte},
      {"a PNG header", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 1, 0}},
      {"zeros", std::vector<std::uint8_t>(4096, 0)},
      {"small numbers in two bytes", counts},
      {"text with one control character in ten", bytesOf("abcdefghi\x02" "abcdefghi\x02" "abcdefghi\x02")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must be judged binary, so no value comes back.
    EXPECT_FALSE(wizard::decodeText(c.bytes, false));
  }
}

TEST(HexDump, LinesShowOffsetBytesAndPrintableCharacters) {
  // The length 16 keeps the embedded \0; without it the string would stop at that byte.
  const std::vector<std::uint8_t> line = bytesOf(std::string("Hello.\0\xFF\x10 ABCDEF", 16));
  const struct {
    const char* what;
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
    std::string want;
  } cases[] = {
      {"sixteen bytes", 0x10, line,
       "00000010  48 65 6c 6c 6f 2e 00 ff  10 20 41 42 43 44 45 46  |Hello.... ABCDEF|"},
      {"three bytes", 0x20, bytesOf("ABC"),
       "00000020  41 42 43                                          |ABC|"},
      {"eight bytes", 0, bytesOf("01234567"),
       "00000000  30 31 32 33 34 35 36 37                           |01234567|"},
      {"nine bytes", 0, bytesOf("0123456~\x7F"),
       "00000000  30 31 32 33 34 35 36 7e  7f                       |0123456~.|"},
      {"past four GiB", 0x100000000ull, bytesOf("A"),
       "100000000  41                                                |A|"},
  };
  // The offset has at least eight hex digits and widens past 4 GiB. Short lines are padded so the
  // character column lines up. Bytes 00, ff, 10 and 7f show as dots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wizard::hexDumpLine(c.offset, c.bytes), c.want);
  }
}

TEST(HexDump, TheDumpIsOneLinePerSixteenBytes) {
  // 19 bytes give one full line and one line of 3.
  const std::vector<std::uint8_t> bytes = bytesOf("0123456789abcdefXYZ");
  EXPECT_EQ(wizard::hexDump(bytes),
            "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
            "00000010  58 59 5a                                          |XYZ|\n");
  // No bytes give an empty dump.
  EXPECT_EQ(wizard::hexDump({}), "");
}

TEST(HexDump, RepeatedLinesShowAsOneStar) {
  std::vector<std::uint8_t> bytes(16, 'A');
  bytes.insert(bytes.end(), 64, 0);       // four lines of zeros
  bytes.insert(bytes.end(), {'B', 'B'});  // a short last line
  const std::vector<std::uint8_t> zerosToTheEnd(48, 0);
  // Lines equal to the one before collapse into a single "*". The next different line keeps its
  // true offset, 0x50.
  EXPECT_EQ(wizard::hexDump(bytes),
            "00000000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
            "00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "*\n"
            "00000050  42 42                                             |BB|\n");
  // The second argument is the offset of the first byte. A dump that ends in repeats ends with "*"
  // and has no closing offset line.
  EXPECT_EQ(wizard::hexDump(zerosToTheEnd, 0x100),
            "00000100  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "*\n");
}

TEST(PreviewRules, TheCaptionSaysHowMuchIsShown) {
  const struct {
    std::uint64_t shown, size;
    std::string want;
  } cases[] = {
      {100, 100, "100 Bytes, whole file shown"},
      {65536, 3355443, "3.20 MB, first 64 KiB of 3.20 MB shown"},
      {4000, 10000, "9.77 KB, first 3.91 KB of 9.77 KB shown"},
  };
  // Equal shown and size give "whole file shown"; otherwise "first X of Y". 10000 bytes read 9.77
  // KB and 4000 read 3.91 KB, both divided by 1024, while 65536 shown reads 64 KiB.
  for (const auto& c : cases) EXPECT_EQ(wizard::previewDetail(c.shown, c.size), c.want);
}
