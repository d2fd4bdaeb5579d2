#include "platform/picture_file.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr int kJpegQuality = 90;
// Deflate's fastest level: on thumbnails it makes files a few per cent larger than the best
// level, in a fraction of the time.
constexpr int kPngLevel = 1;
constexpr std::size_t kChunkBytes = 1 << 16;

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

class Deflater {
 public:
  Deflater() { ok_ = deflateInit(&stream_, kPngLevel) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// Rows filtered with "up" (the first row with "sub"): a byte subtraction that costs next to
// nothing, and on photographs packs nearly as well as the costlier filters.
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

  Deflater deflater;
  if (!deflater.ok()) {
    error = "out of memory";
    return false;
  }
  z_stream& z = deflater.stream();
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint8_t> filtered(stride + 1);
  std::vector<std::uint8_t> packed(kChunkBytes);
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  // Feeds `flush` work to deflate and writes each full output buffer as one IDAT chunk.
  const auto pump = [&](int flush) {
    for (;;) {
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR ||
          (status == Z_BUF_ERROR && flush == Z_FINISH && z.avail_out != 0)) {
        error = "compression failed";
        return false;
      }
      if (z.avail_out == 0 || (flush == Z_FINISH && status == Z_STREAM_END)) {
        const std::size_t used = packed.size() - z.avail_out;
        if (used > 0 && !png.Chunk("IDAT", packed.data(), used)) {
          error = std::strerror(errno);
          return false;
        }
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        if (status == Z_STREAM_END) return true;
        continue;
      }
      if (flush != Z_FINISH && z.avail_in == 0) return true;
    }
  };
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.rgb[static_cast<std::size_t>(y) * stride];
    if (y == 0) {
      filtered[0] = 1;
      for (std::size_t i = 0; i < stride; ++i)
        filtered[i + 1] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
    } else {
      const std::uint8_t* above = row - stride;
      filtered[0] = 2;
      for (std::size_t i = 0; i < stride; ++i)
        filtered[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    if (!pump(Z_NO_FLUSH)) return false;
  }
  if (!pump(Z_FINISH)) return false;
  if (!png.Chunk("IEND", nullptr, 0)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteJpeg(std::FILE* file, const picture::Image& image, std::string& error) {
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) {
    error = tjGetErrorStr2(nullptr);
    return false;
  }
  unsigned char* data = nullptr;
  unsigned long size = 0;
  bool ok = tjCompress2(handle, image.rgb.data(), image.width, 0, image.height, TJPF_RGB, &data,
                        &size, TJSAMP_444, kJpegQuality, 0) == 0;
  if (!ok) {
    error = tjGetErrorStr2(handle);
  } else if (std::fwrite(data, 1, size, file) != size) {
    error = std::strerror(errno);
    ok = false;
  }
  tjFree(data);
  tjDestroy(handle);
  return ok;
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
