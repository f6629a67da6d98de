#include "fs/TimeScale.h"

#include <limits>

namespace quorvel {

namespace {

constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kNoCount = std::numeric_limits<std::uint64_t>::max();

// With the tick known when compiled, the divisions below are multiplications:
// a listing packs and unpacks three times per entry.
template <std::uint32_t kTick>
std::optional<std::uint64_t> packAt(const FileTime& time, std::int64_t epoch) {
  constexpr std::uint64_t kPerSecond = kNanosecondsPerSecond / kTick;
  if (time.nanoseconds >= kNanosecondsPerSecond || time.nanoseconds % kTick != 0 || time.seconds < epoch)
    return std::nullopt;
  // Exact modulo 2^64: the difference lies in [0, 2^64).
  const std::uint64_t seconds = static_cast<std::uint64_t>(time.seconds) - static_cast<std::uint64_t>(epoch);
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(seconds, kPerSecond, &count) ||
      __builtin_add_overflow(count, std::uint64_t{time.nanoseconds / kTick}, &count) || count == kNoCount)
    return std::nullopt;
  return count;
}

template <std::uint32_t kTick>
FileTime unpackAt(std::uint64_t count, std::int64_t epoch) {
  constexpr std::uint64_t kPerSecond = kNanosecondsPerSecond / kTick;
  // Modulo 2^64: the sum is a time pack took, so it fits, while the
  // seconds from the epoch alone may not.
  const std::uint64_t seconds = static_cast<std::uint64_t>(epoch) + count / kPerSecond;
  return {static_cast<std::int64_t>(seconds), static_cast<std::uint32_t>(count % kPerSecond) * kTick};
}

// Any other tick, at the cost of real divisions.
std::optional<std::uint64_t> packAny(const FileTime& time, std::int64_t epoch, std::uint32_t tick) {
  const std::uint64_t perSecond = kNanosecondsPerSecond / tick;
  if (time.nanoseconds >= kNanosecondsPerSecond || time.nanoseconds % tick != 0 || time.seconds < epoch)
    return std::nullopt;
  const std::uint64_t seconds = static_cast<std::uint64_t>(time.seconds) - static_cast<std::uint64_t>(epoch);
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(seconds, perSecond, &count) ||
      __builtin_add_overflow(count, std::uint64_t{time.nanoseconds / tick}, &count) || count == kNoCount)
    return std::nullopt;
  return count;
}

FileTime unpackAny(std::uint64_t count, std::int64_t epoch, std::uint32_t tick) {
  const std::uint64_t perSecond = kNanosecondsPerSecond / tick;
  const std::uint64_t seconds = static_cast<std::uint64_t>(epoch) + count / perSecond;
  return {static_cast<std::int64_t>(seconds), static_cast<std::uint32_t>(count % perSecond) * tick};
}

}  // namespace

std::optional<std::uint64_t> TimeScale::pack(const FileTime& time) const {
  switch (tickNanoseconds) {
    case 1: return packAt<1>(time, epochSeconds);
    case 100: return packAt<100>(time, epochSeconds);
    default: return packAny(time, epochSeconds, tickNanoseconds);
  }
}

FileTime TimeScale::unpack(std::uint64_t count) const {
  switch (tickNanoseconds) {
    case 1: return unpackAt<1>(count, epochSeconds);
    case 100: return unpackAt<100>(count, epochSeconds);
    default: return unpackAny(count, epochSeconds, tickNanoseconds);
  }
}

}  // namespace quorvel
