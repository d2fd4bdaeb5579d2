/*
 * Compresses packed RGB rows to JPEG with a new TurboJPEG handle for each call. TurboJPEG
 * allocates the output buffer, which is copied into `jpeg`.
 */
#include "platform/posix/jpeg_encoder.h"

#include <turbojpeg.h>

namespace vantrel::platform::posix {

bool EncodeRgbJpeg(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& jpeg,
                   std::string& error) {
  constexpr int kQuality = 90;
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) {
    error = tjGetErrorStr2(nullptr);
    return false;
  }
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const bool ok = tjCompress2(handle, rgb, width, 0, height, TJPF_RGB, &data, &size, TJSAMP_444,
                              kQuality, 0) == 0;
  if (ok) {
    jpeg.assign(data, data + size);
  } else {
    error = tjGetErrorStr2(handle);
  }
  // Runs on both paths, after the copy, before the handle is destroyed.
  tjFree(data);
  tjDestroy(handle);
  return ok;
}

}  // namespace vantrel::platform::posix
