/*
 * Picks one preview from a raw file's description, decodes it, shrinks it to fit the requested box
 * and turns it upright. MakeThumbnail first finds the previews in the source, then hands over to
 * MakeThumbnailOf, which chooses, decodes, fits and orients in that order. JPEG previews may be
 * scaled down while decoding; bare-pixel previews are decoded at their stored size and left to
 * Reduce. The decode target is the fitted size turned back to the preview's stored orientation, so
 * rotation runs last, on the small picture. Every failure comes back as a RoadResult with an error
 * kind and a message for the user.
 */
#include "fitted/road.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "fitted/bare_pixels.h"
#include "picture/fit.h"
#include "picture/orient.h"
#include "platform/jpeg_decode.h"

namespace vantrel::fitted {
namespace {

using picture::Size;

// Only error and message are set; every other field keeps its default.
RoadResult Failure(RoadError error, std::string message) {
  RoadResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

// The FindError code is kept in result.find as well as in the message.
RoadResult FindFailure(previews::FindError find) {
  RoadResult result = Failure(RoadError::kFind, previews::FindMessage(find));
  result.find = find;
  return result;
}

std::string SizeText(Size size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// True when `decoded` has, within rounding, the aspect ratio of `expected`.
bool SameShape(Size decoded, Size expected) {
  // Compares the two ratios by cross-multiplying in 64 bits, with no division. For decoded 1500 x
  // 1001 against expected 6000 x 4000: a = 6,000,000, b = 6,006,000, so the difference is 6,000,
  // which is within 6000 + 4000 = 10,000.
  const std::uint64_t a = static_cast<std::uint64_t>(decoded.width) * expected.height;
  const std::uint64_t b = static_cast<std::uint64_t>(decoded.height) * expected.width;
  const std::uint64_t difference = a > b ? a - b : b - a;
  // A scaled decode rounds each side up by less than one pixel.
  return difference <= static_cast<std::uint64_t>(expected.width) + expected.height;
}

RoadResult DecodeJpeg(previews::ByteSource& source, const previews::Preview& preview, Size cover,
                      picture::Image& decoded) {
  // Checked before any allocation, so an oversized declared length takes no memory.
  if (preview.length > kMaxPreviewBytes) {
    return Failure(RoadError::kTooLarge, "The preview picture is too large to read: " +
                                             std::to_string(preview.length) + " bytes");
  }
  // Not zero-filled first: the read fills it whole.
  const std::size_t size = static_cast<std::size_t>(preview.length);
  // With nothrow new, a failed allocation gives null and maps to kNoMemory. A length of 0 still
  // asks for one byte.
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
  if (!bytes) return Failure(RoadError::kNoMemory, "Out of memory for the preview picture");
  // A failed read is reported as a find failure with kReadFailed, not as a decode failure.
  if (!source.Read(preview.offset, bytes.get(), size))
    return FindFailure(previews::FindError::kReadFailed);
  std::string error;
  // cover is the least size the scaled decode must reach. kMaxDecodedPixels bounds the decoded
  // picture.
  switch (platform::DecodeJpegScaled(bytes.get(), size, cover.width, cover.height,
                                     kMaxDecodedPixels, decoded, error)) {
    case platform::DecodeError::kOk:
      return {};
    case platform::DecodeError::kTooLarge:
      return Failure(RoadError::kTooLarge, "The preview picture is too large to decode: " + error);
    case platform::DecodeError::kNoMemory:
      return Failure(RoadError::kNoMemory, "Out of memory for the preview picture");
    // kBadData, and any value not listed, falls through to the generic decode failure below.
    case platform::DecodeError::kBadData:
      break;
  }
  return Failure(RoadError::kDecode, "The preview picture cannot be decoded: " + error);
}

}  // namespace

RoadResult MakeThumbnail(previews::ByteSource& source, previews::Box box, picture::Image& out) {
  const previews::FindResult found = previews::FindPreviews(source);
  if (found.error != previews::FindError::kOk) return FindFailure(found.error);
  return MakeThumbnailOf(source, found.description, box, out);
}

RoadResult MakeThumbnailOf(previews::ByteSource& source, const previews::Description& description,
                           previews::Box box, picture::Image& out) {
  // A negative index means no preview was chosen. The vector is indexed only after this check.
  const int chosen = previews::ChoosePreview(description, box);
  if (chosen < 0) return FindFailure(previews::FindError::kNoPreview);
  const previews::Preview& preview = description.previews[static_cast<std::size_t>(chosen)];
  const int orientation = description.orientation;
  const Size boxSize{box.width, box.height};
  const Size stored{preview.width, preview.height};
  // The thumbnail's size, upright, and the same turned back to the preview as stored: the
  // least that the decode must cover.
  const Size upright = picture::FittedSize(picture::OrientedSize(stored, orientation), boxSize);
  // target is not const because it is recomputed below when the decoded size disagrees with the
  // declared one.
  Size target = picture::OrientedSize(upright, orientation);

  RoadResult result;
  try {
    picture::Image decoded;
    if (preview.encoding == previews::Encoding::kJpeg) {
      result = DecodeJpeg(source, preview, target, decoded);
    } else {
      std::string error;
      if (!DecodeBarePreview(source, preview, decoded, error))
        result = Failure(RoadError::kDecode, error);
    }
    // A decode failure returns at once, with chosen already recorded.
    if (result.error != RoadError::kOk) {
      result.chosen = chosen;
      return result;
    }
    const Size got{static_cast<std::uint32_t>(decoded.width),
                   static_cast<std::uint32_t>(decoded.height)};
    // The refit runs when a decoded side is below target, or when the shape differs from the
    // declared one. For example, a file that declares 6000 x 4000 but whose picture is 4000 x 6000
    // is refitted from what was actually decoded.
    if (got.width < target.width || got.height < target.height || !SameShape(got, stored)) {
      // The picture is not the size that its file declared: fit what it really is.
      target = picture::OrientedSize(
          picture::FittedSize(picture::OrientedSize(got, orientation), boxSize), orientation);
    }
    // When no shrinking is needed, the decoded picture is moved rather than copied.
    picture::Image fitted =
        target == got ? std::move(decoded) : picture::Reduce(decoded, target.width, target.height);
    // A width of 0 from Reduce counts as a failure to fit.
    if (fitted.width == 0) {
      result =
          Failure(RoadError::kDecode, "The preview picture cannot be fitted: " + SizeText(got) +
                                          " into " + SizeText(target));
    } else if (orientation >= 2 && orientation <= 8) {
      // Frees decoded, which may still hold the full-size picture, before Orient makes another
      // one.
      decoded = {};
      out = picture::Orient(fitted, orientation);
    } else {
      out = std::move(fitted);
    }
  } catch (const std::bad_alloc&) {
    result = Failure(RoadError::kNoMemory, "Out of memory for the preview picture");
  }
  // chosen is recorded on both the success path and the caught out-of-memory path.
  result.chosen = chosen;
  return result;
}

}  // namespace vantrel::fitted
