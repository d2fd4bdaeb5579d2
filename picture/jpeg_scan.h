// Whether a baseline JPEG's coded data is whole: every block of the picture decodes with the
// file's own Huffman tables before the data ends. For decoders that quietly fill what they
// cannot decode (with gray, or the last good row) instead of failing, so that a damaged or cut
// preview is refused rather than shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel::picture {

enum class JpegScan {
  kWhole,      // every block decodes
  kDamaged,    // a table is missing, a code is invalid, or the data ends early; see `why`
  kUnchecked,  // not a single-scan Huffman JPEG (progressive, arithmetic, ...): left to the decoder
};

// Walks the markers from SOI to the first scan and Huffman-decodes that scan's blocks without
// computing any pixel. Bounded by the data's length: every block takes at least two bits.
JpegScan CheckJpegScan(const std::uint8_t* data, std::size_t size, std::string& why);

}  // namespace vantrel::picture
