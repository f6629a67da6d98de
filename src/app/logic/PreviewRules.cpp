/*
 * Builds the preview's status and error texts from byte counts. Sizes go through the shared size
 * formatter, and KiB is used only for exact multiples of 1024.
 */
#include "logic/PreviewRules.h"

#include "fs/TextFormats.h"

namespace wizard {

namespace {

// A whole number of KiB as such ("64 KiB"), else the list's size text.
std::string amountText(std::uint64_t bytes) {
  // Zero falls through to the size text, so nothing reads "0 KiB". For example, 65536 gives "64
  // KiB", while 65537 gets the formatter's text.
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return quorvel::sizeText(bytes);
}

}  // namespace

std::string shownText(std::uint64_t shown, std::uint64_t size) {
  // A view covering at least the size counts as the whole file, and so does an empty file with
  // zero shown.
  if (shown >= size) return "whole file";
  return "first " + amountText(shown) + " of " + quorvel::sizeText(size);
}

std::string previewDetail(std::uint64_t shown, std::uint64_t size) {
  return quorvel::sizeText(size) + ", " + shownText(shown, size) + " shown";
}

std::string pictureTooBigText(std::uint64_t size) {
  return "This picture is too big to preview (" + quorvel::sizeText(size) + "; pictures of up to " +
         std::to_string(kPictureBytes / (1024 * 1024)) + " MiB are shown).";
}

std::string readFailureText(const std::string& why) { return "could not read this file: " + why; }

std::string shortReadText(std::uint64_t got, std::uint64_t wanted) {
  return "only " + quorvel::sizeText(got) + " of its " + quorvel::sizeText(wanted) + " could be read.";
}

}  // namespace wizard
