#include "fitted/bare_pixels.h"

#include <algorithm>
#include <new>
#include <vector>

#include "transcode/kodak_yuv_core.h"

namespace vantrel::fitted {
namespace {

using previews::ByteSource;
using previews::Encoding;
using previews::Preview;

const char kCut[] = "The preview picture is cut off: the file is shorter than its directory says";
const char kUnreadable[] = "Couldn't read the preview picture";
const char kTooLarge[] = "The preview picture is too large to decode";
const char kNoMemory[] = "Out of memory for the preview picture";
const char kShort[] = "The preview picture is damaged: it holds fewer bytes than its size needs";
const char kNotBare[] = "The preview picture is not made of bare pixels";

bool Fail(picture::Image& out, std::string& error, const char* message) {
  out = picture::Image{};
  error = message;
  return false;
}

// Sides that are not 0 and a picture within the pixel bound.
bool SidesFit(std::uint64_t width, std::uint64_t height) {
  return width != 0 && height != 0 && width * height <= kMaxBarePixels;
}

// Makes room for a picture of `width` x `height`, whose sides fit.
bool Allocate(picture::Image& out, std::uint32_t width, std::uint32_t height, std::string& error) {
  try {
    out.rgb.assign(std::size_t{width} * height * 3, 0);
  } catch (const std::bad_alloc&) {
    return Fail(out, error, kNoMemory);
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  return true;
}

// Rows of `rowBytes` apart whose first `usedBytes` bytes are pixels: the bytes they need must
// lie inside the preview's length.
bool RowsInside(const Preview& preview, std::uint64_t rowBytes, std::uint64_t usedBytes,
                std::string& error, picture::Image& out) {
  if (rowBytes < usedBytes) return Fail(out, error, kShort);
  const std::uint64_t needed = rowBytes * (preview.height - std::uint64_t{1}) + usedBytes;
  if (needed > preview.length) return Fail(out, error, kShort);
  return true;
}

bool DecodeRgb8(ByteSource& source, const Preview& preview, picture::Image& out,
                std::string& error) {
  const std::uint64_t used = std::uint64_t{preview.width} * 3;
  const std::uint64_t rowBytes = preview.rowBytes != 0 ? preview.rowBytes : used;
  if (!SidesFit(preview.width, preview.height)) return Fail(out, error, kTooLarge);
  if (!RowsInside(preview, rowBytes, used, error, out)) return false;
  if (!Allocate(out, preview.width, preview.height, error)) return false;
  for (std::uint32_t y = 0; y < preview.height; ++y) {
    if (!source.Read(preview.offset + rowBytes * y, out.rgb.data() + used * y,
                     static_cast<std::size_t>(used)))
      return Fail(out, error, kUnreadable);
  }
  return true;
}

// 16-bit pixels, red in bits 0-4, green in bits 5-10, blue in bits 11-15, each placed in the
// top bits of its 8-bit sample (the low bits stay 0, so the brightest is 248, 252, 248).
bool DecodeRgb565(ByteSource& source, const Preview& preview, picture::Image& out,
                  std::string& error) {
  const std::uint64_t used = std::uint64_t{preview.width} * 2;
  const std::uint64_t rowBytes = preview.rowBytes != 0 ? preview.rowBytes : used;
  if (!SidesFit(preview.width, preview.height)) return Fail(out, error, kTooLarge);
  if (!RowsInside(preview, rowBytes, used, error, out)) return false;
  if (!Allocate(out, preview.width, preview.height, error)) return false;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(used));
  std::uint8_t* rgb = out.rgb.data();
  for (std::uint32_t y = 0; y < preview.height; ++y) {
    if (!source.Read(preview.offset + rowBytes * y, row.data(), row.size()))
      return Fail(out, error, kUnreadable);
    for (std::size_t x = 0; x < row.size(); x += 2) {
      const unsigned v = preview.bigEndian ? row[x] << 8 | row[x + 1] : row[x + 1] << 8 | row[x];
      *rgb++ = static_cast<std::uint8_t>(v << 3);
      *rgb++ = static_cast<std::uint8_t>((v >> 3) & 0xFC);
      *rgb++ = static_cast<std::uint8_t>((v >> 8) & 0xF8);
    }
  }
  return true;
}

// The coded bytes of a Kodak thumbnail, read in blocks through the source and never past the
// preview's end; a byte asked for beyond it is -1, as past the end of a stream, and is noted.
class PreviewBytes {
 public:
  PreviewBytes(ByteSource& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), next_(offset), end_(offset + length) {}

  int ReadByte() {
    if (at_ == filled_ && !Refill()) return -1;
    return buffer_[at_++];
  }
  bool ranOut() const { return ranOut_; }
  bool failed() const { return failed_; }

 private:
  bool Refill() {
    const std::uint64_t left = end_ - next_;
    if (left == 0) {
      ranOut_ = true;
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer_));
    if (!source_.Read(next_, buffer_, n)) {
      failed_ = ranOut_ = true;
      next_ = end_;
      return false;
    }
    next_ += n;
    at_ = 0;
    filled_ = n;
    return true;
  }

  ByteSource& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::uint8_t buffer_[4096];
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ranOut_ = false;
  bool failed_ = false;
};

// A 16-bit sample, most significant byte first, scaled to 8 bits with rounding.
std::uint8_t To8Bits(const unsigned char* sample) {
  const std::uint32_t v = std::uint32_t{sample[0]} << 8 | sample[1];
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

// The code covers the sides rounded up to even; the picture keeps the sides the file gives.
bool DecodeKodakYuv(ByteSource& source, const Preview& preview, picture::Image& out,
                    std::string& error) {
  const std::uint32_t width = (preview.width + std::uint64_t{1}) & ~std::uint64_t{1};
  const std::uint32_t height = (preview.height + std::uint64_t{1}) & ~std::uint64_t{1};
  if (!SidesFit(width, height)) return Fail(out, error, kTooLarge);
  // Every block takes its code bytes even when all its values are 0: a preview shorter than
  // that cannot be whole, and is refused before any memory is taken for it.
  const std::uint64_t least = kodak::LeastRowPairBytes(width) * (height / 2);
  if (least > preview.length) return Fail(out, error, kShort);

  std::vector<unsigned char> rowPair;
  try {
    rowPair.assign(std::size_t{width} * kodak::kPixelBytes * 2, 0);  // starts black
  } catch (const std::bad_alloc&) {
    return Fail(out, error, kNoMemory);
  }
  if (!Allocate(out, preview.width, preview.height, error)) return false;

  PreviewBytes bytes(source, preview.offset, preview.length);
  const std::size_t rowBytes = std::size_t{width} * kodak::kPixelBytes;
  std::uint32_t row = 0;
  kodak::DecodeRowPairs(bytes, width, height, rowPair.data(), [&](const unsigned char* rows) {
    for (std::uint32_t q = 0; q < 2 && row < preview.height; ++q, ++row) {
      const unsigned char* sample = rows + q * rowBytes;
      std::uint8_t* rgb = out.rgb.data() + std::size_t{row} * preview.width * 3;
      for (std::size_t i = 0; i < std::size_t{preview.width} * 3; ++i) {
        rgb[i] = To8Bits(sample + 2 * i);
      }
    }
  });
  if (bytes.failed()) return Fail(out, error, kUnreadable);
  if (bytes.ranOut()) return Fail(out, error, kShort);
  return true;
}

}  // namespace

bool DecodeBarePreview(ByteSource& source, const Preview& preview, picture::Image& out,
                       std::string& error) {
  // A preview that the file does not hold whole is not decoded, even in part.
  if (!previews::RangeInside(preview.offset, preview.length, source.Size()))
    return Fail(out, error, kCut);
  switch (preview.encoding) {
    case Encoding::kRgb8:
      return DecodeRgb8(source, preview, out, error);
    case Encoding::kRgb565:
      return DecodeRgb565(source, preview, out, error);
    case Encoding::kKodakYuv:
      return DecodeKodakYuv(source, preview, out, error);
    case Encoding::kJpeg:
      break;
  }
  return Fail(out, error, kNotBare);
}

}  // namespace vantrel::fitted
