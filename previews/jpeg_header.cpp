/*
 * Bounded scans of a JPEG lying in [offset, offset + length) of a ByteSource. ReadJpegHeader walks
 * marker segments from SOI to the first SOS, taking the sides from the frame header. FindJpegEnd
 * walks segments and entropy-coded data to the EOI to measure the JPEG's real length. FindJpegExif
 * looks in the first few segments for an APP1 "Exif" block and returns where its TIFF data lies.
 * Each scan fails on a range outside the source or any read past `length`.
 */
#include "previews/jpeg_header.h"

#include <algorithm>

namespace vantrel::previews {
namespace {

// Enough for any camera's header (EXIF, maker APPn, tables); more is damage.
constexpr int kMaxSegments = 512;
// The most 0xFF fill bytes allowed before one marker code.
constexpr int kMaxFillBytes = 64;

bool IsFrameHeader(std::uint8_t marker) {
  // The SOF markers, without DHT (0xC4), JPG (0xC8) and DAC (0xCC), which share that range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool ReadJpegHeader(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                    JpegHeader& header) {
  // Four bytes at least: SOI and one marker.
  if (!RangeInside(offset, length, source.Size()) || length < 4) return false;
  const std::uint64_t end = offset + length;
  std::uint8_t b[8];
  if (!source.Read(offset, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  std::uint64_t pos = offset + 2;
  bool frame = false;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    // A marker: 0xFF, maybe more 0xFF fill bytes, then the code.
    std::uint8_t marker = 0;
    for (int fill = 0;; ++fill) {
      if (fill > kMaxFillBytes || end - pos < 2 || !source.Read(pos, b, 2) || b[0] != 0xFF)
        return false;
      if (b[1] != 0xFF) break;
      ++pos;
    }
    marker = b[1];
    pos += 2;
    // TEM and the restart markers carry no length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // A second SOI, an EOI before any scan, or a stuffed 0x00 outside entropy data means the
    // header is damaged.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return false;
    if (end - pos < 2 || !source.Read(pos, b, 2)) return false;
    const std::uint32_t size = std::uint32_t{b[0]} << 8 | b[1];
    // The size counts its own two bytes, and the whole segment must end within `length`.
    if (size < 2 || end - pos < size) return false;
    if (IsFrameHeader(marker)) {
      // Precision, height, width and component count follow the length. For example, bytes 08 01
      // E0 02 80 03 give height 480, width 640 and 3 components.
      if (size < 8 || !source.Read(pos + 2, b, 6)) return false;
      header.height = std::uint32_t{b[1]} << 8 | b[2];
      header.width = std::uint32_t{b[3]} << 8 | b[4];
      header.components = b[5];
      header.frame = marker;
      frame = header.width > 0 && header.height > 0 && header.components > 0;
    }
    // A scan is accepted only when the last frame header before it had nonzero sides and
    // components.
    if (marker == 0xDA) return frame;
    pos += size;
  }
  return false;
}

bool FindJpegEnd(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                 std::uint64_t& jpegLength) {
  if (!RangeInside(offset, length, source.Size()) || length < 4) return false;
  const std::uint64_t end = offset + length;
  std::uint8_t b[4];
  std::uint64_t pos = offset + 2;  // past SOI
  bool inScan = false;
  int segments = 0;
  std::uint8_t block[4096];
  while (pos < end) {
    if (!inScan) {
      if (++segments > kMaxSegments || end - pos < 2 || !source.Read(pos, b, 2) || b[0] != 0xFF)
        return false;
      const std::uint8_t marker = b[1];
      if (marker == 0xFF) {  // fill
        ++pos;
        continue;
      }
      pos += 2;
      if (marker == 0xD9) {
        // The length includes the EOI. For example, an offset of 100 with the EOI's code at 5000
        // leaves pos at 5002, so jpegLength is 4902.
        jpegLength = pos - offset;
        return true;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
      if (marker == 0xD8 || marker == 0x00 || end - pos < 2 || !source.Read(pos, b, 2))
        return false;
      const std::uint32_t size = std::uint32_t{b[0]} << 8 | b[1];
      if (size < 2 || end - pos < size) return false;
      pos += size;
      // After the SOS segment's header comes entropy-coded data. Any other segment keeps the walk
      // among segments.
      inScan = marker == 0xDA;
      continue;
    }
    // Entropy-coded data: 0xFF is followed by a stuffed 0x00, a restart code or a marker.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end - pos));
    if (!source.Read(pos, block, n)) return false;
    std::size_t i = 0;
    for (; i + 1 < n; ++i) {
      if (block[i] != 0xFF) continue;
      const std::uint8_t code = block[i + 1];
      // Stuffed zeros, fill bytes and restart markers belong to the scan. Any other code ends it.
      if (code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) continue;
      break;
    }
    if (i + 1 < n) {
      // pos now points at the marker's 0xFF, so the segment walk reads it next. It may be the EOI
      // or another SOS.
      pos += i;  // a marker: back to segments
      inScan = false;
    } else {
      if (n < 2) return false;
      // Stopping one byte short means a 0xFF in the block's last byte is read again together with
      // its code.
      pos += n - 1;  // the last byte may begin a marker
    }
  }
  return false;
}

bool FindJpegExif(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                  std::uint64_t& tiffOffset, std::uint64_t& tiffLength) {
  // The EXIF block comes first or close to it (after JFIF at most): a few segments suffice.
  constexpr int kSegmentsSearched = 8;
  if (!RangeInside(offset, length, source.Size()) || length < 4) return false;
  const std::uint64_t end = offset + length;
  std::uint8_t b[10];
  if (!source.Read(offset, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  std::uint64_t pos = offset + 2;
  for (int segment = 0; segment < kSegmentsSearched; ++segment) {
    // Unlike the other scans, this one allows no fill bytes between segments.
    if (end - pos < 4 || !source.Read(pos, b, 4) || b[0] != 0xFF) return false;
    const std::uint8_t marker = b[1];
    const std::uint32_t size = std::uint32_t{b[2]} << 8 | b[3];
    if (marker == 0xDA || marker == 0xD9 || size < 2 || end - pos - 2 < size) return false;
    // At least the 6-byte identifier and an 8-byte TIFF header must fit in the segment.
    if (marker == 0xE1 && size >= 2 + 6 + 8 && source.Read(pos + 4, b, 6) &&
        std::equal(b, b + 6, "Exif\0\0")) {
      // The TIFF data follows the marker, the length and "Exif\0\0". For example, size 1000 at pos
      // P gives tiffOffset P + 10 and tiffLength 992.
      tiffOffset = pos + 4 + 6;
      tiffLength = size - 2 - 6;
      return true;
    }
    pos += 2 + size;
  }
  return false;
}

}  // namespace vantrel::previews
