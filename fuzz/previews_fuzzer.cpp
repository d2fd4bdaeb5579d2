// Fuzzes the preview finder and the choice of preview over an in-memory raw file, and decodes
// every bare preview it offers. Checks what the fitted road relies on: every preview offered
// lies inside the file with sides that are not 0, the orientation is one of EXIF's, the choice
// is one of the previews, and a bare preview decodes to a picture of its own sides.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fitted/bare_pixels.h"
#include "previews/byte_source.h"
#include "previews/find.h"

namespace {

[[noreturn]] void Broken(const char* what, std::size_t index) {
  std::fprintf(stderr, "finder invariant broken: %s (preview %zu)\n", what, index);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  previews::MemorySource source(data, size);
  const previews::FindResult found = previews::FindPreviews(source);
  const previews::Description& d = found.description;
  if (d.orientation < 1 || d.orientation > 8) Broken("orientation", 0);
  if ((found.error == previews::FindError::kOk) == d.previews.empty()) Broken("error", 0);

  for (std::size_t i = 0; i < d.previews.size(); ++i) {
    const previews::Preview& p = d.previews[i];
    if (!previews::RangeInside(p.offset, p.length, size) || p.length == 0)
      Broken("outside the file", i);
    if (p.width == 0 || p.height == 0) Broken("no sides", i);
    // Only a JPEG's first byte is ever read other than as stored, and only in front of SOI's
    // second byte.
    if (p.repairSoi && (p.encoding != previews::Encoding::kJpeg || p.length < 2 ||
                        data[p.offset] == 0xFF || data[p.offset + 1] != 0xD8))
      Broken("first byte repaired where it should not be", i);
    if (p.encoding == previews::Encoding::kJpeg) continue;
    picture::Image image;
    std::string error;
    const bool decoded = fitted::DecodeBarePreview(source, p, image, error);
    // Bare RGB pixels are offered only when all their rows are there.
    if (!decoded && p.encoding != previews::Encoding::kKodakYuv &&
        std::uint64_t{p.width} * p.height <= fitted::kMaxBarePixels)
      Broken("bare pixels offered but not decoded", i);
    if (decoded &&
        (image.width != static_cast<int>(p.width) || image.height != static_cast<int>(p.height) ||
         image.rgb.size() != std::size_t{p.width} * p.height * 3))
      Broken("decoded picture of other sides", i);
    if (!decoded && (error.empty() || !image.rgb.empty())) Broken("silent failure", i);
  }

  for (previews::Box box : {previews::Box{0, 0}, previews::Box{256, 256}, previews::Box{96, 0},
                            previews::Box{0, 4000}}) {
    const int chosen = previews::ChoosePreview(d, box);
    if (chosen < -1 || chosen >= static_cast<int>(d.previews.size()) ||
        (chosen == -1) != d.previews.empty())
      Broken("choice", static_cast<std::size_t>(chosen < 0 ? 0 : chosen));
  }
  return 0;
}
