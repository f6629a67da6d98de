// Times one decoder over a corpus of chunks for bench/decoders:
//   quorvel-decoder-bench CODEC FILE
// FILE holds records of (plain size, coded size: little-endian 32-bit each,
// then the coded bytes). Prints the CRC-32 of everything decoded and the
// best of three timings as MB/s of decoded bytes.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "codecs/AdcDecoder.h"
#include "codecs/Bzip2Decoder.h"
#include "codecs/LzfseDecoder.h"
#include "codecs/LzvnDecoder.h"
#include "codecs/ZlibDecoder.h"

namespace {

using namespace quorvel;

// coded points into the corpus vector, which outlives every Chunk.
struct Chunk {
  Bytes coded;
  std::size_t plain = 0;
};

// An unknown codec name comes back as Corrupt, which the verification pass reports as a chunk that
// did not decode.
DecodeResult decode(std::string_view codec, Bytes in, std::span<std::uint8_t> out) {
  if (codec == "zlib") return decodeZlib(in, out);
  if (codec == "bzip2") return decodeBzip2(in, out);
  if (codec == "lzvn") return decodeLzvn(in, out);
  if (codec == "lzfse") return decodeLzfse(in, out);
  if (codec == "adc") return decodeAdc(in, out);
  return {DecodeStatus::Corrupt, 0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel-decoder-bench CODEC FILE\n");
    return 2;
  }
  const std::string_view codec = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> corpus{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<Chunk> chunks;
  std::size_t largest = 0;
  std::uint64_t total = 0;
  // Stops at the first record whose coded bytes run past the file, so a short tail is ignored.
  for (std::size_t at = 0; at + 8 <= corpus.size();) {
    const std::size_t plain = le32(corpus, at);
    const std::size_t coded = le32(corpus, at + 4);
    if (corpus.size() - at - 8 < coded) break;
    chunks.push_back({Bytes(corpus.data() + at + 8, coded), plain});
    largest = std::max(largest, plain);
    total += plain;
    at += 8 + coded;
  }
  // One buffer, sized for the largest plain size, serves every decode.
  std::vector<std::uint8_t> out(largest);
  uLong crc = crc32(0, nullptr, 0);
  for (const Chunk& c : chunks) {
    const DecodeResult r = decode(codec, c.coded, out);
    // Each chunk is verified once, untimed, and must give exactly its plain size; the CRC then
    // covers exactly the decoded bytes.
    if (r.status != DecodeStatus::Ok || r.written != c.plain) {
      std::fprintf(stderr, "%s: a chunk did not decode\n", argv[1]);
      return 1;
    }
    crc = crc32(crc, out.data(), static_cast<uInt>(r.written));
  }
  double best = 1e30;
  // Each round repeats full passes for at least half a second and keeps the seconds per pass; 100
  // MB decoded at 0.25 s per pass prints 400.0 MB/s.
  for (int round = 0; round < 3; ++round) {
    int passes = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      // Timed passes ignore the results, which were checked above.
      for (const Chunk& c : chunks) decode(codec, c.coded, out);
      ++passes;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.5);
    best = std::min(best, seconds / passes);
  }
  std::printf("%-6s %8.1f MB/s  (%llu bytes in %zu chunks, crc32 %08lx)\n", argv[1], total / best / 1e6,
              static_cast<unsigned long long>(total), chunks.size(), crc);
  return 0;
}
