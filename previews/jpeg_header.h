// Reading a JPEG's header: SOI, then the markers up to the first scan.
#pragma once

#include <cstdint>

#include "previews/byte_source.h"

namespace vantrel::previews {

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::uint8_t frame = 0;  // the SOF marker's code: 0xC0 baseline, 0xC2 progressive, ...
};

// True for the lossless frame kinds, which cameras use for sensor data and never for a
// picture to show.
constexpr bool IsLosslessFrame(std::uint8_t frame) {
  return frame == 0xC3 || frame == 0xC7 || frame == 0xCB || frame == 0xCF;
}

// True when the `length` bytes at `offset` begin with SOI and a well-formed run of marker
// segments, one of them a frame header (SOF) with non-zero sides, up to a start of scan that
// lies inside the range. Bounded: at most a fixed number of segments are read.
bool ReadJpegHeader(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                    JpegHeader& header);

// Finds the end of the JPEG whose SOI is at `offset`, within `length` bytes: its segments, its
// scans and the markers between them, up to and with EOI. True with `jpegLength` (EOI's end
// less `offset`) when EOI lies in the range. Reads every byte up to EOI: for short ranges.
bool FindJpegEnd(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                 std::uint64_t& jpegLength);

// Finds the TIFF structure of the EXIF block (APP1 "Exif\0\0") among the first segments of
// the JPEG at `offset`. True with the structure's offset and length when there is one.
bool FindJpegExif(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                  std::uint64_t& tiffOffset, std::uint64_t& tiffLength);

}  // namespace vantrel::previews
