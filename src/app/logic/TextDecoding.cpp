#include "logic/TextDecoding.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace wizard {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr char32_t kReplacement = 0xFFFD;

struct CodePoints {
  std::u32string text;
  bool valid = true;  // no sequence had to be replaced
};

// The length of the UTF-8 sequence `lead` begins and the range its second
// byte must fall in (which rules out overlong forms and surrogates); 0 for
// a byte no sequence begins with.
struct Utf8Lead {
  int length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t bits = 0;
};

Utf8Lead utf8Lead(std::uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0, lead};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF, char32_t(lead & 0x1F)};
  if (lead == 0xE0) return {3, 0xA0, 0xBF, char32_t(lead & 0x0F)};
  if (lead == 0xED) return {3, 0x80, 0x9F, char32_t(lead & 0x0F)};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF, char32_t(lead & 0x0F)};
  if (lead == 0xF0) return {4, 0x90, 0xBF, char32_t(lead & 0x07)};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF, char32_t(lead & 0x07)};
  if (lead == 0xF4) return {4, 0x80, 0x8F, char32_t(lead & 0x07)};
  return {};
}

CodePoints fromUtf8(Bytes bytes, bool cut) {
  CodePoints out;
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Lead lead = utf8Lead(bytes[at]);
    if (lead.length == 0) {
      out.text.push_back(kReplacement);
      out.valid = false;
      ++at;
      continue;
    }
    char32_t point = lead.bits;
    int taken = 1;
    bool broken = false;
    for (; taken < lead.length; ++taken) {
      if (at + static_cast<std::size_t>(taken) >= bytes.size()) break;
      const std::uint8_t next = bytes[at + static_cast<std::size_t>(taken)];
      const bool inRange = taken == 1 ? next >= lead.low && next <= lead.high : next >= 0x80 && next <= 0xBF;
      if (!inRange) {
        broken = true;
        break;
      }
      point = (point << 6) | (next & 0x3F);
    }
    if (!broken && taken < lead.length) {
      // The bytes end inside the sequence: the file goes on where they are cut.
      if (cut) return out;
      broken = true;
    }
    if (broken) {
      out.text.push_back(kReplacement);
      out.valid = false;
      at += static_cast<std::size_t>(taken);
      continue;
    }
    out.text.push_back(point);
    at += static_cast<std::size_t>(lead.length);
  }
  return out;
}

CodePoints fromUtf16(Bytes bytes, bool bigEndian, bool cut) {
  CodePoints out;
  const auto unit = [&](std::size_t at) -> char32_t {
    return bigEndian ? char32_t(bytes[at] << 8 | bytes[at + 1]) : char32_t(bytes[at + 1] << 8 | bytes[at]);
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t first = unit(2 * i);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 1 == units && cut) return out;
      const char32_t second = i + 1 < units ? unit(2 * (i + 1)) : 0;
      if (second >= 0xDC00 && second <= 0xDFFF) {
        out.text.push_back(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        ++i;
        continue;
      }
    }
    if (first >= 0xD800 && first <= 0xDFFF) {
      out.text.push_back(kReplacement);
      out.valid = false;
      continue;
    }
    out.text.push_back(first);
  }
  if (bytes.size() % 2 != 0 && !cut) {
    out.text.push_back(kReplacement);
    out.valid = false;
  }
  return out;
}

CodePoints fromLatin1(Bytes bytes) {
  CodePoints out;
  out.text.assign(bytes.begin(), bytes.end());
  return out;
}

// UTF-16 without a BOM, when it clearly is: most characters of a text in a
// Latin script have a zero high byte, so zeros fill one of the two places
// of the pairs and hardly ever the other.
std::optional<bool> utf16BigEndian(Bytes bytes) {
  const std::size_t pairs = bytes.size() / 2;
  if (pairs == 0) return std::nullopt;
  std::size_t evenZeros = 0, oddZeros = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    evenZeros += bytes[2 * i] == 0;
    oddZeros += bytes[2 * i + 1] == 0;
  }
  const auto clearly = [pairs](std::size_t many, std::size_t few) { return many * 10 >= pairs * 3 && few * 10 <= many; };
  if (clearly(oddZeros, evenZeros)) return false;
  if (clearly(evenZeros, oddZeros)) return true;
  return std::nullopt;
}

bool isControl(char32_t point) {
  if (point == '\t' || point == '\n' || point == '\r' || point == '\f') return false;
  return point < 0x20 || point == 0x7F || point == kReplacement;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Text when at most one character in fifty is a control character or a
// replaced sequence; binary data has far more.
std::optional<DecodedText> asText(TextEncoding encoding, const std::u32string& points) {
  std::size_t controls = 0;
  for (const char32_t point : points) controls += isControl(point);
  if (controls * 50 > points.size()) return std::nullopt;
  DecodedText decoded{encoding, {}};
  decoded.utf8.reserve(points.size());
  for (const char32_t point : points) appendUtf8(decoded.utf8, isControl(point) ? kReplacement : point);
  return decoded;
}

bool startsWith(Bytes bytes, std::initializer_list<std::uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

std::string encodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8, with BOM";
    case TextEncoding::Utf16LeBom: return "UTF-16LE, with BOM";
    case TextEncoding::Utf16BeBom: return "UTF-16BE, with BOM";
    case TextEncoding::Utf16Le: return "UTF-16LE, without BOM";
    case TextEncoding::Utf16Be: return "UTF-16BE, without BOM";
    case TextEncoding::Latin1: return "Latin-1";
  }
  return {};
}

std::optional<DecodedText> decodeText(Bytes bytes, bool cut) {
  // A BOM says what the rest is; what does not decode is replaced.
  if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) return asText(TextEncoding::Utf8Bom, fromUtf8(bytes.subspan(3), cut).text);
  if (startsWith(bytes, {0xFF, 0xFE}))
    return asText(TextEncoding::Utf16LeBom, fromUtf16(bytes.subspan(2), false, cut).text);
  if (startsWith(bytes, {0xFE, 0xFF}))
    return asText(TextEncoding::Utf16BeBom, fromUtf16(bytes.subspan(2), true, cut).text);
  // Before UTF-8: ASCII in UTF-16 is valid UTF-8 too, zeros and all.
  if (const std::optional<bool> bigEndian = utf16BigEndian(bytes)) {
    const CodePoints points = fromUtf16(bytes, *bigEndian, cut);
    if (points.valid) return asText(*bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le, points.text);
  }
  if (const CodePoints points = fromUtf8(bytes, cut); points.valid) return asText(TextEncoding::Utf8, points.text);
  return asText(TextEncoding::Latin1, fromLatin1(bytes).text);
}

}  // namespace wizard
