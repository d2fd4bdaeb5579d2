// The fitted road's JPEG decoding: TurboJPEG at a reduced scale, shared with the picture
// loader and the ImageMagick component's decoder.
#include "platform/jpeg_decode.h"

#include "platform/posix/jpeg_decoder.h"

namespace vantrel::platform {

DecodeError DecodeJpegScaled(const std::uint8_t* data, std::size_t size, std::uint32_t minWidth,
                             std::uint32_t minHeight, std::uint64_t maxPixels, picture::Image& out,
                             std::string& error) {
  posix::Cover cover;
  cover.minWidth = minWidth;
  cover.minHeight = minHeight;
  cover.strict = true;
  const posix::DecodeResult result = posix::DecodeJpegCovering(data, size, cover, maxPixels, out);
  error = result.error;
  switch (result.status) {
    case posix::DecodeStatus::kOk:
      return DecodeError::kOk;
    case posix::DecodeStatus::kBadData:
      return DecodeError::kBadData;
    case posix::DecodeStatus::kTooLarge:
      return DecodeError::kTooLarge;
    case posix::DecodeStatus::kNoMemory:
      return DecodeError::kNoMemory;
  }
  return DecodeError::kBadData;
}

}  // namespace vantrel::platform
