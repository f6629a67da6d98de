/*
 * Runs quorvel-cli for the end-to-end tests and turns what `ls --json` prints into a Listing. cli
 * puts the program path first. listVolume adds the ls arguments and --json, requires exit code 0
 * and passes the output to parseListing. parseListing splits the output into lines, reads each
 * line with a small JSON reader into a JsonObject, pulls every field out through type-checked
 * accessors and indexes the entries by path. The other helpers work out expected values for
 * assertions: how many deleted files are overwritten, the save message that count implies, and
 * time texts in the list's and the JSON's formats.
 */
#include "support/CliListing.h"

#include <time.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fs/TextFormats.h"

namespace quorvel::test {

namespace {

// Encodes one code point as one to four UTF-8 bytes, chosen by its range. For example, U+00E9 is
// below 0x800, so it gives 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

CommandResult cli(std::vector<std::string> args) {
  // The program path goes first so that it becomes argv[0] of the command; callers pass only the
  // arguments.
  args.insert(args.begin(), cliPath());
  return runCommand(args);
}

// Reads one line as a single flat object. The lambdas below share the cursor i, and each one moves
// i past what it consumed. Every failure throws with the whole line in the message, so no partial
// object is ever returned.
JsonObject parseJsonObject(const std::string& line) {
  std::size_t i = 0;
  const auto fail = [&](const char* why) { throw std::runtime_error(std::string(why) + " in JSON line: " + line); };
  const auto skipSpace = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  // Skips whitespace before matching, so spaces may surround any punctuation.
  const auto take = [&](char c) {
    skipSpace();
    if (i >= line.size() || line[i] != c) fail("unexpected character");
    ++i;
  };
  // Checks for exactly four hex digits before converting, because stoul on its own would accept
  // leading space, a sign or a shorter run of digits.
  const auto hex4 = [&] {
    if (i + 4 > line.size()) fail("short \\u escape");
    for (std::size_t k = i; k < i + 4; ++k)
      if (!std::isxdigit(static_cast<unsigned char>(line[k]))) fail("bad \\u escape");
    const char32_t v = static_cast<char32_t>(std::stoul(line.substr(i, 4), nullptr, 16));
    i += 4;
    return v;
  };
  // Bytes of 0x80 and above are copied unchanged, so UTF-8 text in the output passes through as it
  // is.
  const auto string = [&] {
    take('"');
    std::string s;
    while (i < line.size() && line[i] != '"') {
      if (static_cast<unsigned char>(line[i]) < 0x20) fail("raw control character");
      if (line[i] != '\\') {
        s += line[i++];
        continue;
      }
      // A backslash at the very end of the line has nothing to escape.
      if (++i >= line.size()) fail("cut escape");
      const char e = line[i++];
      switch (e) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case '"': case '\\': case '/': s += e; break;
        case 'u': {
          char32_t c = hex4();
          if (c >= 0xD800 && c < 0xDC00 && line.compare(i, 2, "\\u") == 0) {
            i += 2;
            c = 0x10000 + ((c - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          appendUtf8(s, c);
          break;
        }
        default: fail("unknown escape");
      }
    }
    take('"');
    return s;
  };
  // Integers only: no command prints a fraction or an exponent.
  const auto number = [&] {
    // Keeps the number as text so that the accessors choose signed or unsigned conversion later.
    // For example, -0 passes, while 007 and a lone - fail.
    std::string digits;
    if (line[i] == '-') digits += line[i++];
    const std::size_t first = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) digits += line[i++];
    if (i == first) fail("missing value");
    if (i - first > 1 && line[first] == '0') fail("leading zero");
    return digits;
  };
  // Matches the word without checking what follows it, so in truex the x fails later at the next
  // separator.
  const auto literal = [&](const char* word) {
    if (line.compare(i, std::strlen(word), word) != 0) return false;
    i += std::strlen(word);
    return true;
  };

  JsonObject fields;
  take('{');
  skipSpace();
  // An empty object {} yields an empty map.
  if (i < line.size() && line[i] == '}') {
    ++i;
  } else {
    do {
      const std::string key = string();
      take(':');
      skipSpace();
      if (i >= line.size()) fail("missing value");
      JsonValue value;
      if (line[i] == '"') {
        value = {JsonValue::Type::String, string()};
      } else if (line[i] == '[') {
        value.type = JsonValue::Type::Strings;
        take('[');
        skipSpace();
        if (i < line.size() && line[i] == ']') {
          ++i;
        } else {
          // Array elements may only be strings; a number or a nested value fails inside string()
          // at the missing quote.
          do value.strings.push_back(string());
          while ((skipSpace(), i < line.size() && line[i] == ',') && ++i);
          take(']');
        }
      } else if (literal("true")) {
        value = {JsonValue::Type::Bool, "true"};
      } else if (literal("false")) {
        value = {JsonValue::Type::Bool, "false"};
      } else if (literal("null")) {
        value = {JsonValue::Type::Null, ""};
      } else {
        // Anything else is read as an integer, so a nested object or a fraction fails here or at
        // the next separator.
        value = {JsonValue::Type::Number, number()};
      }
      // emplace keeps the first value and returns false for a duplicate key, and that is turned
      // into an error.
      if (!fields.emplace(key, value).second) fail("repeated key");
      skipSpace();
    } while (i < line.size() && line[i] == ',' && ++i);
    take('}');
  }
  skipSpace();
  // Only whitespace may follow the closing brace, so a second object on the same line fails.
  if (i != line.size()) fail("text after the object");
  return fields;
}

std::vector<JsonObject> parseJsonLines(const std::string& out) {
  std::vector<JsonObject> objects;
  std::istringstream in(out);
  // Blank lines are skipped; every other line must hold one object, or the whole parse throws.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) objects.push_back(parseJsonObject(line));
  return objects;
}

namespace {
// Lookup shared by the accessors. A missing key and a wrong type throw different messages, each
// naming the key.
const JsonValue& typed(const JsonObject& object, const std::string& key, JsonValue::Type type, const char* what) {
  const auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error("JSON object without " + key);
  if (it->second.type != type) throw std::runtime_error("JSON field " + key + " is not " + what);
  return it->second;
}
}  // namespace

const std::string& jsonText(const JsonObject& object, const std::string& key) {
  return typed(object, key, JsonValue::Type::String, "a string").text;
}

std::int64_t jsonInteger(const JsonObject& object, const std::string& key) {
  // stoll throws std::out_of_range for a value beyond the int64 range.
  return std::stoll(typed(object, key, JsonValue::Type::Number, "a number").text);
}

std::uint64_t jsonUnsigned(const JsonObject& object, const std::string& key) {
  const std::string& text = typed(object, key, JsonValue::Type::Number, "a number").text;
  // The minus sign is checked first because stoull accepts a leading minus and wraps the value,
  // turning -1 into the largest uint64.
  if (text.starts_with("-")) throw std::runtime_error("JSON field " + key + " is negative: " + text);
  return std::stoull(text);
}

std::vector<std::string> jsonStrings(const JsonObject& object, const std::string& key) {
  return typed(object, key, JsonValue::Type::Strings, "an array of strings").strings;
}

bool jsonBool(const JsonObject& object, const std::string& key) {
  // The parser stores exactly "true" or "false" as the text.
  return typed(object, key, JsonValue::Type::Bool, "true or false").text == "true";
}

std::optional<std::string> jsonTextOrNull(const JsonObject& object, const std::string& key) {
  const auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error("JSON object without " + key);
  // Null gives nullopt; any type other than string or null still throws, through jsonText.
  if (it->second.isNull()) return std::nullopt;
  return jsonText(object, key);
}

std::vector<const LsEntry*> Listing::at(const std::string& path) const {
  std::vector<const LsEntry*> found;
  // Several entries may share a path, so all of them are returned in the order they were inserted.
  // The pointers stay valid only while entries is unchanged.
  for (auto [it, end] = byPath.equal_range(path); it != end; ++it) found.push_back(&entries[it->second]);
  return found;
}

Listing parseListing(const std::string& out) {
  Listing listing;
  for (const JsonObject& o : parseJsonLines(out))
    listing.entries.push_back({jsonText(o, "path"), jsonInteger(o, "id"), jsonBool(o, "folder"), jsonBool(o, "deleted"),
                               jsonInteger(o, "size"), jsonText(o, "created"), jsonText(o, "accessed"),
                               jsonText(o, "modified"), jsonText(o, "attributes"), jsonText(o, "sizeText"),
                               jsonTextOrNull(o, "createdUtc"), jsonTextOrNull(o, "accessedUtc"),
                               jsonTextOrNull(o, "modifiedUtc"), jsonTextOrNull(o, "deletedUtc"),
                               jsonTextOrNull(o, "contentState")});
  // byPath is filled after every entry has been pushed, and it holds indices rather than pointers,
  // so growth of the vector cannot invalidate it.
  for (std::size_t k = 0; k < listing.entries.size(); ++k) listing.byPath.emplace(listing.entries[k].path, k);
  return listing;
}

std::size_t overwrittenFiles(const Listing& listing) {
  std::size_t count = 0;
  // Each bool adds 1 or 0. A deleted file with no bytes, or one whose state is intact or null,
  // adds nothing.
  for (const LsEntry& e : listing.entries)
    count += e.deleted && !e.folder && e.size > 0 &&
             (e.contentState == "partlyOverwritten" || e.contentState == "lost");
  return count;
}

std::string saveOutcomeProblem(const CommandResult& save, std::size_t overwritten) {
  // When nothing is overwritten, a successful save gives an empty result; any other result carries
  // the save's error text.
  if (overwritten == 0) return save.exitCode == 0 ? "" : "the save failed: " + save.err;
  const std::string said = std::to_string(overwritten) + " files could not be saved whole.";
  // When files are overwritten, the save must exit with 1 and its error must contain the exact
  // sentence with the count, for example "2 files could not be saved whole.".
  if (save.exitCode != 1 || save.err.find(said) == std::string::npos)
    return "the save should say \"" + said + "\", it said: " + save.err;
  return "";
}

std::string rowTime(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&t, &utc);
  // tm counts years from 1900 and months from 0, so both are shifted before formatting.
  return wallClockText(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min);
}

std::string utcTime(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  // gmtime_r returns null when the seconds fall outside what tm can hold.
  if (!gmtime_r(&t, &utc)) throw std::runtime_error("no calendar date for " + std::to_string(seconds));
  char text[64];
  // For example, 0 seconds gives 1970-01-01T00:00:00Z.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Listing listVolume(const std::filesystem::path& image, const std::vector<std::string>& selection) {
  std::vector<std::string> args = {"ls", image.string()};
  args.insert(args.end(), selection.begin(), selection.end());
  // --json goes last, after any selection the caller passes.
  args.push_back("--json");
  const CommandResult r = cli(args);
  if (r.exitCode != 0) throw std::runtime_error("quorvel-cli ls failed (" + std::to_string(r.exitCode) + "): " + r.err);
  return parseListing(r.out);
}

void expectReadsAsTheRawImage(const std::filesystem::path& raw, const std::filesystem::path& image) {
  // Both runs must succeed and print byte-identical JSON. Requiring more than three entries keeps
  // two empty or near-empty listings from passing as equal.
  const CommandResult rawListing = cli({"ls", raw.string(), "--volume-image", "--json"});
  ASSERT_EQ(rawListing.exitCode, 0) << rawListing.err;
  const CommandResult listing = cli({"ls", image.string(), "--volume-image", "--json"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  EXPECT_EQ(listing.out, rawListing.out);
  EXPECT_EQ(listing.err, "");
  EXPECT_GT(parseListing(listing.out).entries.size(), 3u);

  TempFolder rawOut, out;
  // Saves each image into its own temp folder and compares the file sets below them. Requiring a
  // non-empty expected set keeps the comparison from passing vacuously.
  ASSERT_EQ(cli({"save", raw.string(), "--volume-image", "--out", rawOut.path().string()}).exitCode, 0);
  const CommandResult saved = cli({"save", image.string(), "--volume-image", "--out", out.path().string()});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const auto want = filesBelow(rawOut.path());
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(filesBelow(out.path()), want);
}

}  // namespace quorvel::test
