#include "platform/picture_file.h"

#include "platform/posix/jpeg_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr std::size_t kChunkBytes = 1 << 16;  // IDAT chunks of about this size
constexpr std::size_t kBlockBytes = 1 << 18;  // filtered bytes per deflate block

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class PngWriter {
 public:
  explicit PngWriter(std::FILE* file) : file_(file) {}

  bool Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    Put32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    Put32(tail, static_cast<std::uint32_t>(crc));
    return Write(head, 8) && (size == 0 || Write(data, size)) && Write(tail, 4);
  }

  static void Put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
  }

 private:
  bool Write(const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, file_) == size;
  }
  std::FILE* file_;
};

// A zlib stream whose deflate blocks hold literals only, each block with a Huffman code made
// for its own bytes: what zlib's Huffman-only strategy makes (on Paeth-filtered photographs,
// repeated strings are too rare to pay for looking for them), at several times its speed.
class LiteralDeflater {
 public:
  static constexpr int kSymbols = 257;  // the 256 byte values and the end of a block
  static constexpr int kMaxLength = 15;

  LiteralDeflater() { Put(0x78, 8), Put(0x01, 8); }  // zlib header: deflate, 32 KiB window

  // Codes `size` bytes as one block (the last one when `last`). Whole bytes of the stream go
  // to `out`; a few bits may wait for the next block.
  void Block(const std::uint8_t* data, std::size_t size, bool last,
             std::vector<std::uint8_t>& out) {
    adler_ = adler32_z(adler_, data, size);
    std::uint32_t counts[kSymbols] = {};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    counts[256] = 1;
    // A code needs two symbols at least.
    if (size == 0) counts[0] = 1;  // a code needs two symbols at least
    std::uint8_t lengths[kSymbols];
    Lengths(counts, lengths);
    std::uint32_t codes[kSymbols];
    Codes(lengths, kSymbols, codes);

    // Room for the worst case (15 bits a byte, the header and the end); trimmed at the end.
    const std::size_t start = out.size();
    out.resize(start + size * 2 + 1024);
    at_ = out.data() + start;
    Put(last ? 1 : 0, 1);
    Put(2, 2);   // dynamic Huffman codes
    Put(0, 5);   // 257 literal/length codes
    Put(0, 5);   // 1 distance code
    Put(15, 4);  // 19 code length codes
    // The code length code: 0 to 15 at four bits each (16, 17 and 18 unused), in the order
    // the format lists them.
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (const int symbol : kOrder) Put(symbol >= 16 ? 0 : 4, 3);
    for (int i = 0; i < kSymbols; ++i) Put(Reverse(lengths[i], 4), 4);
    Put(Reverse(1, 4), 4);  // the one distance code, one bit long, never used
    for (std::size_t i = 0; i < size; ++i) Put(codes[data[i]], lengths[data[i]]);
    Put(codes[256], lengths[256]);
    if (last) {
      if (bits_ > 0) Put(0, (8 - bits_ % 8) % 8);
      Flush();
      const std::uint32_t adler = static_cast<std::uint32_t>(adler_);
      for (int shift = 24; shift >= 0; shift -= 8)
        *at_++ = static_cast<std::uint8_t>(adler >> shift);
    }
    out.resize(static_cast<std::size_t>(at_ - out.data()));
  }

 private:
  static std::uint32_t Reverse(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
  }

  // Huffman code lengths for `counts`, none longer than kMaxLength: while the tree is too
  // deep, the counts are halved (keeping every used symbol) and it is built again.
  static void Lengths(const std::uint32_t* counts, std::uint8_t* lengths) {
    std::uint32_t weights[kSymbols];
    std::copy(counts, counts + kSymbols, weights);
    for (;;) {
      struct Node {
        std::uint64_t weight;
        int parent;
      };
      std::vector<Node> nodes;
      std::vector<int> leaves;
      for (int i = 0; i < kSymbols; ++i) {
        if (weights[i] == 0) continue;
        leaves.push_back(static_cast<int>(nodes.size()));
        nodes.push_back({weights[i], -1});
      }
      std::vector<int> order(leaves);
      std::sort(order.begin(), order.end(),
                [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
      // Two queues: the sorted leaves, and the inner nodes as they are made (in order).
      std::size_t nextLeaf = 0, nextInner = nodes.size();
      const auto take = [&]() {
        if (nextLeaf < order.size() &&
            (nextInner >= nodes.size() || nodes[order[nextLeaf]].weight <= nodes[nextInner].weight))
          return order[nextLeaf++];
        return static_cast<int>(nextInner++);
      };
      for (std::size_t merges = leaves.size() - 1; merges > 0; --merges) {
        const int a = take(), b = take();
        nodes.push_back({nodes[a].weight + nodes[b].weight, -1});
        nodes[a].parent = nodes[b].parent = static_cast<int>(nodes.size()) - 1;
      }
      int deepest = 0;
      std::fill(lengths, lengths + kSymbols, 0);
      for (int i = 0, leaf = 0; i < kSymbols; ++i) {
        if (weights[i] == 0) continue;
        int depth = 0;
        for (int n = leaves[leaf++]; nodes[n].parent >= 0; n = nodes[n].parent) ++depth;
        lengths[i] = static_cast<std::uint8_t>(depth);
        deepest = std::max(deepest, depth);
      }
      if (deepest <= kMaxLength) return;
      for (std::uint32_t& w : weights)
        if (w != 0) w = (w + 1) / 2;
    }
  }

  // The canonical codes of `lengths`, bit-reversed for deflate's order of bits.
  static void Codes(const std::uint8_t* lengths, int count, std::uint32_t* codes) {
    int perLength[kMaxLength + 1] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    perLength[0] = 0;
    std::uint32_t next[kMaxLength + 1] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= kMaxLength; ++length) {
      code = (code + perLength[length - 1]) << 1;
      next[length] = code;
    }
    for (int i = 0; i < count; ++i)
      codes[i] = lengths[i] == 0 ? 0 : Reverse(next[lengths[i]]++, lengths[i]);
  }

  void Put(std::uint32_t value, int length) {
    buffer_ |= static_cast<std::uint64_t>(value) << bits_;
    bits_ += length;
    if (bits_ >= 32) Flush32();
  }
  // The header's 16 bits wait in the buffer until the first block gives room.
  void Flush32() {
    for (int i = 0; i < 4; ++i) at_[i] = static_cast<std::uint8_t>(buffer_ >> (8 * i));
    at_ += 4;
    buffer_ >>= 32;
    bits_ -= 32;
  }
  // Whole bytes only; called at the end, when the bits make whole bytes.
  void Flush() {
    while (bits_ >= 8) {
      *at_++ = static_cast<std::uint8_t>(buffer_);
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }

  std::uint8_t* at_ = nullptr;  // where the next whole bytes go
  std::uint64_t buffer_ = 0;
  int bits_ = 0;
  uLong adler_ = adler32(0L, nullptr, 0);
};

// PNG's Paeth predictor: of the pixels to the left, above and above left, the one closest to
// left + above - above left.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft), toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  return static_cast<std::uint8_t>(toLeft <= toUp && toLeft <= toUpLeft ? left
                                   : toUp <= toUpLeft                   ? up
                                                                        : upLeft);
}

// Every row filtered with Paeth (the first, with nothing above, with "sub"): it costs a few
// milliseconds a megapixel and leaves the smallest residues on photographs.
bool WritePng(std::FILE* file, const picture::Image& image, std::string& error) {
  PngWriter png(file);
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13];
  PngWriter::Put32(header, static_cast<std::uint32_t>(image.width));
  PngWriter::Put32(header + 4, static_cast<std::uint32_t>(image.height));
  const std::uint8_t rest[] = {8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no interlace
  std::memcpy(header + 8, rest, sizeof rest);
  if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
      !png.Chunk("IHDR", header, sizeof header)) {
    error = std::strerror(errno);
    return false;
  }

  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  LiteralDeflater deflater;
  std::vector<std::uint8_t> pending;  // filtered rows waiting for their block
  pending.reserve(kBlockBytes + stride + 1);
  std::vector<std::uint8_t> packed;  // coded bytes waiting for their chunk
  const auto code = [&](bool last) {
    deflater.Block(pending.data(), pending.size(), last, packed);
    pending.clear();
    if (packed.size() < kChunkBytes && !last) return true;
    const bool written = packed.empty() || png.Chunk("IDAT", packed.data(), packed.size());
    packed.clear();
    if (!written) error = std::strerror(errno);
    return written;
  };
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.rgb[static_cast<std::size_t>(y) * stride];
    const std::size_t at = pending.size();
    pending.resize(at + stride + 1);
    std::uint8_t* filtered = &pending[at];
    if (y == 0) {
      filtered[0] = 1;
      for (std::size_t i = 0; i < stride; ++i)
        filtered[i + 1] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
    } else {
      const std::uint8_t* above = row - stride;
      filtered[0] = 4;
      for (std::size_t i = 0; i < 3 && i < stride; ++i)
        filtered[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
      for (std::size_t i = 3; i < stride; ++i)
        filtered[i + 1] =
            static_cast<std::uint8_t>(row[i] - Paeth(row[i - 3], above[i], above[i - 3]));
    }
    if (pending.size() >= kBlockBytes && !code(false)) return false;
  }
  if (!code(true)) return false;
  if (!png.Chunk("IEND", nullptr, 0)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteJpeg(std::FILE* file, const picture::Image& image, std::string& error) {
  std::vector<std::uint8_t> jpeg;
  if (!posix::EncodeRgbJpeg(image.rgb.data(), image.width, image.height, jpeg, error)) return false;
  if (std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool WritePictureFile(const std::string& path, const picture::Image& image, PictureFormat format,
                      std::string& error) {
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    error = "no pixels to write";
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  if (!(format == PictureFormat::kPng ? WritePng(file.get(), image, error)
                                      : WriteJpeg(file.get(), image, error))) {
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vantrel::platform
