// Helpers shared by the preview finder's tests: running the finder over bytes or a real file.
#pragma once

#include <string>

#include "previews/byte_source.h"
#include "previews/find.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_file.h"

namespace vantrel::previews::testing {

inline FindResult FindIn(const fixtures::Bytes& bytes) {
  MemorySource source(bytes.data(), bytes.size());
  return FindPreviews(source);
}

// "WxH encoding where" of every preview, in the order found.
inline std::string Summary(const Description& d) {
  std::string out;
  for (const Preview& p : d.previews) {
    if (!out.empty()) out += ", ";
    out += std::to_string(p.width) + "x" + std::to_string(p.height) + " " +
           EncodingName(p.encoding) + " " + p.where;
  }
  return out;
}

// One of the shared real camera files, whole.
inline fixtures::Bytes SampleBytes(const std::string& name) {
  return fixtures::ReadFileBytes(std::string(VANTREL_SAMPLES_DIR) + "/" + name);
}

// The first `size` bytes of `bytes`: a file cut short.
inline fixtures::Bytes Cut(const fixtures::Bytes& bytes, std::size_t size) {
  return fixtures::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A source that fails every read outside one range: reads must keep to it.
class FencedSource : public ByteSource {
 public:
  FencedSource(ByteSource& inner, std::uint64_t offset, std::uint64_t length)
      : inner_(inner), offset_(offset), length_(length) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  bool Read(std::uint64_t offset, void* out, std::size_t length) override {
    if (offset < offset_ || length > length_ || offset - offset_ > length_ - length) {
      ++strayReads_;
      return false;
    }
    return inner_.Read(offset, out, length);
  }
  int strayReads() const { return strayReads_; }

 private:
  ByteSource& inner_;
  std::uint64_t offset_;
  std::uint64_t length_;
  int strayReads_ = 0;
};

}  // namespace vantrel::previews::testing
