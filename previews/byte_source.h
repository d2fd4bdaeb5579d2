// Where the preview finder reads from: a file, a block of memory, or (on Windows) a stream.
// Every read names its range; a range that is not wholly inside the source fails rather than
// inventing bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrel::previews {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes in the source.
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `length` bytes at `offset` into `out`. False when the range does not lie
  // wholly inside the source (checked without overflow) or the read itself fails.
  virtual bool Read(std::uint64_t offset, void* out, std::size_t length) = 0;
};

// True when [offset, offset + length) lies inside a source of `size` bytes.
constexpr bool RangeInside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// A source over memory that the caller keeps alive.
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* out, std::size_t length) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Counts what passes through another source: how many reads and how many bytes.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  bool Read(std::uint64_t offset, void* out, std::size_t length) override;
  std::uint64_t bytesRead() const { return bytes_; }
  std::uint64_t reads() const { return reads_; }

 private:
  ByteSource& inner_;
  std::uint64_t bytes_ = 0;
  std::uint64_t reads_ = 0;
};

// Another source with the byte at `at` read as `value`: a preview whose stored first byte is
// wrong, read as it should be.
class PatchedSource : public ByteSource {
 public:
  PatchedSource(ByteSource& inner, std::uint64_t at, std::uint8_t value)
      : inner_(inner), at_(at), value_(value) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  bool Read(std::uint64_t offset, void* out, std::size_t length) override;

 private:
  ByteSource& inner_;
  std::uint64_t at_;
  std::uint8_t value_;
};

}  // namespace vantrel::previews
