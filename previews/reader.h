// Range-checked reads of 16- and 32-bit numbers in a file's byte order.
#pragma once

#include <cstdint>

#include "previews/byte_source.h"

namespace vantrel::previews {

class Reader {
 public:
  Reader(ByteSource& source, bool bigEndian) : source_(source), bigEndian_(bigEndian) {}
  ByteSource& source() const { return source_; }
  bool bigEndian() const { return bigEndian_; }
  void setBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

  bool U8(std::uint64_t offset, std::uint8_t& value) const;
  bool U16(std::uint64_t offset, std::uint16_t& value) const;
  bool U32(std::uint64_t offset, std::uint32_t& value) const;
  bool Bytes(std::uint64_t offset, void* out, std::size_t length) const {
    return source_.Read(offset, out, length);
  }

 private:
  ByteSource& source_;
  bool bigEndian_;
};

// Decoding of numbers already in memory.
std::uint16_t LoadU16(const std::uint8_t* p, bool bigEndian);
std::uint32_t LoadU32(const std::uint8_t* p, bool bigEndian);

}  // namespace vantrel::previews
