/*
 * Decodes pictures for the tests into Picture buffers of packed 8-bit RGB. JPEG goes through
 * libjpeg-turbo. PNG goes through a narrow decoder that walks the chunks, checks each CRC,
 * inflates the joined IDAT data with zlib and undoes the row filters. IsWhite and ContentBox
 * locate non-white content, and MakePnm builds PNM bytes of one flat colour; no state is shared
 * between the functions.
 */
#include "tests/support/pictures.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace vantrel::testing {
namespace {

// PNG stores chunk lengths, sizes and CRCs most significant byte first.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The PNG Paeth predictor chooses the neighbour closest to a + b - c, preferring a, then b, on
// ties. For a=10, b=20 and c=15, p is 15, so c is chosen.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// The header is read first to size the buffer at width x height x 3; a pitch of 0 means rows
// packed at width x 3. The handle is destroyed on every path, and a bad header leaves out
// untouched.
bool DecodeJpeg(const fixtures::Bytes& jpeg, Picture& out) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                &colorspace) == 0;
  if (ok) {
    out.width = width;
    out.height = height;
    out.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), out.rgb.data(), width, 0, height, TJPF_RGB,
                       0) == 0;
  }
  tjDestroy(handle);
  return ok;
}

bool DecodePng(const fixtures::Bytes& png, Picture& out, std::string& error) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    error = "no PNG signature";
    return false;
  }
  std::size_t at = 8;
  bool header = false, ended = false;
  std::vector<std::uint8_t> packed;
  // Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, hence the 12; the loop
  // stops at IEND or when fewer than 12 bytes remain.
  while (at + 12 <= png.size() && !ended) {
    const std::uint32_t length = BigEndian32(&png[at]);
    // Written as a subtraction, which the loop condition keeps from going below zero, so a huge
    // length cannot overflow a sum.
    if (length > png.size() - at - 12) {
      error = "chunk runs past the end";
      return false;
    }
    const std::uint8_t* type = &png[at + 4];
    const std::uint8_t* data = type + 4;
    // The CRC covers the type and the data, not the length.
    const uLong crc = crc32(0L, type, length + 4);
    if (crc != BigEndian32(data + length)) {
      error = "bad CRC in " + std::string(type, type + 4);
      return false;
    }
    const std::string name(type, type + 4);
    if (name == "IHDR") {
      // Only length 13 with bit depth 8, colour type 2 (RGB) and zero compression, filter and
      // interlace methods is accepted.
      if (length != 13 || data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 ||
          data[12] != 0) {
        error = "not a plain 8-bit RGB PNG";
        return false;
      }
      out.width = static_cast<int>(BigEndian32(data));
      out.height = static_cast<int>(BigEndian32(data + 4));
      header = true;
    } else if (name == "IDAT") {
      // Image data may be split across several IDAT chunks and forms one zlib stream only when
      // joined in order; other chunk types are skipped.
      packed.insert(packed.end(), data, data + length);
    } else if (name == "IEND") {
      ended = true;
    }
    at += length + 12;
  }
  if (!header || !ended || out.width < 1 || out.height < 1) {
    error = "IHDR or IEND missing";
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(out.width) * 3;
  // Every row starts with one filter byte, so a 2 x 2 picture inflates to (6 + 1) x 2 = 14 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * out.height);
  uLongf rawSize = raw.size();
  // The inflated size must match exactly, so a short stream fails as well.
  if (uncompress(raw.data(), &rawSize, packed.data(), packed.size()) != Z_OK ||
      rawSize != raw.size()) {
    error = "bad image data";
    return false;
  }
  out.rgb.assign(stride * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &out.rgb[y * stride];
    // Filters predict from the already reconstructed row above, which is why the output buffer is
    // read back here.
    const std::uint8_t* above = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours outside the picture count as 0; three bytes back is the same channel of the
      // pixel to the left.
      const int a = i >= 3 ? row[i - 3] : 0;
      const int b = above != nullptr ? above[i] : 0;
      const int c = above != nullptr && i >= 3 ? above[i - 3] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          error = "bad row filter";
          return false;
      }
      // The sum wraps modulo 256, as the PNG filters require.
      row[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
  }
  return true;
}

// With tolerance 10, a pixel is white when each channel is 245 or more.
bool IsWhite(const std::uint8_t* pixel, int tolerance) {
  return pixel[0] >= 255 - tolerance && pixel[1] >= 255 - tolerance && pixel[2] >= 255 - tolerance;
}

Box ContentBox(const Picture& picture, int tolerance) {
  // The box starts from the picture's size and -1, so the first non-white pixel sets all four
  // edges through min and max; an all-white picture returns it unchanged, with right below left.
  Box box{picture.width, picture.height, -1, -1};
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (IsWhite(picture.At(x, y), tolerance)) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// For channels 3, a 2 x 1 picture and maxval 255, the header is "P6 2 1 255\n". Each pixel then
// repeats the first channels values of colour, written as two bytes, high byte first, when maxval
// exceeds 255.
fixtures::Bytes MakePnm(int channels, int width, int height, int maxval,
                        const std::vector<int>& colour) {
  std::string header = channels == 1 ? "P5 " : "P6 ";
  for (const int number : {width, height}) header.append(std::to_string(number)).append(" ");
  header.append(std::to_string(maxval)).append("\n");
  fixtures::Bytes bytes(header.begin(), header.end());
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < channels; ++c) {
      if (maxval > 255) bytes.push_back(static_cast<std::uint8_t>(colour[c] >> 8));
      bytes.push_back(static_cast<std::uint8_t>(colour[c] & 0xFF));
    }
  }
  return bytes;
}

}  // namespace vantrel::testing
