/*
 * Writes a Bitmap as a PNG or JPEG file. The pixel buffer must hold exactly width x height x 3
 * bytes; the picture is encoded in memory first, so the path is opened only after encoding has
 * succeeded.
 */
#include "platform/image_writer.h"

#include "platform/win32/wic_encode.h"

namespace vantrel::platform {

bool WriteImageFile(const char* path, const Bitmap& bitmap, ImageFileType type,
                    std::string& error) {
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.rgb.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 3) {
    error = "the bitmap holds no pixels";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  return EncodeWithWic(bitmap.rgb.data(), bitmap.width, bitmap.height,
                       type == ImageFileType::kJpeg ? WicContainer::kJpeg : WicContainer::kPng,
                       bytes, error) &&
         WriteWholeFile(path, bytes, error);
}

}  // namespace vantrel::platform
