/*
 * Decodes an LZFSE stream block by block into one output span, choosing each block's handler by
 * its magic. StreamDecoder keeps the input position, the output position and the last match
 * distance across blocks, so matches and repeated distances may reach into earlier blocks' output.
 * An entropy block reads its header, either bvx1 fixed fields or bvx2 packed bit fields, and
 * builds four finite-state tables from the frequencies. It then decodes every literal into a
 * buffer from one backward bit stream and replays (literal run, match length, distance) triples
 * from a second stream. LZVN blocks go to decodeLzvnAfter with all earlier output as history.
 */
#include "codecs/LzfseDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "codecs/LzvnDecoder.h"
#include "codecs/MatchCopy.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kEndMagic = 0x24787662;         // "bvx$"
constexpr std::uint32_t kStoredMagic = 0x2d787662;      // "bvx-"
constexpr std::uint32_t kTablesMagic = 0x31787662;      // "bvx1"
constexpr std::uint32_t kPackedMagic = 0x32787662;      // "bvx2"
constexpr std::uint32_t kLzvnMagic = 0x6e787662;        // "bvxn"

constexpr int kLSymbols = 20;
constexpr int kMSymbols = 20;
constexpr int kDSymbols = 64;
constexpr int kLiteralSymbols = 256;
// Frequencies are stored in this order, 360 in all: L symbols, M symbols, D symbols, then literal
// bytes.
constexpr int kSymbols = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;
// State counts per table, each a power of two; spreadStates derives bit widths from leading-zero
// counts against them, and a table's frequencies may sum to at most its count.
constexpr int kLStates = 64;
constexpr int kMStates = 64;
constexpr int kDStates = 256;
constexpr int kLiteralStates = 1024;
// An encoder puts at most this many literals in one block; the decoder's
// literal buffer is fixed at it.
constexpr std::uint32_t kMaxLiterals = 40000;

// The unpacked header of a bvx1 block as its writer laid it out in memory:
// 770 bytes of fields padded to 772.
constexpr std::size_t kTablesHeaderSize = 772;
// The fixed part of a bvx2 header: the magic, the raw size and three packed 64-bit words; the
// frequency code follows it.
constexpr std::size_t kPackedFixedSize = 32;

// Extra bits after each L, M and D symbol; a symbol's base value is the
// sum of the ranges of the symbols before it.
constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
// D symbol i has i / 4 extra bits: none for symbols 0 to 3, up to 15 for symbol 63.
constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = [] {
  std::array<std::uint8_t, kDSymbols> bits{};
  for (int i = 0; i < kDSymbols; ++i) bits[i] = static_cast<std::uint8_t>(i / 4);
  return bits;
}();

// One literal-table state: how many bits to read next, the byte it emits, and the delta that those
// bits are added to for the next state.
struct LiteralEntry {
  std::uint8_t bits = 0;
  std::uint8_t symbol = 0;
  std::int16_t delta = 0;
};

// One L, M or D state: a single take of totalBits gives the next-state bits in its high part and
// valueBits extra bits in its low part, and base plus the extra bits is the decoded value.
struct ValueEntry {
  std::uint8_t totalBits = 0;  // state bits plus extra value bits
  std::uint8_t valueBits = 0;
  std::int16_t delta = 0;
  std::uint32_t base = 0;
};

// Both header forms parse into this; headerSize is where the literal payload starts, and the LMD
// payload follows the literal payload.
struct BlockHeader {
  std::uint32_t rawBytes = 0;
  std::uint32_t literalCount = 0;
  std::uint32_t matchCount = 0;
  std::uint32_t literalPayload = 0;
  std::uint32_t lmdPayload = 0;
  int literalBits = 0;  // 0 to -7: unused bits at the top of the stream's last byte
  int lmdBits = 0;
  // Starting states of the four interleaved literal decoders, one for each literal position modulo
  // 4.
  std::array<std::uint16_t, 4> literalState{};
  std::uint16_t lState = 0;
  std::uint16_t mState = 0;
  std::uint16_t dState = 0;
  std::array<std::uint16_t, kSymbols> freq{};
  std::size_t headerSize = 0;
};

// Eight bytes as a little-endian number in one load.
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  // memcpy loads in native order; swapping on big-endian hosts keeps byte 0 as the low byte.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Bits read from the end of a payload towards its start, each byte's high
// bit first: how the encoder's forward writes read back. Callers refill
// once for a group of reads of at most 56 bits together.
class BackwardBits {
 public:
  // Reading starts after the last byte; left_ counts the bytes not yet moved into acc_.
  explicit BackwardBits(Bytes bytes) : bytes_(bytes), left_(bytes.size()) {}

  // Up to 63 bits held, so that every shift stays below the width.
  void refill() {
    // With 56 or more bits held, a group read of up to 56 bits is already covered, and loading
    // more whole bytes could overflow the 63-bit limit.
    if (held_ >= 56) return;
    if (left_ >= 8) {
      // With held_ = 10, (63 - 10) / 8 = 6 bytes load and held_ becomes 58; acc_ shifts by 48 and
      // next >> 16 keeps its top six bytes, the six just below left_, with the byte at left_ - 1
      // highest.
      const unsigned count = (63 - held_) / 8;  // whole bytes that fit
      const std::uint64_t next = load64(bytes_.data() + left_ - 8);
      acc_ = (acc_ << (8 * count)) | (next >> (64 - 8 * count));
      left_ -= count;
      held_ += 8 * count;
      return;
    }
    // With fewer than 8 bytes left the bulk load would read before the payload's start, so the
    // bytes move one at a time.
    while (held_ < 56 && left_ > 0) {
      acc_ = (acc_ << 8) | bytes_[--left_];
      held_ += 8;
    }
  }

  // False when the payload has fewer bits left than asked for.
  [[gnu::always_inline]] bool take(unsigned count, std::uint32_t& value) {
    // A count of 0 always succeeds and yields 0, which table entries that read no bits rely on.
    if (held_ < count) return false;
    held_ -= count;
    value = static_cast<std::uint32_t>((acc_ >> held_) & ((std::uint64_t{1} << count) - 1));
    return true;
  }

 private:
  Bytes bytes_;
  std::size_t left_;
  std::uint64_t acc_ = 0;
  unsigned held_ = 0;
};

// Spreads each symbol's frequency over the states: a symbol with frequency
// f owns f consecutive states, the first ones reading one bit more.
template <typename Fill>
bool spreadStates(int states, std::span<const std::uint16_t> freq, Fill fill) {
  // stateZeros is the leading-zero count of the state total; subtracting it from a frequency's
  // leading-zero count gives how many bits that frequency's states read.
  const int stateZeros = std::countl_zero(static_cast<std::uint32_t>(states));
  int index = 0;
  int sum = 0;
  for (std::size_t symbol = 0; symbol < freq.size(); ++symbol) {
    const int f = freq[symbol];
    if (f == 0) continue;
    sum += f;
    // Frequencies summing past the state count would index past the table, so they are rejected
    // before that symbol is filled.
    if (sum > states) return false;
    const int k = std::countl_zero(static_cast<std::uint32_t>(f)) - stateZeros;
    // With 64 states and f = 5: k = 29 - 25 = 4 and wide = (128 >> 4) - 5 = 3. Three states read 4
    // bits with deltas 16, 32 and 48, and two read 3 bits with deltas 0 and 8, so the next states
    // cover 0 to 63 exactly once.
    const int wide = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j) {
      if (j < wide)
        fill(index++, static_cast<int>(symbol), k, ((f + j) << k) - states);
      else
        fill(index++, static_cast<int>(symbol), k - 1, (j - wide) << (k - 1));
    }
  }
  return true;
}

bool buildLiteralTable(std::span<const std::uint16_t> freq, std::array<LiteralEntry, kLiteralStates>& table) {
  // States that no symbol owns stay zeroed: they read no bits, emit symbol 0 and move to state 0.
  table.fill({});
  return spreadStates(kLiteralStates, freq, [&](int i, int symbol, int bits, int delta) {
    table[i] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(symbol), static_cast<std::int16_t>(delta)};
  });
}

template <std::size_t States, std::size_t Symbols>
bool buildValueTable(std::span<const std::uint16_t> freq, const std::array<std::uint8_t, Symbols>& extraBits,
                     std::array<ValueEntry, States>& table) {
  std::array<std::uint32_t, Symbols> base{};
  // Worked for L: symbols 0 to 15 have no extra bits, so base[16] = 16, base[17] = 16 + 4 = 20,
  // base[18] = 20 + 8 = 28 and base[19] = 28 + 32 = 60, and symbol 19 covers the values 60 to 315.
  for (std::size_t i = 1; i < Symbols; ++i) base[i] = base[i - 1] + (std::uint32_t{1} << extraBits[i - 1]);
  table.fill({});
  return spreadStates(static_cast<int>(States), freq, [&](int i, int symbol, int bits, int delta) {
    // totalBits merges state and extra bits so that decodeValue needs only one take for both.
    table[i] = {static_cast<std::uint8_t>(bits + extraBits[symbol]), extraBits[symbol],
                static_cast<std::int16_t>(delta), base[symbol]};
  });
}

// Reads the current state's bit count, emits its byte and moves to delta plus the bits read.
[[gnu::always_inline]] inline bool decodeLiteral(const std::array<LiteralEntry, kLiteralStates>& table,
                                                 std::uint16_t& state, BackwardBits& bits, std::uint8_t& symbol) {
  const LiteralEntry& e = table[state];
  std::uint32_t v = 0;
  if (!bits.take(e.bits, v)) return false;
  symbol = e.symbol;
  state = static_cast<std::uint16_t>(e.delta + static_cast<int>(v));
  return true;
}

template <std::size_t States>
[[gnu::always_inline]] inline bool decodeValue(const std::array<ValueEntry, States>& table, std::uint16_t& state,
                                               BackwardBits& bits, std::uint32_t& value) {
  const ValueEntry& e = table[state];
  std::uint32_t v = 0;
  if (!bits.take(e.totalBits, v)) return false;
  // With totalBits 7, valueBits 3 and v = 0b1011010, the next state is delta + 11 (0b1011) and the
  // value is base + 2 (0b010).
  state = static_cast<std::uint16_t>(e.delta + static_cast<int>(v >> e.valueBits));
  value = e.base + (v & ((std::uint32_t{1} << e.valueBits) - 1));
  return true;
}

enum class HeaderRead { Ok, Truncated, Corrupt };

// Reads fields at fixed little-endian offsets: the raw size at 4, the payload total at 8, the
// counts and payload sizes, then the initial states and the 360 frequencies from offset 50.
HeaderRead readTablesHeader(Bytes block, BlockHeader& h) {
  if (block.size() < kTablesHeaderSize) return HeaderRead::Truncated;
  h.rawBytes = le32(block, 4);
  h.literalCount = le32(block, 12);
  h.matchCount = le32(block, 16);
  h.literalPayload = le32(block, 20);
  h.lmdPayload = le32(block, 24);
  h.literalBits = static_cast<std::int32_t>(le32(block, 28));
  for (int i = 0; i < 4; ++i) h.literalState[i] = le16(block, 32 + 2 * i);
  h.lmdBits = static_cast<std::int32_t>(le32(block, 40));
  h.lState = le16(block, 44);
  h.mState = le16(block, 46);
  h.dState = le16(block, 48);
  for (int i = 0; i < kSymbols; ++i) h.freq[i] = le16(block, 50 + 2 * i);
  h.headerSize = kTablesHeaderSize;
  // The payload total must equal the two payload sizes summed in 64 bits, so sizes whose 32-bit
  // sum would wrap cannot pass.
  if (le32(block, 8) != std::uint64_t{h.literalPayload} + h.lmdPayload) return HeaderRead::Corrupt;
  return HeaderRead::Ok;
}

// The frequencies of a bvx2 header: a prefix code read from the low bits up,
// 2 to 14 bits a value.
bool readPackedFrequencies(Bytes tables, std::array<std::uint16_t, kSymbols>& freq) {
  std::uint32_t acc = 0;
  unsigned held = 0;
  std::size_t p = 0;
  for (int i = 0; i < kSymbols; ++i) {
    // Tops up to at least 25 buffered bits while input lasts, which is more than the longest
    // 14-bit code; near the end of the data fewer may be held, which the length check catches.
    while (held <= 24 && p < tables.size()) {
      acc |= std::uint32_t{tables[p++]} << held;
      held += 8;
    }
    unsigned length = 0;
    std::uint32_t value = 0;
    // Codes map to value ranges: 2 bits give 0 to 1, 3 bits 2 to 3, 5 bits 4 to 7, 8 bits 8 to 23
    // and 14 bits 24 to 1047. For example, low bits 0111 with 0101 above them give length 8 and
    // value 8 + 5 = 13.
    if ((acc & 1) == 0) {
      length = 2;
      value = (acc >> 1) & 1;
    } else if ((acc & 2) == 0) {
      length = 3;
      value = 2 + ((acc >> 2) & 1);
    } else if ((acc & 4) == 0) {
      length = 5;
      value = 4 + ((acc >> 3) & 3);
    } else if ((acc & 8) == 0) {
      length = 8;
      value = 8 + ((acc >> 4) & 15);
    } else {
      length = 14;
      value = 24 + ((acc >> 4) & 1023);
    }
    // A code longer than the bits left means the frequency data ended early.
    if (length > held) return false;
    freq[i] = static_cast<std::uint16_t>(value);
    acc >>= length;
    held -= length;
  }
  return true;
}

// Three little-endian words pack 20-bit counts and payload sizes, 10-bit states, and unused-bit
// counts stored as 0 to 7 that become -7 to 0.
HeaderRead readPackedHeader(Bytes block, BlockHeader& h) {
  if (block.size() < kPackedFixedSize) return HeaderRead::Truncated;
  h.rawBytes = le32(block, 4);
  const std::uint64_t f0 = le64(block, 8);
  const std::uint64_t f1 = le64(block, 16);
  const std::uint64_t f2 = le64(block, 24);
  h.literalCount = static_cast<std::uint32_t>(f0 & 0xFFFFF);
  h.literalPayload = static_cast<std::uint32_t>((f0 >> 20) & 0xFFFFF);
  h.matchCount = static_cast<std::uint32_t>((f0 >> 40) & 0xFFFFF);
  h.literalBits = static_cast<int>((f0 >> 60) & 7) - 7;
  for (int i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>((f1 >> (10 * i)) & 0x3FF);
  h.lmdPayload = static_cast<std::uint32_t>((f1 >> 40) & 0xFFFFF);
  h.lmdBits = static_cast<int>((f1 >> 60) & 7) - 7;
  // Here headerSize covers the fixed part plus the frequency code, and the literal payload begins
  // right after it.
  h.headerSize = static_cast<std::uint32_t>(f2 & 0xFFFFFFFF);
  h.lState = static_cast<std::uint16_t>((f2 >> 32) & 0x3FF);
  h.mState = static_cast<std::uint16_t>((f2 >> 42) & 0x3FF);
  h.dState = static_cast<std::uint16_t>((f2 >> 52) & 0x3FF);
  // 360 frequencies of at most 14 bits each fit in 630 bytes.
  if (h.headerSize < kPackedFixedSize || h.headerSize > kPackedFixedSize + 630) return HeaderRead::Corrupt;
  if (block.size() < h.headerSize) return HeaderRead::Truncated;
  if (!readPackedFrequencies(block.subspan(kPackedFixedSize, h.headerSize - kPackedFixedSize), h.freq))
    return HeaderRead::Corrupt;
  return HeaderRead::Ok;
}

// Bounds every value that is later used as an index or shift: the states index their tables,
// literalCount bounds the literal buffer, and the negated bit counts become takes of 0 to 7 bits.
bool headerIsSound(const BlockHeader& h) {
  return h.literalCount <= kMaxLiterals && h.literalBits >= -7 && h.literalBits <= 0 && h.lmdBits >= -7 &&
         h.lmdBits <= 0 && h.lState < kLStates && h.mState < kMStates && h.dState < kDStates &&
         std::all_of(h.literalState.begin(), h.literalState.end(), [](std::uint16_t s) { return s < kLiteralStates; });
}

// The fixed working set of one entropy-coded block.
struct EntropyBlock {
  std::array<LiteralEntry, kLiteralStates> literalTable;
  std::array<ValueEntry, kLStates> lTable;
  std::array<ValueEntry, kMStates> mTable;
  std::array<ValueEntry, kDStates> dTable;
  std::array<std::uint8_t, kMaxLiterals + 4> literals;
};

// ip_ advances only when a whole block succeeds, so a failing block leaves it at that block's
// start, while op_ keeps whatever the block wrote before it failed.
class StreamDecoder {
 public:
  StreamDecoder(Bytes in, std::span<std::uint8_t> out) : in_(in), out_(out) {}

  // Loops until the end magic; the first block status other than Ok ends decoding, together with
  // the bytes written so far.
  DecodeResult run() {
    while (true) {
      const Bytes rest = in_.subspan(ip_);
      // A stream that runs out before its bvx$ block ends here as Truncated.
      if (rest.size() < 4) return result(DecodeStatus::Truncated);
      DecodeStatus status = DecodeStatus::Ok;
      switch (le32(rest, 0)) {
        case kEndMagic:
          return result(DecodeStatus::Ok);
        case kStoredMagic:
          status = storedBlock(rest);
          break;
        case kLzvnMagic:
          status = lzvnBlock(rest);
          break;
        case kTablesMagic:
        case kPackedMagic:
          status = entropyBlock(rest);
          break;
        default:
          return result(DecodeStatus::Corrupt);
      }
      if (status != DecodeStatus::Ok) return result(status);
    }
  }

 private:
  DecodeResult result(DecodeStatus status) const { return {status, op_}; }

  DecodeStatus storedBlock(Bytes block) {
    if (block.size() < 8) return DecodeStatus::Truncated;
    const std::size_t size = le32(block, 4);
    const std::size_t available = block.size() - 8;
    const std::size_t room = out_.size() - op_;
    // Copies as much as both input and output allow: size 100 with 60 input bytes and 1000 bytes
    // of room copies 60 and reports Truncated, while 80 input bytes and 60 of room copies 60 and
    // reports OutputFull.
    const std::size_t copy = std::min({size, available, room});
    std::memcpy(out_.data() + op_, block.data() + 8, copy);
    op_ += copy;
    if (copy == size) {
      ip_ += 8 + size;
      return DecodeStatus::Ok;
    }
    return copy == room ? DecodeStatus::OutputFull : DecodeStatus::Truncated;
  }

  DecodeStatus lzvnBlock(Bytes block) {
    if (block.size() < 12) return DecodeStatus::Truncated;
    const std::size_t raw = le32(block, 4);
    const std::size_t payload = le32(block, 8);
    // A payload that runs past the input is still decoded as far as it goes, so the bytes it
    // yields are kept.
    const bool cut = block.size() - 12 < payload;
    const Bytes code = block.subspan(12, cut ? block.size() - 12 : payload);
    const std::size_t blockEnd = op_ + raw;
    const bool outputBounds = blockEnd > out_.size();
    // Cutting the output at this block's end stops the LZVN code from writing past its stated raw
    // size, and start = op_ keeps all earlier output as match history.
    const DecodeResult r = decodeLzvnAfter(code, out_.first(std::min(blockEnd, out_.size())), op_);
    op_ += r.written;
    switch (r.status) {
      case DecodeStatus::Ok:
        if (op_ != blockEnd) return DecodeStatus::Corrupt;  // the block's size lies
        if (cut) return DecodeStatus::Truncated;            // its payload runs past the input
        ip_ += 12 + payload;
        return DecodeStatus::Ok;
      case DecodeStatus::OutputFull:
        // Filling the block's own bound, rather than the real output, means the LZVN stream ran
        // longer than its header said.
        return outputBounds ? DecodeStatus::OutputFull : DecodeStatus::Corrupt;
      case DecodeStatus::Truncated:
        // Running out of code is truncation only if the payload really was cut; otherwise the
        // stream lacks its end opcode inside its stated size.
        return cut ? DecodeStatus::Truncated : DecodeStatus::Corrupt;
      case DecodeStatus::Corrupt:
        break;
    }
    return DecodeStatus::Corrupt;
  }

  DecodeStatus entropyBlock(Bytes block) {
    BlockHeader h;
    const HeaderRead read = le32(block, 0) == kTablesMagic ? readTablesHeader(block, h) : readPackedHeader(block, h);
    if (read == HeaderRead::Truncated) return DecodeStatus::Truncated;
    if (read == HeaderRead::Corrupt || !headerIsSound(h)) return DecodeStatus::Corrupt;
    // Both header forms place the literal payload right after the header and the LMD payload right
    // after that.
    const std::size_t total = h.headerSize + std::size_t{h.literalPayload} + h.lmdPayload;
    if (block.size() < total) return DecodeStatus::Truncated;

    const std::span<const std::uint16_t> freq(h.freq);
    // Each table gets its own slice of the frequencies, in L, M, D, literal order.
    if (!buildValueTable(freq.subspan(0, kLSymbols), kLExtraBits, work_.lTable) ||
        !buildValueTable(freq.subspan(kLSymbols, kMSymbols), kMExtraBits, work_.mTable) ||
        !buildValueTable(freq.subspan(kLSymbols + kMSymbols, kDSymbols), kDExtraBits, work_.dTable) ||
        !buildLiteralTable(freq.subspan(kLSymbols + kMSymbols + kDSymbols), work_.literalTable))
      return DecodeStatus::Corrupt;

    // Literals: four interleaved states, each taking every fourth literal.
    BackwardBits literalBits(block.subspan(h.headerSize, h.literalPayload));
    std::uint32_t unused = 0;
    literalBits.refill();
    // Skips the unused top bits of the payload's last byte, so that the first real code begins at
    // the next bit.
    if (!literalBits.take(static_cast<unsigned>(-h.literalBits), unused)) return DecodeStatus::Corrupt;
    std::array<std::uint16_t, 4> state = h.literalState;
    // Rounded up to a multiple of 4: 10 literals decode 12 slots, and the two extra are never
    // copied, since runs are bounded by literalCount.
    const std::uint32_t literalSlots = (h.literalCount + 3) & ~std::uint32_t{3};
    for (std::uint32_t i = 0; i < literalSlots; i += 4) {
      literalBits.refill();  // four literals take at most 40 bits
      for (int s = 0; s < 4; ++s)
        if (!decodeLiteral(work_.literalTable, state[s], literalBits, work_.literals[i + s]))
          return DecodeStatus::Corrupt;
    }

    // Then (literal run, match length, distance) triples.
    BackwardBits lmdBits(block.subspan(h.headerSize + h.literalPayload, h.lmdPayload));
    lmdBits.refill();
    if (!lmdBits.take(static_cast<unsigned>(-h.lmdBits), unused)) return DecodeStatus::Corrupt;
    std::uint16_t lState = h.lState, mState = h.mState, dState = h.dState;
    // The triples must produce exactly rawBytes of output, which is checked after the loop.
    const std::size_t blockEnd = op_ + h.rawBytes;
    std::size_t literal = 0;
    for (std::uint32_t n = 0; n < h.matchCount; ++n) {
      std::uint32_t l = 0, m = 0, d = 0;
      lmdBits.refill();  // a triple takes at most 14 + 17 + 23 = 54 bits
      if (!decodeValue(work_.lTable, lState, lmdBits, l) || !decodeValue(work_.mTable, mState, lmdBits, m) ||
          !decodeValue(work_.dTable, dState, lmdBits, d))
        return DecodeStatus::Corrupt;
      // A run longer than the literals still unused is corrupt; literalCount - literal cannot
      // underflow because literal grows only by runs accepted here.
      if (l > h.literalCount - literal) return DecodeStatus::Corrupt;
      // Keeps op_ at or below blockEnd across triples, so the subtraction cannot underflow and no
      // triple spills into the next block's share.
      if (l + std::size_t{m} > blockEnd - op_) return DecodeStatus::Corrupt;
      const DecodeStatus lit = write(work_.literals.data() + literal, l);
      if (lit != DecodeStatus::Ok) return lit;
      literal += l;
      // A d of 0 repeats the last distance, which distance_ carries across triples and across
      // blocks.
      if (d != 0) distance_ = d;
      if (m == 0) continue;
      // A match must start inside bytes already written, earlier blocks included.
      if (distance_ == 0 || distance_ > op_) return DecodeStatus::Corrupt;
      const DecodeStatus match = writeMatch(m);
      if (match != DecodeStatus::Ok) return match;
    }
    if (op_ != blockEnd) return DecodeStatus::Corrupt;
    ip_ += total;
    return DecodeStatus::Ok;
  }

  // Copies what fits; when the run was cut short it reports OutputFull, with op_ already advanced
  // by the part written.
  DecodeStatus write(const std::uint8_t* from, std::size_t count) {
    const std::size_t room = out_.size() - op_;
    const std::size_t copy = std::min(count, room);
    std::memcpy(out_.data() + op_, from, copy);
    op_ += copy;
    return copy == count ? DecodeStatus::Ok : DecodeStatus::OutputFull;
  }

  DecodeStatus writeMatch(std::size_t count) {
    const std::size_t room = out_.size() - op_;
    const std::size_t copy = std::min(count, room);
    // copyMatch handles distances shorter than the count by repeating the last distance bytes.
    copyMatch(out_.data() + op_, distance_, copy);
    op_ += copy;
    return copy == count ? DecodeStatus::Ok : DecodeStatus::OutputFull;
  }

  Bytes in_;
  std::span<std::uint8_t> out_;
  std::size_t ip_ = 0;
  std::size_t op_ = 0;
  std::size_t distance_ = 0;  // the last distance, for triples that repeat it
  // Over 40 KB of tables and literal buffer; it lives inside the decoder, which decodeLzfse
  // creates as a local.
  EntropyBlock work_;
};

}  // namespace

// written counts every byte produced, including those from blocks before a failure.
DecodeResult decodeLzfse(Bytes in, std::span<std::uint8_t> out) {
  StreamDecoder decoder(in, out);
  return decoder.run();
}

}  // namespace quorvel
