#include "previews/collector.h"

#include "previews/jpeg_header.h"

namespace vantrel::previews {
namespace {

// No camera stores a preview with a side this long; larger claims are damage.
constexpr std::uint32_t kMaxSide = 65535;

std::string Trimmed(std::string_view text) {
  std::size_t end = text.find('\0');
  if (end == std::string_view::npos) end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

// The bytes that bare pixels of `preview` need, or 0 when the sizes make no sense.
std::uint64_t BarePixelBytes(const Preview& preview, std::uint32_t bytesPerPixel) {
  const std::uint64_t row = std::uint64_t{preview.width} * bytesPerPixel;
  if (preview.rowBytes < row) return 0;
  return std::uint64_t{preview.rowBytes} * (preview.height - 1) + row;
}

}  // namespace

std::uint32_t OrientationOfRotation(std::int32_t degrees) {
  switch (((degrees % 360) + 360) % 360) {
    case 0:
      return 1;
    case 90:
      return 6;
    case 180:
      return 3;
    case 270:
      return 8;
  }
  return 0;
}

bool Collector::Offer(Preview preview) {
  Description& d = description_;
  for (const Preview& kept : d.previews) {
    if (kept.offset == preview.offset && kept.length == preview.length) return false;
  }
  if (d.previews.size() >= kMaxPreviews) return false;
  bool whole = preview.length > 0 && RangeInside(preview.offset, preview.length, source_.Size());
  if (whole && preview.encoding == Encoding::kJpeg) {
    JpegHeader header;
    // A wrong first byte is read as the SOI's 0xFF; the rest must still be a JPEG header.
    PatchedSource repaired(source_, preview.offset, 0xFF);
    ByteSource& bytes = preview.repairSoi ? static_cast<ByteSource&>(repaired) : source_;
    whole = ReadJpegHeader(bytes, preview.offset, preview.length, header);
    // Lossless JPEG holds sensor data (CR2's raw image, DNG's tiles): never a picture.
    if (whole && IsLosslessFrame(header.frame)) return false;
    if (whole && (preview.width == 0 || preview.height == 0)) {
      preview.width = header.width;
      preview.height = header.height;
    }
  }
  if (whole) {
    whole = preview.width > 0 && preview.height > 0 && preview.width <= kMaxSide &&
            preview.height <= kMaxSide;
  }
  if (whole && (preview.encoding == Encoding::kRgb8 || preview.encoding == Encoding::kRgb565)) {
    const std::uint32_t bytesPerPixel = preview.encoding == Encoding::kRgb8 ? 3 : 2;
    if (preview.rowBytes == 0) preview.rowBytes = preview.width * bytesPerPixel;
    const std::uint64_t needed = BarePixelBytes(preview, bytesPerPixel);
    whole = needed != 0 && needed <= preview.length;
  }
  if (!whole) {
    ++d.cutPreviews;
    return false;
  }
  d.previews.push_back(std::move(preview));
  return true;
}

void Collector::SetMake(std::string_view text) {
  if (description_.make.empty()) description_.make = Trimmed(text);
}

void Collector::SetModel(std::string_view text) {
  if (description_.model.empty()) description_.model = Trimmed(text);
}

void Collector::SetOrientation(std::uint32_t value) {
  if (orientationSet_ || value < 1 || value > 8) return;
  description_.orientation = static_cast<int>(value);
  orientationSet_ = true;
}

}  // namespace vantrel::previews
