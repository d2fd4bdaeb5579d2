/*
 * Decodes 16- and 32-bit numbers from bytes in either byte order, and reads them through the
 * source at a given offset, failing when the source cannot supply the bytes.
 */
#include "previews/reader.h"

namespace vantrel::previews {

std::uint16_t LoadU16(const std::uint8_t* p, bool bigEndian) {
  // Big-endian takes p[0] as the high byte: bytes 0x12 0x34 give 0x1234 big-endian, 0x3412
  // little-endian.
  return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                   : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t LoadU32(const std::uint8_t* p, bool bigEndian) {
  // Widening each byte before shifting keeps the shift by 24 out of signed int.
  return bigEndian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                         std::uint32_t{p[2]} << 8 | p[3]
                   : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[1]} << 8 | p[0];
}

bool Reader::U8(std::uint64_t offset, std::uint8_t& value) const {
  return source_.Read(offset, &value, 1);
}

bool Reader::U16(std::uint64_t offset, std::uint16_t& value) const {
  std::uint8_t b[2];
  // The value is set only after the read succeeds, so a failed read leaves it unchanged.
  if (!source_.Read(offset, b, 2)) return false;
  value = LoadU16(b, bigEndian_);
  return true;
}

bool Reader::U32(std::uint64_t offset, std::uint32_t& value) const {
  std::uint8_t b[4];
  if (!source_.Read(offset, b, 4)) return false;
  value = LoadU32(b, bigEndian_);
  return true;
}

}  // namespace vantrel::previews
