/*
 * Reads a COM IStream through the preview code's byte-source interface. OpenStreamSource measures
 * the stream once, from Stat or by seeking to its end, then wraps it in a StreamSource. The
 * StreamSource takes its own reference and releases it when destroyed. Each read first seeks to
 * its offset, so the stream's position at open time, even left at the end by the size fallback,
 * does not matter.
 */
#include "platform/win32/stream_source.h"

#include <windows.h>

#include <cstdio>
#include <new>

namespace vantrel::platform {
namespace {

class StreamSource : public previews::ByteSource {
 public:
  StreamSource(IStream* stream, std::uint64_t size) : stream_(stream), size_(size) {
    stream_->AddRef();
  }
  ~StreamSource() override { stream_->Release(); }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  std::uint64_t Size() const override { return size_; }

  bool Read(std::uint64_t offset, void* out, std::size_t length) override {
    if (!previews::RangeInside(offset, length, size_)) return false;
    // An empty in-range read succeeds without touching the stream, even at offset equal to the
    // size.
    if (length == 0) return true;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (FAILED(stream_->Seek(to, STREAM_SEEK_SET, nullptr))) return false;
    auto* p = static_cast<char*>(out);
    while (length > 0) {
      // IStream::Read takes a ULONG count, so longer ranges are read in pieces of at most 2^30
      // bytes.
      const ULONG chunk = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
      ULONG got = 0;
      const HRESULT hr = stream_->Read(p, chunk, &got);
      // S_FALSE with fewer bytes is the end of the stream; a stream that gives nothing more
      // before the range is whole has shrunk under us.
      if (FAILED(hr) || got == 0 || got > chunk) return false;
      p += got;
      length -= got;
    }
    return true;
  }

 private:
  IStream* stream_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<previews::ByteSource> OpenStreamSource(IStream* stream, std::string& error) {
  if (stream == nullptr) {
    error = "no stream";
    return nullptr;
  }
  std::uint64_t size = 0;
  STATSTG stat = {};
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) {
    size = stat.cbSize.QuadPart;
  } else {
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER end = {};
    hr = stream->Seek(zero, STREAM_SEEK_END, &end);
    if (FAILED(hr)) {
      char text[96];
      std::snprintf(text, sizeof text, "cannot tell the stream's size (0x%08lX)",
                    static_cast<unsigned long>(hr));
      error = text;
      return nullptr;
    }
    size = end.QuadPart;
  }
  // Allocation failure is reported through `error` like the other failures rather than thrown; the
  // constructor adds its own reference, so the caller keeps the one it had.
  StreamSource* source = new (std::nothrow) StreamSource(stream, size);
  if (source == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  return std::unique_ptr<previews::ByteSource>(source);
}

}  // namespace vantrel::platform
