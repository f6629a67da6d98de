/*
 * Writes JSON text into a string. appendJsonString escapes any text and puts U+FFFD in place of
 * each byte that does not start valid UTF-8. JsonLine builds one object field by field and puts a
 * comma before every key but the first. A string value that plainText finds needs no escaping is
 * copied straight in, and any other value goes through jsonString. Each writer asks room(n) for
 * space for n bytes and then moves end_ past the bytes it wrote.
 */
#include "cli/JsonLine.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "fs/Utf8.h"

namespace quorvel::cli {

namespace {

// Whether eight bytes are all printable ASCII other than the quote and the
// backslash: a name or a time text is copied whole once this holds for all
// of it. Each test is exact for the word as a whole.
bool plainWord(std::uint64_t w) {
  // A worked case for the "below 0x20" test: a byte 0x1F minus 0x20 borrows to 0xFF, and its high
  // bit is set while ~0x1F also has it, so the word is refused; a byte 0x41 gives 0x21 and passes.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  if ((w & kHighs) != 0) return false;                            // 0x80 and up
  if (((w - kOnes * 0x20) & ~w & kHighs) != 0) return false;      // below 0x20
  return !hasZeroByte(w ^ (kOnes * '"')) && !hasZeroByte(w ^ (kOnes * '\\'));
}

// Reads whole eight-byte words, then the tail one byte at a time with the same test. An empty text
// is plain. memcpy avoids an unaligned read, and byte order does not matter because each byte is
// tested on its own.
bool plainText(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (!plainWord(w)) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace


void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // A valid UTF-8 sequence joins the current plain run and is copied as it stands.
  std::size_t plainFrom = 0;  // plain bytes are copied in runs, not one by one
  const auto flushPlain = [&](std::size_t upTo) {
    out.append(text.data() + plainFrom, upTo - plainFrom);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      char32_t ignored = 0;
      // A length of 0 is taken as invalid. Only the single byte at i is replaced by U+FFFD, and
      // decoding goes on at the next byte.
      const std::size_t length = decodeUtf8(text, i, ignored);
      if (length != 0) {
        i += length;
        continue;
      }
      flushPlain(i);
      out += "\xEF\xBF\xBD";
    } else {
      flushPlain(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escaped, sizeof escaped);
        }
      }
    }
    ++i;
    plainFrom = i;
  }
  flushPlain(text.size());
  out += '"';
}

std::string jsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(out, text);
  return out;
}

// Copies raw bytes with no escaping, so it is used only for text that is already JSON.
void JsonLine::text(const char* bytes, std::size_t count) {
  std::memcpy(room(count), bytes, count);
  end_ += count;
}

void JsonLine::key(std::string_view name) {
  // The 4 covers two quotes, a colon and a possible comma. The name is copied unescaped, so it
  // must need no escaping.
  char* p = room(name.size() + 4);
  char* const start = p;
  if (!first_) *p++ = ',';
  first_ = false;
  *p++ = '"';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '"';
  *p++ = ':';
  end_ += static_cast<std::size_t>(p - start);
}

void JsonLine::string(std::string_view value) {
  if (plainText(value)) {
    // Plain text only needs the two quotes added around it.
    char* p = room(value.size() + 2);
    p[0] = '"';
    std::memcpy(p + 1, value.data(), value.size());
    p[value.size() + 1] = '"';
    end_ += value.size() + 2;
    return;
  }
  const std::string escaped = jsonString(value);
  text(escaped.data(), escaped.size());
}

JsonLine& JsonLine::field(std::string_view name, std::string_view value) {
  key(name);
  string(value);
  return *this;
}

namespace {
template <typename Integer>
std::size_t writeNumber(char* at, Integer value) {
  // 24 bytes hold any 64-bit value: the longest, the minimum of a signed value, takes 20
  // characters with its sign.
  return static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}
}  // namespace

JsonLine& JsonLine::field(std::string_view name, std::int64_t value) {
  key(name);
  end_ += writeNumber(room(24), value);
  return *this;
}

JsonLine& JsonLine::field(std::string_view name, std::uint64_t value) {
  key(name);
  end_ += writeNumber(room(24), value);
  return *this;
}

// An empty optional writes null, so the key is always present.
JsonLine& JsonLine::fieldOrNull(std::string_view name, const std::optional<std::string>& value) {
  if (value) return field(name, std::string_view(*value));
  return nullField(name);
}

JsonLine& JsonLine::nullField(std::string_view name) {
  key(name);
  text("null", 4);
  return *this;
}

// Each element is escaped as needed, and an empty vector gives [].
JsonLine& JsonLine::field(std::string_view name, const std::vector<std::string>& values) {
  key(name);
  text("[", 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text(",", 1);
    string(values[i]);
  }
  text("]", 1);
  return *this;
}

JsonLine& JsonLine::field(std::string_view name, bool value) {
  key(name);
  if (value)
    text("true", 4);
  else
    text("false", 5);
  return *this;
}

}  // namespace quorvel::cli
