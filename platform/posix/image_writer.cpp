/*
 * Writes an RGB bitmap to a file as PNG or JPEG. WriteImageFile first checks that the bitmap holds
 * exactly width × height × 3 bytes, then encodes the whole picture in memory, and only then opens
 * the file and writes it with one fwrite. For PNG, EncodePng filters every row with Paeth,
 * compresses all rows as one zlib stream, and frames the result as signature, IHDR, IDAT and IEND
 * chunks through PutChunk. JPEG goes to EncodeRgbJpeg. Every failure returns false with its reason
 * in `error`.
 */
#include "platform/image_writer.h"

#include "platform/posix/jpeg_encoder.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel::platform {
namespace {

// Appends big-endian, the byte order PNG uses for sizes and CRCs: 0x0000010A becomes 00 0A's
// neighbours 00 00 01 0A.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t size) {
  PutU32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  // The CRC covers the type and the data but not the length, which is why `start` is taken after
  // the length is written.
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

// Predicts p = left + up - upLeft and returns the neighbour closest to p, preferring left, then
// up, on ties. For left 10, up 20 and upLeft 15, p is 15, so the distances are 5, 5 and 0 and
// upLeft wins.
std::uint8_t Paeth(int left, int up, int upLeft) {
  const int p = left + up - upLeft;
  const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(pb <= pc ? up : upLeft);
}

// Every row with the Paeth filter, which suits photographs, then one zlib stream.
bool EncodePng(const Bitmap& bitmap, std::vector<std::uint8_t>& png, std::string& error) {
  const std::size_t stride = static_cast<std::size_t>(bitmap.width) * 3;
  // Each row gets one filter-type byte in front of its `stride` bytes.
  std::vector<std::uint8_t> filtered((stride + 1) * static_cast<std::size_t>(bitmap.height));
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = &bitmap.rgb[static_cast<std::size_t>(y) * stride];
    const std::uint8_t* above = y > 0 ? row - stride : nullptr;
    std::uint8_t* out = &filtered[static_cast<std::size_t>(y) * (stride + 1)];
    // Filter type 4 is Paeth.
    out[0] = 4;
    for (std::size_t i = 0; i < stride; ++i) {
      // Offset 3 is the same channel of the pixel to the left. Neighbours outside the picture
      // count as 0.
      const int left = i >= 3 ? row[i - 3] : 0;
      const int up = above != nullptr ? above[i] : 0;
      const int upLeft = above != nullptr && i >= 3 ? above[i - 3] : 0;
      // The subtraction wraps modulo 256 through the cast, which the decoder undoes by adding.
      out[i + 1] = static_cast<std::uint8_t>(row[i] - Paeth(left, up, upLeft));
    }
  }
  // compressBound sizes the buffer for the worst case. compress2 then lowers `packedSize` to the
  // real length, and that length is what IDAT uses below.
  uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    error = "compression failed";
    return false;
  }
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.assign(kSignature, kSignature + sizeof kSignature);
  std::vector<std::uint8_t> header;
  PutU32(header, static_cast<std::uint32_t>(bitmap.width));
  PutU32(header, static_cast<std::uint32_t>(bitmap.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  PutChunk(png, "IHDR", header.data(), header.size());
  PutChunk(png, "IDAT", packed.data(), packedSize);
  PutChunk(png, "IEND", nullptr, 0);
  return true;
}

}  // namespace

bool WriteImageFile(const char* path, const Bitmap& bitmap, ImageFileType type,
                    std::string& error) {
  // The size check keeps EncodePng's row pointers and the encoder's reads inside `rgb`.
  if (bitmap.width < 1 || bitmap.height < 1 ||
      bitmap.rgb.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 3) {
    error = "no pixels to write";
    return false;
  }
  std::vector<std::uint8_t> encoded;
  if (!(type == ImageFileType::kPng ? EncodePng(bitmap, encoded, error)
                                    : posix::EncodeRgbJpeg(bitmap.rgb.data(), bitmap.width,
                                                           bitmap.height, encoded, error))) {
    return false;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
  // errno is saved before fclose, which may overwrite it.
  const int writeError = errno;
  // The file is closed even after a short write, and a write error is reported ahead of a close
  // error.
  if (std::fclose(file) != 0 || !written) {
    error = std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

}  // namespace vantrel::platform
