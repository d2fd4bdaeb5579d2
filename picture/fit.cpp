#include "picture/fit.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

namespace vantrel::picture {
namespace {

// Sides up to 2^24 keep every weighted sum of a row inside 32 bits.
constexpr std::uint32_t kMaxSide = 1u << 24;

// `value` * `num` / `den` rounded to the nearest, at least 1 (no overflow: all below 2^32).
std::uint32_t Scaled(std::uint32_t value, std::uint32_t num, std::uint32_t den) {
  const std::uint64_t product = static_cast<std::uint64_t>(value) * num;
  const std::uint64_t rounded = (2 * product + den) / (2 * static_cast<std::uint64_t>(den));
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
}

// The weights of a one-dimensional reduction from `from` samples to `to`. With the common
// factor taken out, input sample i spans [i * to, (i + 1) * to) and output sample j spans
// [j * from, (j + 1) * from) on one axis; the weight of i in j is the length of their overlap,
// so the weights of every output sample add up to `from`.
struct Axis {
  std::uint32_t total = 0;           // the weights' sum per output sample
  std::vector<std::uint32_t> first;  // per output sample: its first input sample
  std::vector<std::uint32_t> start;  // per output sample: where its weights begin in `weights`
  std::vector<std::uint32_t> weights;
};

Axis MakeAxis(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t common = std::gcd(from, to);
  const std::uint64_t f = from / common, t = to / common;
  Axis axis;
  axis.total = static_cast<std::uint32_t>(f);
  axis.first.resize(to);
  axis.start.resize(to + 1);
  axis.weights.reserve(static_cast<std::size_t>(to) * (f / t + 2));
  for (std::uint32_t j = 0; j < to; ++j) {
    const std::uint64_t begin = j * f, end = begin + f;
    const std::uint64_t firstInput = begin / t, lastInput = (end - 1) / t;
    axis.first[j] = static_cast<std::uint32_t>(firstInput);
    axis.start[j] = static_cast<std::uint32_t>(axis.weights.size());
    for (std::uint64_t i = firstInput; i <= lastInput; ++i) {
      const std::uint64_t low = std::max(begin, i * t), high = std::min(end, (i + 1) * t);
      axis.weights.push_back(static_cast<std::uint32_t>(high - low));
    }
  }
  axis.start[to] = static_cast<std::uint32_t>(axis.weights.size());
  return axis;
}

}  // namespace

Size FittedSize(Size size, Size box) {
  if (size.width == 0 || size.height == 0) return size;
  const bool widthFits = box.width == 0 || size.width <= box.width;
  const bool heightFits = box.height == 0 || size.height <= box.height;
  if (widthFits && heightFits) return size;
  // The side that limits: the one whose box side is the smaller share of the picture's side.
  // Compared crosswise: width / box.width against height / box.height.
  bool byWidth;
  if (box.height == 0) {
    byWidth = true;
  } else if (box.width == 0) {
    byWidth = false;
  } else {
    byWidth = static_cast<std::uint64_t>(size.width) * box.height >=
              static_cast<std::uint64_t>(size.height) * box.width;
  }
  Size fitted;
  if (byWidth) {
    fitted.width = box.width;
    fitted.height = std::min(Scaled(size.height, box.width, size.width), size.height);
    if (box.height != 0) fitted.height = std::min(fitted.height, box.height);
  } else {
    fitted.height = box.height;
    fitted.width = std::min(Scaled(size.width, box.height, size.height), size.width);
    if (box.width != 0) fitted.width = std::min(fitted.width, box.width);
  }
  return fitted;
}

namespace {

// Divides exactly by a constant: floor(value / divisor), rounding left to the caller.
class Divider {
 public:
  explicit Divider(std::uint64_t divisor) : divisor_(divisor) {
    // For values below 2^32, a multiplier of ceil(2^64 / divisor) and the high half of the
    // 128-bit product give the exact quotient (the error stays below 1 / divisor).
    __extension__ using Wide = unsigned __int128;
    const Wide one = Wide{1} << 64;
    magic_ = static_cast<std::uint64_t>((one + divisor - 1) / divisor);
    inverse_ = 1.0 / static_cast<double>(divisor);
  }
  std::uint64_t operator()(std::uint32_t value) const {
    __extension__ using Wide = unsigned __int128;
    return divisor_ == 1 ? value : static_cast<std::uint64_t>((Wide{value} * magic_) >> 64);
  }
  std::uint64_t operator()(std::uint64_t value) const {
    // Through a double (exact below 2^53), then its last step corrected.
    std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(value) * inverse_);
    if (q * divisor_ > value) {
      --q;
    } else if ((q + 1) * divisor_ <= value) {
      ++q;
    }
    return q;
  }

 private:
  std::uint64_t divisor_;
  std::uint64_t magic_ = 0;
  double inverse_ = 0;
};

// For each output row: its input rows summed down with their weights, then the sums reduced
// across and divided by the weights' total. `Sum` holds 255 times that total.
template <typename Sum>
void ReduceWith(const Image& in, const Axis& across, const Axis& down, Image& out) {
  const std::size_t inStride = static_cast<std::size_t>(in.width) * 3;
  const std::size_t outWidth = static_cast<std::size_t>(out.width);
  const std::uint64_t total = std::uint64_t{across.total} * down.total;
  const Sum half = static_cast<Sum>(total / 2);
  const Divider divide(total);
  std::vector<Sum> sums(inStride);
  for (std::size_t i = 0; i < static_cast<std::size_t>(out.height); ++i) {
    std::fill(sums.begin(), sums.end(), Sum{0});
    const std::uint8_t* source = &in.rgb[down.first[i] * inStride];
    for (std::uint32_t k = down.start[i]; k < down.start[i + 1]; ++k, source += inStride) {
      const Sum w = down.weights[k];
      Sum* sum = sums.data();
      for (std::size_t s = 0; s < inStride; ++s) sum[s] += w * source[s];
    }
    std::uint8_t* target = &out.rgb[i * outWidth * 3];
    for (std::size_t j = 0; j < outWidth; ++j, target += 3) {
      const Sum* p = &sums[static_cast<std::size_t>(across.first[j]) * 3];
      Sum r = half, g = half, b = half;
      for (std::uint32_t k = across.start[j]; k < across.start[j + 1]; ++k, p += 3) {
        const Sum w = across.weights[k];
        r += w * p[0];
        g += w * p[1];
        b += w * p[2];
      }
      target[0] = static_cast<std::uint8_t>(std::min<std::uint64_t>(divide(r), 255));
      target[1] = static_cast<std::uint8_t>(std::min<std::uint64_t>(divide(g), 255));
      target[2] = static_cast<std::uint8_t>(std::min<std::uint64_t>(divide(b), 255));
    }
  }
}

}  // namespace

Image Reduce(const Image& in, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t inWidth = static_cast<std::uint32_t>(in.width);
  const std::uint32_t inHeight = static_cast<std::uint32_t>(in.height);
  Image out;
  if (in.width < 1 || in.height < 1 || inWidth > kMaxSide || inHeight > kMaxSide || width < 1 ||
      height < 1 || width > inWidth || height > inHeight ||
      in.rgb.size() != static_cast<std::size_t>(inWidth) * inHeight * 3) {
    return out;
  }
  if (width == inWidth && height == inHeight) return in;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  const Axis across = MakeAxis(inWidth, width);
  const Axis down = MakeAxis(inHeight, height);
  // 32-bit sums where every weighted sum fits (nearly always), else 64-bit ones.
  const std::uint64_t total = std::uint64_t{across.total} * down.total;
  if (255 * total + total / 2 < (std::uint64_t{1} << 32)) {
    ReduceWith<std::uint32_t>(in, across, down, out);
  } else {
    ReduceWith<std::uint64_t>(in, across, down, out);
  }
  return out;
}

}  // namespace vantrel::picture
