// Canon CIFF (CRW): "II" or "MM", the header's length (where the root heap starts) and
// "HEAPCCDR" at 6. A heap ends with the offset of its directory, relative to the heap's start;
// the directory is a 16-bit count of 10-byte records: tag, size and offset (relative to the
// heap's start). A tag's top two bits say where its value is kept (0: in the heap; otherwise in
// the record itself), bits 11-13 its kind (0x2800 and 0x3000: a nested heap).
#include <cstring>

#include "previews/containers.h"
#include "previews/reader.h"

namespace vantrel::previews {
namespace {

constexpr std::uint16_t kMakeModel = 0x080A;  // the make, NUL, the model, NUL
constexpr std::uint16_t kImageInfo = 0x1810;  // width, height, pixel aspect, rotation, ...
constexpr std::uint16_t kJpegImage = 0x2007;  // the preview
constexpr std::uint16_t kThumbnail = 0x2008;  // the thumbnail (a JPEG in most files)

// Canon's heaps nest three levels deep; the bounds leave room and stop self-nesting heaps.
constexpr int kMaxDepth = 8;
constexpr int kMaxHeaps = 256;
constexpr int kMaxRecords = 16384;

constexpr std::size_t kMaxText = 128;  // of the make and model record read

class CiffWalker {
 public:
  CiffWalker(Collector& collector, bool bigEndian)
      : collector_(collector), reader_(collector.source(), bigEndian) {}

  // The heap of `length` bytes at `start`, within the file.
  void Heap(std::uint64_t start, std::uint64_t length, int depth) {
    if (depth > kMaxDepth || heaps_ >= kMaxHeaps || length < 6) return;
    ++heaps_;
    std::uint32_t directory = 0;
    std::uint16_t count = 0;
    if (!reader_.U32(start + length - 4, directory) || directory > length - 6 ||
        !reader_.U16(start + directory, count))
      return;
    // Records stop where the directory's offset begins.
    const std::uint64_t room = (length - 4 - directory - 2) / 10;
    const std::uint64_t records = count < room ? count : room;
    for (std::uint64_t i = 0; i < records && records_ < kMaxRecords; ++i, ++records_) {
      std::uint8_t record[10];
      if (!reader_.Bytes(start + directory + 2 + 10 * i, record, sizeof record)) return;
      const bool big = reader_.bigEndian();
      const std::uint16_t tag = LoadU16(record, big);
      const std::uint32_t size = LoadU32(record + 2, big);
      const std::uint32_t offset = LoadU32(record + 6, big);
      if ((tag & 0xC000) != 0) continue;  // a value kept in the record: nothing wanted there
      const std::uint64_t at = start + offset;
      const std::uint16_t kind = tag & 0x3800;
      if (kind == 0x2800 || kind == 0x3000) {
        // A nested heap lies inside its parent's values, before the directory.
        if (RangeInside(offset, size, directory)) Heap(at, size, depth + 1);
      } else if (tag == kJpegImage || tag == kThumbnail) {
        Preview p;
        p.offset = at;
        // A value lies among its heap's values; one that runs past them is not whole.
        p.length = RangeInside(offset, size, directory) ? size : 0;
        p.encoding = Encoding::kJpeg;
        p.where = tag == kJpegImage ? "CIFF 0x2007" : "CIFF 0x2008";
        collector_.Offer(std::move(p));
      } else if (tag == kMakeModel) {
        MakeModel(at, size);
      } else if (tag == kImageInfo && size >= 16) {
        std::uint32_t rotation = 0;
        if (reader_.U32(at + 12, rotation)) {
          collector_.SetOrientation(OrientationOfRotation(static_cast<std::int32_t>(rotation)));
        }
      }
    }
  }

 private:
  void MakeModel(std::uint64_t at, std::uint32_t size) {
    char text[kMaxText];
    const std::size_t n = size < kMaxText ? size : kMaxText;
    if (n == 0 || !reader_.Bytes(at, text, n)) return;
    const std::string_view all(text, n);
    const std::size_t nul = all.find('\0');
    collector_.SetMake(all.substr(0, nul));
    if (nul != std::string_view::npos) collector_.SetModel(all.substr(nul + 1));
  }

  Collector& collector_;
  Reader reader_;
  int heaps_ = 0;
  int records_ = 0;
};

}  // namespace

bool FindCiff(Collector& collector) {
  ByteSource& source = collector.source();
  std::uint8_t head[14];
  if (source.Size() < sizeof head || !source.Read(0, head, sizeof head)) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  const bool big = head[0] == 'M' && head[1] == 'M';
  if ((!little && !big) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0) return false;
  collector.description().container = Container::kCiff;
  const std::uint32_t headerLength = LoadU32(head + 2, big);
  if (headerLength >= sizeof head && headerLength < source.Size()) {
    CiffWalker(collector, big).Heap(headerLength, source.Size() - headerLength, 0);
  }
  return true;
}

}  // namespace vantrel::previews
