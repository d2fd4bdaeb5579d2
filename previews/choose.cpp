#include "previews/find.h"

namespace vantrel::previews {
namespace {

// Fitted into the box, the preview needs no enlarging: one of its sides reaches the box's.
bool Covers(std::uint64_t width, std::uint64_t height, Box box) {
  if (box.width == 0 && box.height == 0) return false;
  return (box.width != 0 && width >= box.width) || (box.height != 0 && height >= box.height) ||
         (box.width == 0 && height >= box.height) || (box.height == 0 && width >= box.width);
}

}  // namespace

int ChoosePreview(const Description& description, Box box) {
  int best = -1;
  bool bestCovers = false;
  std::uint64_t bestArea = 0;
  bool bestJpeg = false;
  for (std::size_t i = 0; i < description.previews.size(); ++i) {
    const Preview& p = description.previews[i];
    std::uint64_t w = p.width, h = p.height;
    if (SwapsSides(description.orientation)) std::swap(w, h);
    const bool covers = Covers(w, h, box);
    const std::uint64_t area = w * h;
    const bool jpeg = p.encoding == Encoding::kJpeg;
    bool better;
    if (best < 0) {
      better = true;
    } else if (covers != bestCovers) {
      better = covers;
    } else if (area != bestArea) {
      // Among covering previews the smallest; among the others the largest.
      better = covers ? area < bestArea : area > bestArea;
    } else {
      better = jpeg && !bestJpeg;
    }
    if (better) {
      best = static_cast<int>(i);
      bestCovers = covers;
      bestArea = area;
      bestJpeg = jpeg;
    }
  }
  return best;
}

}  // namespace vantrel::previews
