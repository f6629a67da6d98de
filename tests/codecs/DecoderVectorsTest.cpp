// Every decoder against its table of streams: the bytes it writes, how it
// stops, and that it never touches the output buffer past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/AdcDecoder.h"
#include "codecs/Bzip2Decoder.h"
#include "codecs/LzfseDecoder.h"
#include "codecs/LzvnDecoder.h"
#include "codecs/ZlibDecoder.h"

namespace quorvel {
namespace {

struct Vector {
  const char* codec;
  const char* name;
  const char* stream;
  const char* plain;
  DecodeStatus status;
  std::size_t outSize;
  long long written;  // -1: the library decides how far it gets
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.codec << ": " << v.name; }

const Vector kVectors[] = {
#include "codecs/CodecVectors.inc"
};

std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

DecodeResult decode(std::string_view codec, Bytes in, std::span<std::uint8_t> out) {
  if (codec == "Adc") return decodeAdc(in, out);
  if (codec == "Lzvn") return decodeLzvn(in, out);
  if (codec == "Lzfse") return decodeLzfse(in, out);
  if (codec == "Zlib") return decodeZlib(in, out);
  if (codec == "Bzip2") return decodeBzip2(in, out);
  ADD_FAILURE() << "no decoder " << codec;
  return {DecodeStatus::Corrupt, 0};
}

const char* statusName(DecodeStatus s) {
  switch (s) {
    case DecodeStatus::Ok: return "Ok";
    case DecodeStatus::Truncated: return "Truncated";
    case DecodeStatus::Corrupt: return "Corrupt";
    case DecodeStatus::OutputFull: return "OutputFull";
  }
  return "?";
}

class DecoderVectors : public testing::TestWithParam<Vector> {};

TEST_P(DecoderVectors, WritesTheExpectedBytesAndStopsAsExpected) {
  const Vector& v = GetParam();
  // The input in a buffer of its own size, so a read past it is a read past
  // the allocation (caught by the sanitizer build).
  const std::vector<std::uint8_t> in = fromHex(v.stream);
  const std::vector<std::uint8_t> plain = fromHex(v.plain);
  constexpr std::size_t kGuard = 64;
  std::vector<std::uint8_t> buffer(v.outSize + kGuard, 0xA5);
  const DecodeResult r = decode(v.codec, in, std::span(buffer).first(v.outSize));
  EXPECT_EQ(statusName(r.status), std::string(statusName(v.status)));
  ASSERT_LE(r.written, v.outSize);
  if (v.written >= 0) {
    EXPECT_EQ(r.written, static_cast<std::size_t>(v.written));
  }
  if (v.written >= 0 || !plain.empty()) {
    ASSERT_LE(r.written, plain.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.written), plain.begin()))
        << "decoded bytes differ";
  }
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(v.outSize), buffer.end(),
                          [](std::uint8_t b) { return b == 0xA5; }))
      << "wrote past the output buffer";
}

std::string caseName(const testing::TestParamInfo<Vector>& info) {
  std::string name = std::string(info.param.codec) + "_";
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderVectors, testing::ValuesIn(kVectors), caseName);

// A block as the system's own compressor writes it (the one libyal's tests
// keep): a 16 KiB volume header, "disk image" and zeros, in 226 bytes.
TEST(LzfseSystemBlock, DecodesToItsSixteenKibibytes) {
  const std::vector<std::uint8_t> in = fromHex(
      "627678320040000044003002000a0040e48bd9a2c9180000a30000003a24c00e0f014c8009003027138009001380b7e09d79"
      "01000000000000000000000000000000e0e502b8030080bb370000b803e0ee0e00b80300eee0ee0e000000ee00b8bb030000"
      "b80300e00eeebe02ee7803eeeeb803e00e00e00e000000000000000000008037803b0000ee00b80300ee00000000b8bbbb03"
      "b80300e00ee00eeeee0000000000ef1c68bdc5d0c43c8cb7be869beb7665d2383e265c3196e757c531d383b0459fa7030000"
      "00000000000080cafd9fffffbfffffbfff838189260162767824");
  const std::vector<std::uint8_t> head = fromHex(
      "ef57347c0000aa11aa1100306543ecac65f04addc4e71949bc05d66ab63310d82800000000000000d71f000000000000"
      "00000000000000006400690073006b00200069006d0061006700650000000000");
  std::vector<std::uint8_t> out(20000, 0xA5);
  const DecodeResult r = decodeLzfse(in, out);
  EXPECT_EQ(r.status, DecodeStatus::Ok);
  ASSERT_EQ(r.written, 16384u);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(head.size()), out.begin() + 16384,
                          [](std::uint8_t b) { return b == 0; }));
  // Every cut of it is reported, never decoded past.
  for (std::size_t cut = 0; cut < in.size(); ++cut) {
    const std::vector<std::uint8_t> part(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(decodeLzfse(part, out).status, DecodeStatus::Ok) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quorvel
