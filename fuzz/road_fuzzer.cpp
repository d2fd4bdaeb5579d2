// Fuzzes the whole fitted road over an in-memory raw file: finder, choice, the bounded read,
// the JPEG or bare-pixel decode, the reduction and the turning. Checks that a success is a
// picture fitted inside the box (its sides and pixel count) and a failure says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fitted/road.h"
#include "previews/byte_source.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "road invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  previews::MemorySource source(data, size);
  // A square box as file managers ask, and a wide one with one side unlimited.
  const previews::Box boxes[] = {{256, 256}, {97, 0}};
  for (const previews::Box& box : boxes) {
    picture::Image image;
    const fitted::RoadResult result = fitted::MakeThumbnail(source, box, image);
    if (result.error != fitted::RoadError::kOk) {
      if (result.message.empty() || !image.rgb.empty()) Broken("silent or partial failure");
      continue;
    }
    if (image.width < 1 || image.height < 1) Broken("empty picture");
    if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
      Broken("pixels of other sides");
    if ((box.width != 0 && static_cast<std::uint32_t>(image.width) > box.width) ||
        (box.height != 0 && static_cast<std::uint32_t>(image.height) > box.height))
      Broken("larger than the box");
  }
  return 0;
}
