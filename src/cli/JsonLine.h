#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// Builds one JSON object on one line, for JSON Lines output: kept, or
// appended straight to a caller's buffer (a listing writes every row into
// one buffer). Keys are the program's own ASCII names, written as they are.
class JsonLine {
 public:
  JsonLine() : out_(&own_), end_(0) { text("{", 1); }
  // Appends to `into` from its current end; close() ends the object.
  explicit JsonLine(std::string& into) : out_(&into), end_(into.size()) { text("{", 1); }
  ~JsonLine() { out_->resize(end_); }
  JsonLine(const JsonLine&) = delete;
  JsonLine& operator=(const JsonLine&) = delete;

  JsonLine& field(std::string_view name, std::string_view value);
  JsonLine& field(std::string_view name, const char* value) { return field(name, std::string_view(value)); }
  JsonLine& field(std::string_view name, std::int64_t value);
  JsonLine& field(std::string_view name, std::uint64_t value);
  JsonLine& field(std::string_view name, bool value);
  JsonLine& field(std::string_view name, const std::vector<std::string>& values);  // an array of strings
  // The text, or null when there is none.
  JsonLine& fieldOrNull(std::string_view name, const std::optional<std::string>& value);
  JsonLine& nullField(std::string_view name);
  // The kept object's text.
  std::string str() const { return own_.substr(0, end_) + "}"; }
  // Ends the object appended to the caller's buffer.
  void close() {
    text("}", 1);
    out_->resize(end_);
  }

 private:
  // Room for `count` more bytes at the end of the object: the buffer grows
  // ahead of the writes by a row or so, and is cut to the object's end when
  // the object is closed, so that each field is a copy, not an append.
  char* room(std::size_t count) {
    if (end_ + count > out_->size()) out_->resize(end_ + std::max<std::size_t>(count, 512));
    return out_->data() + end_;
  }
  void text(const char* bytes, std::size_t count);
  void key(std::string_view name);
  void string(std::string_view value);
  std::string own_;
  std::string* out_;
  std::size_t end_;  // where the object's text ends in *out_
  bool first_ = true;
};

// A JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);
// The same literal appended to `out`: listings write one per field and row.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace quorvel::cli
