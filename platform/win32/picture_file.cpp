#include "platform/picture_file.h"

#include "platform/win32/wic_encode.h"

namespace vantrel::platform {

// Writes a picture::Image as a PNG or JPEG file. The RGB buffer must match width x height x 3
// bytes exactly, and encoding happens in memory before the path is touched, so an encoder failure
// creates no file.
bool WritePictureFile(const std::string& path, const picture::Image& image, PictureFormat format,
                      std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    error = "the picture holds no pixels";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  return EncodeWithWic(image.rgb.data(), image.width, image.height,
                       format == PictureFormat::kJpeg ? WicContainer::kJpeg : WicContainer::kPng,
                       bytes, error) &&
         WriteWholeFile(path.c_str(), bytes, error);
}

}  // namespace vantrel::platform
