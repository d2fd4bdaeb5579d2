// Writing a picture in memory to a file, for the fitted road's command line: PNG made fast
// (a thumbnail is written once and read a few times), or JPEG.
#pragma once

#include <string>

#include "picture/image.h"

namespace vantrel::platform {

enum class PictureFormat { kPng, kJpeg };

// Encodes `image` and writes it to `path`, which is created or emptied first. False, with the
// reason in `error`, when the image is empty or the file cannot be written; a partly written
// file may then remain (write to an OutputFile's new file to keep the target safe).
bool WritePictureFile(const std::string& path, const picture::Image& image, PictureFormat format,
                      std::string& error);

}  // namespace vantrel::platform
