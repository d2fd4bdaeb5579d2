#include "previews/byte_source.h"

#include <cstring>

namespace vantrel::previews {

bool MemorySource::Read(std::uint64_t offset, void* out, std::size_t length) {
  if (!RangeInside(offset, length, size_)) return false;
  if (length != 0) std::memcpy(out, data_ + offset, length);
  return true;
}

bool CountingSource::Read(std::uint64_t offset, void* out, std::size_t length) {
  ++reads_;
  bytes_ += length;
  return inner_.Read(offset, out, length);
}

}  // namespace vantrel::previews
