#pragma once
// The preview's rules that need no display: how much of a file it reads and
// what it says above and instead of the content.
#include <cstdint>
#include <string>

namespace wizard {

// Text and hex views show this much of a file's start.
inline constexpr std::uint64_t kPreviewBytes = 64 * 1024;
// A picture is read whole, up to this size; a larger one is not shown.
inline constexpr std::uint64_t kPictureBytes = 32 * 1024 * 1024;
// A picture is decoded no larger than this many pixels a side.
inline constexpr int kPictureSide = 2048;

inline constexpr const char* kPreviewHint = "Select a file to see its content here.";
inline constexpr const char* kPreviewWaits = "The preview waits while the screen is busy.";
inline constexpr const char* kPreviewReading = "Reading...";
inline constexpr const char* kEmptyFile = "This file is empty.";

// How much of a `size`-byte file a view covering `shown` bytes shows:
// "whole file" or "first 64 KiB of 3.20 MB".
std::string shownText(std::uint64_t shown, std::uint64_t size);

// The line under the file's name: its size and how much is shown,
// "3.20 MB, first 64 KiB of 3.20 MB shown".
std::string previewDetail(std::uint64_t shown, std::uint64_t size);

// "This picture is too big to preview (40.00 MB; pictures of up to 32 MiB are shown)."
std::string pictureTooBigText(std::uint64_t size);

// "could not read this file: " and why.
std::string readFailureText(const std::string& why);

// Why a read gave fewer bytes than it was asked for:
// "only 4.00 KB of its 10.00 KB could be read."
std::string shortReadText(std::uint64_t got, std::uint64_t wanted);

}  // namespace wizard
