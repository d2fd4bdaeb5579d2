// The core of Kodak's coded luma/chroma thumbnails, shared by the decoder that writes a 16-bit
// PPM from a raw file stream and by the one that decodes into memory from a byte source.
//
// The coded thumbnail: for every row pair, blocks of at most 128 columns. A block holds one
// 4-bit length code per value, a start word when its code bytes would otherwise end halfway
// through a 4-byte unit, and then the value bits, fetched four bytes at a time. Every 2 x 2
// square is one group of six values: two luma differences per row, then Cb and Cr.
//
// The byte reader is any object with `int ReadByte()` that gives a byte (0 to 255) or -1 where
// there is none; a missing byte enters the arithmetic as -1, as a missing byte of a stream does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::kodak {

inline constexpr std::uint32_t kBlockColumns = 128;
inline constexpr int kMaxCodes = 384;
inline constexpr int kValuesPerGroup = 6;
inline constexpr int kSamplesPerPixel = 3;
inline constexpr int kBytesPerSample = 2;
inline constexpr std::size_t kPixelBytes = kSamplesPerPixel * kBytesPerSample;

// YCbCr to RGB, with the chroma scaled so that R - Y = 0.701 Cr and B - Y = 0.886 Cb.
inline constexpr double kRedFromCr = 0.701;
inline constexpr double kGreenFromCb = 0.17207;
inline constexpr double kGreenFromCr = 0.35707;
inline constexpr double kBlueFromCb = 0.886;

// The number of length codes of a block whose first column leaves `remaining` columns of the
// row: 3 x (r + 1) with its two lowest bits cleared, that is 3 x r rounded up to a multiple of
// 4, and at most 384.
constexpr int BlockCodes(std::uint32_t remaining) {
  return remaining >= kBlockColumns ? kMaxCodes
                                    : static_cast<int>((3 * (remaining + 1)) & ~std::uint32_t{3});
}

// The fewest bytes that one row pair of the even width `width` takes: every block's code bytes
// and start word, with no value bits at all.
constexpr std::uint64_t LeastRowPairBytes(std::uint32_t width) {
  std::uint64_t bytes = 0;
  for (std::uint64_t x = 0; x < width; x += kBlockColumns) {
    const int codes = BlockCodes(static_cast<std::uint32_t>(width - x));
    bytes += static_cast<std::uint64_t>(codes / 2) + (codes % 8 == 4 ? 2 : 0);
  }
  return bytes;
}

// The state of one block: its length codes and the bit accumulator.
template <typename ByteReader>
class BlockReader {
 public:
  explicit BlockReader(ByteReader& bytes) : bytes_(bytes) {}

  // Reads the codes (and the start word, where there is one) of a block whose first column
  // leaves `remaining` columns of the row; the predictors are the caller's.
  void Start(std::uint32_t remaining) {
    const int codes = BlockCodes(remaining);
    for (int i = 0; i < codes; i += 2) {
      const int byte = bytes_.ReadByte() & 0xFF;  // a missing byte (-1) gives two codes of 15
      codes_[i] = static_cast<std::uint8_t>(byte & 0x0F);
      codes_[i + 1] = static_cast<std::uint8_t>(byte >> 4);
    }
    next_ = 0;
    bits_ = 0;
    held_ = 0;
    if (codes % 8 == 4) {
      const std::int64_t b0 = bytes_.ReadByte();
      const std::int64_t b1 = bytes_.ReadByte();
      bits_ = b0 * 256 + b1;
      held_ = 16;
    }
  }

  // The next value: its length code L says how many bits it takes; a value whose top bit is
  // clear is negative (the EXTEND rule of baseline JPEG).
  std::int32_t Value() {
    const int length = codes_[next_++];
    if (held_ < length) Fetch();
    const auto v = static_cast<std::int32_t>(bits_ & ((std::int64_t{1} << length) - 1));
    bits_ >>= length;
    held_ -= length;
    if (length == 0) return 0;
    if ((v & (std::int32_t{1} << (length - 1))) != 0) return v;
    return v - (std::int32_t{1} << length) + 1;
  }

 private:
  // Two 16-bit words, most significant byte first, placed just above the bits held, the
  // first word lower. At most 14 bits are held here, so the sum stays below 2^46; missing
  // bytes enter as -1 times their weight.
  void Fetch() {
    const std::int64_t b0 = bytes_.ReadByte();
    const std::int64_t b1 = bytes_.ReadByte();
    const std::int64_t b2 = bytes_.ReadByte();
    const std::int64_t b3 = bytes_.ReadByte();
    const std::int64_t weight = std::int64_t{1} << held_;
    bits_ += (b1 + b0 * 256 + b3 * 65536 + b2 * 16777216) * weight;
    held_ += 32;
  }

  ByteReader& bytes_;
  std::uint8_t codes_[kMaxCodes] = {};
  int next_ = 0;
  std::int64_t bits_ = 0;
  int held_ = 0;
};

// Stores a sample most significant byte first. Values above 65535 keep their low 16 bits;
// a value of 0 or less is not stored, so the place keeps what it held.
inline void StoreSample(unsigned char* at, std::int32_t value) {
  if (value <= 0) return;
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

// Within a block at most 64 groups add differences of at most 32767 to the predictors, so
// every luma and chroma stays within a few million and each sum below fits an int32.
inline void StorePixel(unsigned char* at, std::int32_t luma, double red, double greenFromCb,
                       double greenFromCr, double blue) {
  const double y = luma;
  StoreSample(at, static_cast<std::int32_t>(y + red));
  StoreSample(at + kBytesPerSample, static_cast<std::int32_t>((y - greenFromCb) - greenFromCr));
  StoreSample(at + 2 * kBytesPerSample, static_cast<std::int32_t>(y + blue));
}

// Decodes the row pairs of a picture of the even sides `width` and `height` into `buffer`
// (12 x width bytes: the pair's first row, then its second, 16-bit samples most significant
// byte first, which the caller has given a defined content), and after each row pair calls
// `rowPair(buffer)`. The buffer is not cleared between row pairs.
template <typename ByteReader, typename RowPairSink>
void DecodeRowPairs(ByteReader& bytes, std::uint32_t width, std::uint32_t height,
                    unsigned char* buffer, RowPairSink&& rowPair) {
  const std::size_t rowBytes = std::size_t{width} * kPixelBytes;
  BlockReader<ByteReader> reader(bytes);
  for (std::uint32_t row = 0; row < height; row += 2) {
    std::int32_t y0 = 0, y1 = 0, cb = 0, cr = 0;
    unsigned char* top = buffer;
    unsigned char* bottom = top + rowBytes;
    for (std::uint32_t x = 0; x < width; x += 2) {
      if (x % kBlockColumns == 0) {
        reader.Start(width - x);
        y0 = y1 = cb = cr = 0;
      }
      std::int32_t d[kValuesPerGroup];
      for (std::int32_t& value : d) value = reader.Value();
      const std::int32_t topLeft = y0 + d[0];
      y0 = topLeft + d[1];
      const std::int32_t bottomLeft = y1 + d[2];
      y1 = bottomLeft + d[3];
      cb += d[4];
      cr += d[5];

      const double red = kRedFromCr * cr;
      const double greenFromCb = kGreenFromCb * cb;
      const double greenFromCr = kGreenFromCr * cr;
      const double blue = kBlueFromCb * cb;
      const std::size_t at = std::size_t{x} * kPixelBytes;
      StorePixel(top + at, topLeft, red, greenFromCb, greenFromCr, blue);
      StorePixel(top + at + kPixelBytes, y0, red, greenFromCb, greenFromCr, blue);
      StorePixel(bottom + at, bottomLeft, red, greenFromCb, greenFromCr, blue);
      StorePixel(bottom + at + kPixelBytes, y1, red, greenFromCb, greenFromCr, blue);
    }
    rowPair(static_cast<const unsigned char*>(buffer));
  }
}

}  // namespace vantrel::kodak
