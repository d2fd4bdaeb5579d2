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

bool PatchedSource::Read(std::uint64_t offset, void* out, std::size_t length) {
  if (!inner_.Read(offset, out, length)) return false;
  // Read succeeded, so [offset, offset + length) is inside the source: no overflow here.
  if (at_ >= offset && at_ - offset < length)
    static_cast<std::uint8_t*>(out)[at_ - offset] = value_;
  return true;
}

}  // namespace vantrel::previews
