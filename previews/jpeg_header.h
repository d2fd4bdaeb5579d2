// Reading a JPEG's header: SOI, then the markers up to the first scan.
#pragma once

#include <cstdint>

#include "previews/byte_source.h"

namespace vantrel::previews {

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
};

// True when the `length` bytes at `offset` begin with SOI and a well-formed run of marker
// segments, one of them a frame header (SOF) with non-zero sides, up to a start of scan that
// lies inside the range. Bounded: at most a fixed number of segments are read.
bool ReadJpegHeader(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                    JpegHeader& header);

}  // namespace vantrel::previews
