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
  const std::size_t outStride = static_cast<std::size_t>(width) * 3;
  const std::size_t inStride = static_cast<std::size_t>(inWidth) * 3;

  // One input row reduced across; the row last reduced is kept, as the row where two output
  // rows meet is needed by both.
  std::vector<std::uint32_t> row(outStride);
  std::vector<std::uint64_t> sums(outStride);
  std::uint32_t rowHeld = inHeight;
  const auto reduceRow = [&](std::uint32_t y) {
    if (y == rowHeld) return;
    const std::uint8_t* source = &in.rgb[y * inStride];
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint8_t* p = source + static_cast<std::size_t>(across.first[j]) * 3;
      std::uint32_t r = 0, g = 0, b = 0;
      for (std::uint32_t k = across.start[j]; k < across.start[j + 1]; ++k, p += 3) {
        const std::uint32_t w = across.weights[k];
        r += w * p[0];
        g += w * p[1];
        b += w * p[2];
      }
      row[j * 3] = r;
      row[j * 3 + 1] = g;
      row[j * 3 + 2] = b;
    }
    rowHeld = y;
  };

  // Every output sample's weights add up to `total`; the sums are exact, and the division
  // goes through a double (exact below 2^53) with a correction of its last step.
  const std::uint64_t total = static_cast<std::uint64_t>(across.total) * down.total;
  const std::uint64_t half = total / 2;
  const double inverse = 1.0 / static_cast<double>(total);
  for (std::uint32_t i = 0; i < height; ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    std::uint32_t y = down.first[i];
    for (std::uint32_t k = down.start[i]; k < down.start[i + 1]; ++k, ++y) {
      reduceRow(y);
      const std::uint64_t w = down.weights[k];
      for (std::size_t s = 0; s < outStride; ++s) sums[s] += w * row[s];
    }
    std::uint8_t* target = &out.rgb[i * outStride];
    for (std::size_t s = 0; s < outStride; ++s) {
      const std::uint64_t value = sums[s] + half;
      std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(value) * inverse);
      if (q * total > value) {
        --q;
      } else if ((q + 1) * total <= value) {
        ++q;
      }
      target[s] = static_cast<std::uint8_t>(std::min<std::uint64_t>(q, 255));
    }
  }
  return out;
}

}  // namespace vantrel::picture
