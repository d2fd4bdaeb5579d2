#include "transcode/kodak_yuv.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "core/limits.h"
#include "core/report.h"
#include "transcode/kodak_yuv_core.h"

namespace vantrel {
namespace {

constexpr int kSamplesPerPixel = kodak::kSamplesPerPixel;
constexpr int kBytesPerSample = kodak::kBytesPerSample;

const char kNoBuffer[] = "Couldn't allocate memory for KodakYuvDecode";

// The raw file's bytes, one at a time, or -1 where the file has none. Only the decoder uses
// the stream, so where the C library offers it the byte is read without taking its lock.
struct StreamBytes {
  std::FILE* file;
  int ReadByte() {
#if defined(_WIN32)
    return std::getc(file);
#else
    return getc_unlocked(file);
#endif
  }
};

// The row-pair buffer's size, when a file of `fileSize` bytes may ask for a picture of
// `width` x `height`. The thumbnail file, the header and 6 bytes a pixel, must stay within the
// bound for the file's size, and the buffer must be addressable.
bool RowPairBytes(std::uint32_t width, std::uint32_t height, std::int32_t fileSize,
                  std::int64_t headerBytes, std::size_t& bytes) {
  const std::uint64_t rowPair =
      std::uint64_t{width} * kSamplesPerPixel * kBytesPerSample * 2;  // below 2^36
  const std::uint64_t rowPairs = height / 2;
  if (rowPair > std::numeric_limits<std::size_t>::max()) return false;
  if (rowPairs != 0 &&
      rowPair > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / rowPairs)
    return false;
  const auto pixelBytes = static_cast<std::int64_t>(rowPair * rowPairs);
  if (!OutputWithinBound(headerBytes + pixelBytes, fileSize)) return false;
  bytes = static_cast<std::size_t>(rowPair);
  return true;
}

}  // namespace

HResult KodakYuvDecode(ParseState& state, std::FILE* out) {
  SeekTo(state.rawFile, state.thumbOffset);
  const std::uint32_t width = (static_cast<std::uint32_t>(state.thumbWidth) + 1) & ~1u;
  const std::uint32_t height = (static_cast<std::uint32_t>(state.thumbHeight) + 1) & ~1u;
  state.thumbWidth = static_cast<std::int32_t>(width);
  state.thumbHeight = static_cast<std::int32_t>(height);
  const int headerBytes = std::fprintf(out, "P6 %u %u 65535\n", width, height);
  if (width == 0 || height == 0) return kSOk;

  // A picture that the raw file could not hold is refused before any work: the buffer and
  // the output would otherwise grow with the numbers in a crafted header.
  std::size_t rowPairBytes = 0;
  std::unique_ptr<unsigned char[]> buffer;
  if (RowPairBytes(width, height, state.fileSize, std::max(headerBytes, 0), rowPairBytes))
    buffer.reset(new (std::nothrow) unsigned char[rowPairBytes]());  // starts black
  if (!buffer) {
    ReportError(kEOutOfMemory, kNoBuffer);
    return kEOutOfMemory;
  }

  StreamBytes bytes{state.rawFile};
  kodak::DecodeRowPairs(bytes, width, height, buffer.get(), [&](const unsigned char* rows) {
    std::fwrite(rows, 1, rowPairBytes, out);
  });
  return kSOk;
}

}  // namespace vantrel
