// Canon CR3: an ISO base media file of brand "crx ". Boxes of a 32-bit big-endian size (1: a
// 64-bit size follows the type; 0: the box runs to the end of its parent) and a four-character
// type; a "uuid" box carries a 16-byte identifier after its header.
//
// Where the previews are:
//   moov / uuid 85c0b687-820f-11e0-8111-f4ce462b6a48 / CMT1   the TIFF of IFD0: make, model,
//                                                              orientation
//   moov / uuid 85c0b687-... / THMB   4 bytes version and flags, width, height (16-bit),
//                                     the JPEG's length (32-bit), 4 bytes, the JPEG
//   moov / trak (the first) / mdia / minf / stbl / stsz, co64 or stco   the first sample of
//                                     the first track: the full-size JPEG
//   uuid eaf42b5e-1c98-4b88-b9fb-b7dc406e4d16   8 bytes, then a PRVW box: 4 bytes, 2 bytes,
//                                     width, height (16-bit), 2 bytes, the JPEG's length
//                                     (32-bit), the JPEG
#include <cstring>

#include "previews/containers.h"
#include "previews/reader.h"

namespace vantrel::previews {
namespace {

constexpr std::uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr std::uint8_t kPreviewUuid[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                           0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

// Deeper than any box this walker looks into (stsz lies five levels down), and more boxes than
// a camera writes: a file that needs more is damaged or crafted.
constexpr int kMaxDepth = 8;
constexpr int kMaxBoxes = 4096;
// The brands listed in "ftyp" that are looked at.
constexpr int kMaxBrands = 64;

constexpr std::uint32_t Type(const char (&text)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8 |
         static_cast<std::uint8_t>(text[3]);
}

struct Box {
  std::uint32_t type = 0;
  std::uint64_t start = 0;    // the box's first byte
  std::uint64_t payload = 0;  // after the header (and a uuid box's identifier)
  std::uint64_t end = 0;      // the box's end, within its parent's
  std::uint8_t uuid[16] = {};
};

class Cr3Walker {
 public:
  explicit Cr3Walker(Collector& collector)
      : collector_(collector), reader_(collector.source(), true) {}

  // Calls `visit(box)` for each box in [begin, end), in order. A box that says it runs past
  // its parent ends the walk of that parent, unless the parent reaches the end of the file:
  // then the file was cut short, and the box is taken up to the end of the file.
  template <typename Visit>
  void ForEachBox(std::uint64_t begin, std::uint64_t end, int depth, Visit&& visit) {
    if (depth > kMaxDepth) return;
    const std::uint64_t fileSize = collector_.source().Size();
    std::uint64_t at = begin;
    while (end - at >= 8 && boxes_ < kMaxBoxes) {
      ++boxes_;
      std::uint8_t head[8];
      if (!reader_.Bytes(at, head, sizeof head)) return;
      Box box;
      box.start = at;
      box.type = LoadU32(head + 4, true);
      std::uint64_t size = LoadU32(head, true);
      std::uint64_t header = 8;
      if (size == 1) {
        std::uint8_t large[8];
        if (end - at < 16 || !reader_.Bytes(at + 8, large, sizeof large)) return;
        size = std::uint64_t{LoadU32(large, true)} << 32 | LoadU32(large + 4, true);
        header = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (box.type == Type("uuid")) {
        if (end - at < header + 16 || !reader_.Bytes(at + header, box.uuid, 16)) return;
        header += 16;
      }
      if (size < header) return;
      bool last = false;
      if (size > end - at) {
        if (end != fileSize) return;
        size = end - at;
        last = true;
      }
      box.payload = at + header;
      box.end = at + size;
      visit(box, depth);
      if (last) return;
      at = box.end;
    }
  }

  void Walk() {
    ForEachBox(0, collector_.source().Size(), 0, [this](const Box& box, int depth) {
      if (box.type == Type("moov")) {
        Movie(box, depth + 1);
      } else if (box.type == Type("uuid") && Same(box.uuid, kPreviewUuid)) {
        // 8 bytes, then boxes, among them PRVW.
        if (box.end - box.payload < 8) return;
        ForEachBox(box.payload + 8, box.end, depth + 1, [this](const Box& inner, int) {
          if (inner.type == Type("PRVW")) PreviewBox(inner);
        });
      }
    });
  }

 private:
  static bool Same(const std::uint8_t (&a)[16], const std::uint8_t (&b)[16]) {
    return std::memcmp(a, b, 16) == 0;
  }

  void Movie(const Box& moov, int depth) {
    bool firstTrack = true;
    ForEachBox(moov.payload, moov.end, depth, [&](const Box& box, int level) {
      if (box.type == Type("uuid") && Same(box.uuid, kCanonUuid)) {
        ForEachBox(box.payload, box.end, level + 1, [this](const Box& inner, int) {
          if (inner.type == Type("CMT1")) {
            WalkTiff(collector_, inner.payload, inner.end - inner.payload, false, "");
          } else if (inner.type == Type("THMB")) {
            Thumbnail(inner);
          }
        });
      } else if (box.type == Type("trak") && firstTrack) {
        firstTrack = false;
        Track(box, level + 1);
      }
    });
  }

  // THMB: 4 bytes, width and height, the JPEG's length, 4 bytes, the JPEG.
  void Thumbnail(const Box& box) {
    std::uint32_t length = 0;
    if (box.end - box.payload < 16 || !reader_.U32(box.payload + 8, length)) return;
    OfferJpeg(box.payload + 16, InBox(box, 16, length), "CR3 THMB");
  }

  // PRVW: 4 bytes, 2 bytes, width and height, 2 bytes, the JPEG's length, the JPEG.
  void PreviewBox(const Box& box) {
    std::uint32_t length = 0;
    if (box.end - box.payload < 16 || !reader_.U32(box.payload + 12, length)) return;
    OfferJpeg(box.payload + 16, InBox(box, 16, length), "CR3 PRVW");
  }

  // The first sample of the track: its size from stsz, its place from the first chunk's
  // offset in co64 or stco.
  void Track(const Box& trak, int depth) {
    std::uint64_t sampleSize = 0, chunkOffset = 0;
    bool haveSize = false, haveOffset = false;
    // trak / mdia / minf / stbl: each level looks for the next box of the path.
    static constexpr std::uint32_t kPath[] = {Type("mdia"), Type("minf"), Type("stbl")};
    Box table = trak;
    for (std::uint32_t step : kPath) {
      bool found = false;
      ForEachBox(table.payload, table.end, depth++, [&](const Box& box, int) {
        if (!found && box.type == step) {
          table = box;
          found = true;
        }
      });
      if (!found) return;
    }
    ForEachBox(table.payload, table.end, depth, [&](const Box& box, int) {
      std::uint32_t count = 0, value = 0;
      if (box.type == Type("stsz") && !haveSize && box.end - box.payload >= 12) {
        // version and flags, the size of every sample (0: each has its own), the count.
        if (!reader_.U32(box.payload + 4, value) || !reader_.U32(box.payload + 8, count) ||
            count == 0)
          return;
        if (value == 0 && (box.end - box.payload < 16 || !reader_.U32(box.payload + 12, value)))
          return;
        sampleSize = value;
        haveSize = true;
      } else if ((box.type == Type("co64") || box.type == Type("stco")) && !haveOffset) {
        // version and flags, the count, the offsets.
        const bool wide = box.type == Type("co64");
        if (box.end - box.payload < (wide ? 16u : 12u) || !reader_.U32(box.payload + 4, count) ||
            count == 0)
          return;
        std::uint32_t low = 0;
        if (wide) {
          if (!reader_.U32(box.payload + 8, value) || !reader_.U32(box.payload + 12, low)) return;
          chunkOffset = std::uint64_t{value} << 32 | low;
        } else {
          if (!reader_.U32(box.payload + 8, low)) return;
          chunkOffset = low;
        }
        haveOffset = true;
      }
    });
    if (haveSize && haveOffset) OfferJpeg(chunkOffset, sampleSize, "CR3 track 1");
  }

  // The JPEG's length when it lies inside its box from `at` bytes into the payload, else 0: a
  // JPEG that runs past its box (or past the end of a file cut short) is not whole.
  static std::uint64_t InBox(const Box& box, std::uint64_t at, std::uint64_t length) {
    return length <= box.end - box.payload - at ? length : 0;
  }

  void OfferJpeg(std::uint64_t offset, std::uint64_t length, const char* where) {
    Preview p;
    p.offset = offset;
    p.length = length;
    p.encoding = Encoding::kJpeg;
    p.where = where;  // the sides come from the JPEG's own header
    collector_.Offer(std::move(p));
  }

  Collector& collector_;
  Reader reader_;
  int boxes_ = 0;
};

// "ftyp" at 4, and "crx " as its major brand or among its compatible brands.
bool IsCr3(ByteSource& source) {
  std::uint8_t head[16];
  if (source.Size() < sizeof head || !source.Read(0, head, sizeof head)) return false;
  if (std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  if (std::memcmp(head + 8, "crx ", 4) == 0) return true;
  const std::uint64_t size = LoadU32(head, true);
  const std::uint64_t end = size < source.Size() ? size : source.Size();
  // Major brand, minor version, then the compatible brands from 16.
  for (std::uint64_t at = 16; at + 4 <= end && at < 16 + 4 * kMaxBrands; at += 4) {
    std::uint8_t brand[4];
    if (!source.Read(at, brand, 4)) return false;
    if (std::memcmp(brand, "crx ", 4) == 0) return true;
  }
  return false;
}

}  // namespace

bool FindCr3(Collector& collector) {
  if (!IsCr3(collector.source())) return false;
  collector.description().container = Container::kCr3;
  Cr3Walker(collector).Walk();
  return true;
}

}  // namespace vantrel::previews
