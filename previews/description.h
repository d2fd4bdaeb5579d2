// What the preview finder tells about a raw file: its container, camera, orientation and every
// whole preview picture it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::previews {

enum class Container { kUnknown, kTiff, kCr3, kCiff, kMrm, kRaf, kX3f, kRollei };

// How a preview's bytes are stored.
enum class Encoding {
  kJpeg,    // a JPEG file, SOI to EOI
  kRgb8,    // bare 8-bit RGB pixels, rows `rowBytes` apart (padding after each row skipped)
  kRgb565,  // bare 16-bit 5-6-5 RGB pixels, rows `rowBytes` apart, in `bigEndian` order
  // A Kodak "DCS Pro" coded luma/chroma thumbnail. `offset` is its first coded byte and
  // `length` the bytes the code may take from there: the decoder reads no further, and a code
  // that asks for more is damaged. `width` and `height` are the picture's sides as the file
  // gives them; the code covers them rounded up to even, and the decoder crops back to them.
  // The code has one byte order of its own: `rowBytes` and `bigEndian` are not used.
  kKodakYuv,
};

struct Preview {
  std::uint64_t offset = 0;  // absolute, in the source
  std::uint64_t length = 0;  // bytes from `offset`
  Encoding encoding = Encoding::kJpeg;
  std::uint32_t width = 0;  // as stored, before the orientation is applied
  std::uint32_t height = 0;
  std::string where;           // e.g. "IFD0", "SubIFD1", "EXIF IFD1", "maker note", "CR3 PRVW"
  std::uint32_t rowBytes = 0;  // bare pixels: bytes from the start of one row to the next
  bool bigEndian = false;      // bare 16-bit pixels and coded thumbnails: the file's order
};

struct Description {
  Container container = Container::kUnknown;
  std::string make;
  std::string model;
  int orientation = 1;            // the EXIF values 1 to 8
  std::vector<Preview> previews;  // the whole ones, in the order found
  int cutPreviews = 0;  // previews named by the file that are not whole (cut off or damaged)
};

const char* ContainerName(Container container);  // "TIFF", "CR3", "CIFF", ...
const char* EncodingName(Encoding encoding);     // "jpeg", "rgb8", "rgb565", "kodak-yuv"

// The box a thumbnail is asked for; a side of 0 means no limit on that side, so a box of
// 0 x 0 asks for the largest preview.
struct Box {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// True for orientations 5 to 8, which swap width and height.
constexpr bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace vantrel::previews
