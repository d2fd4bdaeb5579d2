// What the container walkers share: the source, the description being filled and the rule
// that only whole previews are offered.
#pragma once

#include <cstdint>

#include "previews/byte_source.h"
#include "previews/description.h"

namespace vantrel::previews {

// At most this many previews are kept from one file.
inline constexpr std::size_t kMaxPreviews = 32;

// The EXIF orientation of a picture that a clockwise turn by `degrees` makes upright, or 0
// when the angle is not a multiple of 90.
std::uint32_t OrientationOfRotation(std::int32_t degrees);

class Collector {
 public:
  Collector(ByteSource& source, Description& description)
      : source_(source), description_(description) {}
  ByteSource& source() const { return source_; }
  Description& description() const { return description_; }

  // Offers a preview. It is kept when it is whole: its bytes lie inside the source and, for a
  // JPEG, it begins with SOI (its first byte read as 0xFF when `repairSoi` is set) and its
  // header parses up to the first scan (a JPEG without width and height takes them from its
  // SOF). A preview already kept (same offset and length) is ignored; one that is not whole
  // counts in `cutPreviews`. A lossless JPEG is sensor data: neither kept nor counted. True
  // when kept.
  bool Offer(Preview preview);

  // Sets make or model once: the first non-empty text found wins. Trailing spaces and NULs go.
  void SetMake(std::string_view text);
  void SetModel(std::string_view text);
  // Sets the orientation once, when `value` is 1 to 8.
  void SetOrientation(std::uint32_t value);

 private:
  ByteSource& source_;
  Description& description_;
  bool orientationSet_ = false;
};

}  // namespace vantrel::previews
