/*
 * Decodes JPEG data from memory into RGB, letting TurboJPEG scale the picture down while it
 * decodes. DecodeJpegCovering reads the header and picks a scale from `Cover`. With a box, FitInto
 * gives the fitted size and ChooseScale the smallest factor that still covers it; otherwise the
 * least sizes go to ChooseScale directly. It refuses results over `maxPixels` before allocating,
 * then decompresses into a packed RGB buffer that replaces `out` only on success. Decompressor
 * holds the handle for the call. DecodeJpeg is the box-only form.
 */
#include "platform/posix/jpeg_decoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace vantrel::platform::posix {
namespace {

// Owns one decompression handle and destroys it when it goes out of scope. Copying is deleted so
// the handle cannot be destroyed twice. The handle is null when initialisation failed.
class Decompressor {
 public:
  Decompressor() : handle_(tjInitDecompress()) {}
  ~Decompressor() {
    if (handle_ != nullptr) tjDestroy(handle_);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  tjhandle get() const { return handle_; }

 private:
  tjhandle handle_;
};

// The smallest scaling factor, at most 1, whose result covers `minWidth` x `minHeight`.
tjscalingfactor ChooseScale(int width, int height, int minWidth, int minHeight) {
  // Starts at 1/1, so when no factor covers the request the full size is used.
  tjscalingfactor best{1, 1};
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  if (factors == nullptr) return best;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    // Skips enlarging factors and malformed entries.
    if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) continue;
    // TJSCALED rounds up. For width 4000 and minWidth 600, 1/8 gives 500 and is skipped, while 1/4
    // gives 1000 and covers.
    if (TJSCALED(width, f) < minWidth || TJSCALED(height, f) < minHeight) continue;
    // Compares num/denom fractions by cross-multiplying, in long long, so no division is needed.
    if (static_cast<long long>(f.num) * best.denom < static_cast<long long>(best.num) * f.denom)
      best = f;
  }
  return best;
}

}  // namespace

void FitInto(int width, int height, int boxWidth, int boxHeight, int& fitWidth, int& fitHeight) {
  // Takes the smaller ratio so both sides fit. 4000 × 3000 into 800 × 800 gives a scale of 0.2 and
  // a size of 800 × 600.
  const double scale =
      std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
  fitWidth = std::max(1, static_cast<int>(std::floor(width * scale + 0.5)));
  fitHeight = std::max(1, static_cast<int>(std::floor(height * scale + 0.5)));
  // Clamps in case rounding pushed a side past the box.
  fitWidth = std::min(fitWidth, boxWidth);
  fitHeight = std::min(fitHeight, boxHeight);
}

DecodeResult DecodeJpeg(const std::uint8_t* data, std::size_t size, int boxWidth, int boxHeight,
                        std::uint64_t maxPixels, RgbImage& out) {
  Cover cover;
  cover.boxWidth = boxWidth;
  cover.boxHeight = boxHeight;
  return DecodeJpegCovering(data, size, cover, maxPixels, out);
}

DecodeResult DecodeJpegCovering(const std::uint8_t* data, std::size_t size, const Cover& cover,
                                std::uint64_t maxPixels, RgbImage& out) {
  Decompressor decompressor;
  // A handle that could not be created is reported as kNoMemory.
  if (decompressor.get() == nullptr) return {DecodeStatus::kNoMemory, tjGetErrorStr2(nullptr)};
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decompressor.get(), data, static_cast<unsigned long>(size), &width,
                          &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return {DecodeStatus::kBadData, tjGetErrorStr2(decompressor.get())};
  }
  tjscalingfactor scale{1, 1};
  // A box takes precedence over least sizes. With neither, the scale stays 1/1.
  if (cover.boxWidth > 0 && cover.boxHeight > 0) {
    int fitWidth = 0, fitHeight = 0;
    FitInto(width, height, cover.boxWidth, cover.boxHeight, fitWidth, fitHeight);
    scale = ChooseScale(width, height, fitWidth, fitHeight);
  } else if (cover.minWidth > 0 || cover.minHeight > 0) {
    // Clamps to INT_MAX so that large uint32 sizes do not turn negative as int.
    const auto side = [](std::uint32_t value) {
      return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX));
    };
    scale = ChooseScale(width, height, side(cover.minWidth), side(cover.minHeight));
  }
  const int scaledWidth = TJSCALED(width, scale);
  const int scaledHeight = TJSCALED(height, scale);
  // The product is taken in 64 bits so large dimensions cannot overflow int.
  const std::uint64_t pixels = static_cast<std::uint64_t>(scaledWidth) * scaledHeight;
  if (pixels > maxPixels) return {DecodeStatus::kTooLarge, "picture too large"};

  std::vector<std::uint8_t> rgb;
  try {
    // The allocation may throw. That is reported as kNoMemory rather than propagated.
    rgb.resize(pixels * 3);
  } catch (const std::bad_alloc&) {
    return {DecodeStatus::kNoMemory, "out of memory"};
  }
  // Progressive data may hold any number of scans; a crafted file must not keep the decoder
  // busy without end.
  const int flags = TJFLAG_LIMITSCANS | (cover.strict ? TJFLAG_STOPONWARNING : 0);
  // A pitch of 0 means rows of exactly scaledWidth × 3 bytes. When not strict, a failure whose
  // code is only a warning keeps the partially decoded picture.
  if (tjDecompress2(decompressor.get(), data, static_cast<unsigned long>(size), rgb.data(),
                    scaledWidth, 0, scaledHeight, TJPF_RGB, flags) != 0 &&
      (cover.strict || tjGetErrorCode(decompressor.get()) != TJERR_WARNING)) {
    return {DecodeStatus::kBadData, tjGetErrorStr2(decompressor.get())};
  }
  out.width = scaledWidth;
  out.height = scaledHeight;
  out.rgb = std::move(rgb);
  return {};
}

}  // namespace vantrel::platform::posix
