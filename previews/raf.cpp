// Fujifilm RAF: "FUJIFILMCCD-RAW", and at 84 and 88 the offset and length (big-endian) of an
// embedded JPEG whose EXIF block names the camera and its orientation.
#include <cstring>

#include "previews/containers.h"
#include "previews/reader.h"
#include "previews/jpeg_header.h"

namespace vantrel::previews {

bool FindRaf(Collector& collector) {
  ByteSource& source = collector.source();
  const Reader reader(source, true);
  char magic[15];
  if (!reader.Bytes(0, magic, sizeof magic) ||
      std::memcmp(magic, "FUJIFILMCCD-RAW", sizeof magic) != 0) {
    return false;
  }
  collector.description().container = Container::kRaf;
  std::uint32_t offset = 0, length = 0;
  if (!reader.U32(84, offset) || !reader.U32(88, length)) return true;
  Preview preview;
  preview.offset = offset;
  preview.length = length;
  preview.where = "RAF JPEG";
  collector.Offer(preview);
  std::uint64_t tiffAt = 0, tiffLength = 0;
  if (FindJpegExif(source, offset, length, tiffAt, tiffLength))
    WalkTiff(collector, tiffAt, tiffLength, false, "");
  return true;
}

}  // namespace vantrel::previews
