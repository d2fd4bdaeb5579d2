// TIFF-based raw files: every IFD of the chain, their SubIFDs, the EXIF IFD and its maker note.
// Only previews are offered: stored JPEGs and 8-bit RGB strips, never sensor data.
#include <algorithm>
#include <string>
#include <vector>

#include "previews/containers.h"
#include "previews/jpeg_header.h"
#include "previews/makernotes.h"
#include "previews/tiff_directory.h"

namespace vantrel::previews {
namespace {

using tiff::Directory;
using tiff::Entry;
using tiff::NumberOr;

// Bounds of one walk: more than any camera writes, few enough to cost next to nothing.
constexpr int kMaxIfds = 64;               // IFDs read, the EXIF IFD included
constexpr int kMaxDepth = 4;               // SubIFD nesting
constexpr std::uint32_t kMaxSubIfds = 32;  // IFDs listed by one SubIFDs entry
constexpr std::uint32_t kMaxStrips = 4096;
constexpr std::uint32_t kMaxText = 128;  // bytes of make and model read
constexpr std::uint32_t kLeastSide = 8;  // bare pixels smaller on both sides are placeholders

enum : std::uint16_t {
  kTagPanasonicJpeg = 0x002E,
  kTagNewSubfileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagMake = 271,
  kTagModel = 272,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagStripByteCounts = 279,
  kTagPlanarConfiguration = 284,
  kTagSubIfds = 330,
  kTagJpegOffset = 513,
  kTagJpegLength = 514,
  kTagExifIfd = 34665,
  kTagMakerNote = 37500,
  kTagDngVersion = 50706,
};

constexpr std::uint32_t kPhotometricRgb = 2;
constexpr std::uint32_t kPhotometricCfa = 32803;
constexpr std::uint32_t kPhotometricLinearRaw = 34892;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Header {
  bool bigEndian = false;
  std::uint16_t magic = 0;
  std::uint32_t firstIfd = 0;
};

// "II" or "MM", then 42 (TIFF), 0x55 (Panasonic RW2), "RO" or "RS" (Olympus ORF).
bool ReadHeader(ByteSource& source, std::uint64_t base, std::uint64_t length, Header& header) {
  std::uint8_t b[8];
  if (length < 8 || !source.Read(base, b, 8)) return false;
  if (!((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return false;
  header.bigEndian = b[0] == 'M';
  header.magic = LoadU16(b + 2, header.bigEndian);
  header.firstIfd = LoadU32(b + 4, header.bigEndian);
  return header.magic == 42 || header.magic == 0x55 || header.magic == 0x4F52 ||
         header.magic == 0x5352;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What the Kodak "DCS Pro" rule takes from the walk: the first width, height and strip met,
// the strip lowered by a later byte count as the driver of the extraction road does.
struct KodakStrip {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t offset = 0;
  std::string where;
};

class TiffWalk {
 public:
  TiffWalk(Collector& collector, std::uint64_t base, std::uint64_t length, bool bigEndian,
           bool previews, std::string prefix)
      : collector_(collector),
        reader_(collector.source(), bigEndian),
        base_(base),
        end_(base + length),
        previews_(previews),
        prefix_(std::move(prefix)) {}

  // Walks the chain from the first IFD. `panasonic`: IFD0 may hold RW2's embedded JPEG.
  void Walk(std::uint32_t firstIfd, bool panasonic);
  const KodakStrip& kodak() const { return kodak_; }

 private:
  bool Enter(std::uint64_t at);
  void WalkIfd(const Directory& ifd, int depth, const std::string& where,
               const std::string& childPrefix);
  void WalkExif(std::uint64_t at);
  std::string Text(const Entry& entry) const;
  void TakeCamera(const Directory& ifd);
  void NoteKodak(const Directory& ifd, const std::string& where);
  void OfferImage(const Directory& ifd, const std::string& where);
  void OfferStrips(const Directory& ifd, std::uint32_t compression, std::uint32_t photometric,
                   std::uint32_t interchangeAt, const std::string& where);
  void OfferPanasonicJpeg(const Directory& ifd);
  bool Offer(std::uint64_t offset, std::uint64_t length, const std::string& where);

  Collector& collector_;
  Reader reader_;
  std::uint64_t base_;
  std::uint64_t end_;
  bool previews_;
  std::string prefix_;
  bool dng_ = false;
  bool panasonic_ = false;
  int ifdsRead_ = 0;
  std::vector<std::uint64_t> visited_;
  KodakStrip kodak_;
};

// True the first time an IFD is reached, within the budget: loops and runaway lists end.
bool TiffWalk::Enter(std::uint64_t at) {
  if (at < base_ || at >= end_ || ifdsRead_ >= kMaxIfds) return false;
  for (const std::uint64_t seen : visited_) {
    if (seen == at) return false;
  }
  visited_.push_back(at);
  ++ifdsRead_;
  return true;
}

void TiffWalk::Walk(std::uint32_t firstIfd, bool panasonic) {
  panasonic_ = panasonic;
  std::uint32_t next = firstIfd;
  for (int index = 0; next != 0 && index < kMaxIfds; ++index) {
    const std::uint64_t at = base_ + next;
    next = 0;
    if (!Enter(at)) break;
    Directory ifd;
    if (!tiff::ReadDirectory(reader_, base_, at, end_, ifd)) break;
    next = ifd.next;
    const std::string where = prefix_ + "IFD" + std::to_string(index);
    if (index == 0) dng_ = ifd.Find(kTagDngVersion) != nullptr;
    // The SubIFDs of IFD0 are the file's own; those of later IFDs are named after them.
    const std::string childPrefix = index == 0 ? prefix_ : where + " ";
    TakeCamera(ifd);
    if (index == 0 && panasonic_) OfferPanasonicJpeg(ifd);
    WalkIfd(ifd, 0, where, childPrefix);
  }
}

void TiffWalk::WalkIfd(const Directory& ifd, int depth, const std::string& where,
                       const std::string& childPrefix) {
  NoteKodak(ifd, where);
  if (previews_) OfferImage(ifd, where);

  const Entry* subIfds = ifd.Find(kTagSubIfds);
  std::vector<std::uint32_t> children;
  if (subIfds != nullptr && depth < kMaxDepth &&
      tiff::Numbers(reader_, *subIfds, kMaxSubIfds, children)) {
    for (std::size_t j = 0; j < children.size(); ++j) {
      const std::uint64_t at = base_ + children[j];
      Directory child;
      if (!Enter(at) || !tiff::ReadDirectory(reader_, base_, at, end_, child)) continue;
      const std::string name = childPrefix + "SubIFD" + std::to_string(j);
      WalkIfd(child, depth + 1, name, name + " ");
    }
  }
  std::uint32_t exif = 0;
  if (const Entry* e = ifd.Find(kTagExifIfd); e != nullptr && tiff::Number(reader_, *e, 0, exif)) {
    WalkExif(base_ + exif);
  }
}

void TiffWalk::WalkExif(std::uint64_t at) {
  if (!Enter(at)) return;
  Directory exif;
  if (!tiff::ReadDirectory(reader_, base_, at, end_, exif)) return;
  const Entry* note = exif.Find(kTagMakerNote);
  if (note != nullptr && previews_) {
    WalkMakerNote(collector_, reader_, base_, *note, collector_.description().make,
                  prefix_ + "maker note");
  }
}

std::string TiffWalk::Text(const Entry& entry) const {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(entry.count, kMaxText));
  std::string text(n, '\0');
  if (entry.type != 2 || n == 0 || !reader_.Bytes(entry.valueAt, text.data(), n)) return {};
  return text;
}

void TiffWalk::TakeCamera(const Directory& ifd) {
  if (const Entry* make = ifd.Find(kTagMake)) collector_.SetMake(Text(*make));
  if (const Entry* model = ifd.Find(kTagModel)) collector_.SetModel(Text(*model));
  const std::uint32_t orientation = NumberOr(reader_, ifd, kTagOrientation, 0);
  collector_.SetOrientation(orientation);
}

void TiffWalk::NoteKodak(const Directory& ifd, const std::string& where) {
  if (kodak_.width == 0) kodak_.width = NumberOr(reader_, ifd, kTagImageWidth, 0);
  if (kodak_.height == 0) kodak_.height = NumberOr(reader_, ifd, kTagImageLength, 0);
  if (kodak_.offset == 0) {
    kodak_.offset = NumberOr(reader_, ifd, kTagStripOffsets, 0);
    if (kodak_.offset != 0) kodak_.where = where;
  }
  // Files whose make is "KODAK" name the end of the coded data: its byte count lowers it.
  const std::uint32_t count = NumberOr(reader_, ifd, kTagStripByteCounts, kNone);
  if (count != kNone && StartsWith(collector_.description().make, "KODAK") &&
      static_cast<std::int32_t>(kodak_.offset) > static_cast<std::int32_t>(count)) {
    kodak_.offset -= count;
  }
}

bool TiffWalk::Offer(std::uint64_t offset, std::uint64_t length, const std::string& where) {
  Preview preview;
  preview.offset = base_ + offset;
  preview.length = length;
  preview.encoding = Encoding::kJpeg;
  preview.where = where;
  return collector_.Offer(std::move(preview));
}

void TiffWalk::OfferImage(const Directory& ifd, const std::string& where) {
  const std::uint32_t photometric = NumberOr(reader_, ifd, kTagPhotometric, kNone);
  if (photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw) return;
  // A DNG's main image (NewSubfileType 0) is the sensor's, whatever it is stored as.
  if (dng_ && NumberOr(reader_, ifd, kTagNewSubfileType, 0) == 0) return;

  const Entry* jpegOffset = ifd.Find(kTagJpegOffset);
  const Entry* jpegLength = ifd.Find(kTagJpegLength);
  std::uint32_t offset = 0, length = 0;
  std::uint32_t interchangeAt = kNone;
  if (jpegOffset != nullptr && jpegLength != nullptr &&
      tiff::Number(reader_, *jpegOffset, 0, offset) &&
      tiff::Number(reader_, *jpegLength, 0, length) && length != 0) {
    Offer(offset, length, where);
    interchangeAt = offset;
  }
  const std::uint32_t compression = NumberOr(reader_, ifd, kTagCompression, 1);
  OfferStrips(ifd, compression, photometric, interchangeAt, where);
}

// The strips as one run of bytes: a JPEG (compression 6 or 7) or 8-bit RGB pixels.
void TiffWalk::OfferStrips(const Directory& ifd, std::uint32_t compression,
                           std::uint32_t photometric, std::uint32_t interchangeAt,
                           const std::string& where) {
  const bool jpeg = compression == 6 || compression == 7;
  const bool plain = compression == 1;
  if (!jpeg && !plain) return;
  const Entry* offsetsEntry = ifd.Find(kTagStripOffsets);
  const Entry* countsEntry = ifd.Find(kTagStripByteCounts);
  if (offsetsEntry == nullptr || countsEntry == nullptr) return;
  const std::uint32_t width = NumberOr(reader_, ifd, kTagImageWidth, 0);
  const std::uint32_t height = NumberOr(reader_, ifd, kTagImageLength, 0);
  if (plain) {
    // Chunky 8-bit RGB only: three samples of 8 bits in one plane.
    const Entry* bits = ifd.Find(kTagBitsPerSample);
    std::vector<std::uint32_t> bitValues;
    if (photometric != kPhotometricRgb || NumberOr(reader_, ifd, kTagSamplesPerPixel, 1) != 3 ||
        NumberOr(reader_, ifd, kTagPlanarConfiguration, 1) != 1 || bits == nullptr ||
        !tiff::Numbers(reader_, *bits, 3, bitValues)) {
      return;
    }
    for (const std::uint32_t b : bitValues) {
      if (b != 8) return;
    }
    // A picture of a few pixels holds a place (as in IIQ files), it shows nothing.
    if (width < kLeastSide && height < kLeastSide) return;
  }
  std::vector<std::uint32_t> offsets, counts;
  if (!tiff::Numbers(reader_, *offsetsEntry, kMaxStrips, offsets) ||
      !tiff::Numbers(reader_, *countsEntry, kMaxStrips, counts) || offsets.empty() ||
      offsets.size() != counts.size()) {
    return;
  }
  // Strips one after another form one run; scattered strips are not a preview to copy.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (std::uint64_t{offsets[0]} + total != offsets[i]) return;
    total += counts[i];
  }
  if (total == 0) return;
  if (jpeg) {
    // Old-style JPEG files may name the same JPEG by its interchange format as well.
    if (offsets[0] == interchangeAt) return;
    // Strips of separate JPEGs would each hold a band of the picture: one JPEG must cover it.
    if (offsets.size() > 1) {
      JpegHeader header;
      if (!ReadJpegHeader(collector_.source(), base_ + offsets[0], total, header) ||
          header.width != width || header.height != height) {
        return;
      }
    }
    Offer(offsets[0], total, where);
    return;
  }
  Preview preview;
  preview.offset = base_ + offsets[0];
  preview.length = total;
  preview.encoding = Encoding::kRgb8;
  preview.width = width;
  preview.height = height;
  preview.where = where;
  collector_.Offer(std::move(preview));
}

// RW2 keeps a whole JPEG, with an EXIF block of its own, as IFD0's tag 0x2E.
void TiffWalk::OfferPanasonicJpeg(const Directory& ifd) {
  const Entry* jpeg = ifd.Find(kTagPanasonicJpeg);
  if (jpeg == nullptr || jpeg->type != 7 || jpeg->bytes <= 4) return;
  if (previews_) {
    Preview preview;
    preview.offset = jpeg->valueAt;
    preview.length = jpeg->count;
    preview.where = prefix_ + "RW2 JPEG";
    collector_.Offer(std::move(preview));
  }
  std::uint64_t tiffAt = 0, tiffLength = 0;
  if (FindJpegExif(collector_.source(), jpeg->valueAt, jpeg->count, tiffAt, tiffLength))
    WalkTiff(collector_, tiffAt, tiffLength, previews_, (prefix_ + "RW2 JPEG EXIF ").c_str());
}

// The even sides and the least number of bytes that a coded Kodak thumbnail of `width` x
// `height` takes: its length codes and start words alone, before any value bits.
std::uint64_t KodakLeastBytes(std::uint32_t width, std::uint32_t height) {
  if (width > 65535 || height > 65535) return ~std::uint64_t{0};  // no camera's, and no bound
  const std::uint64_t w = (std::uint64_t{width} + 1) & ~std::uint64_t{1};
  const std::uint64_t h = (std::uint64_t{height} + 1) & ~std::uint64_t{1};
  std::uint64_t perRowPair = 0;
  for (std::uint64_t x = 0; x < w; x += 128) {
    std::uint64_t codes = (3 * (w - x + 1)) & ~std::uint64_t{3};
    if (codes > 384) codes = 384;
    perRowPair += codes / 2 + (codes % 8 == 4 ? 2 : 0);
  }
  return perRowPair * (h / 2);
}

// Kodak "DCS Pro" files keep their thumbnail as coded luma and chroma: offered where the driver
// of the extraction road finds it, with the rest of the file as the bytes it may read.
void OfferKodak(Collector& collector, const KodakStrip& kodak, bool bigEndian) {
  if (kodak.offset == 0 || kodak.width == 0 || kodak.height == 0) return;
  const std::uint64_t size = collector.source().Size();
  Preview preview;
  preview.offset = kodak.offset;
  preview.length = kodak.offset < size ? size - kodak.offset : 0;
  preview.encoding = Encoding::kKodakYuv;
  preview.width = kodak.width;
  preview.height = kodak.height;
  preview.bigEndian = bigEndian;
  preview.where = kodak.where;
  if (KodakLeastBytes(kodak.width, kodak.height) > preview.length) preview.length = 0;
  collector.Offer(std::move(preview));
}

}  // namespace

bool FindTiff(Collector& collector) {
  ByteSource& source = collector.source();
  Header header;
  if (!ReadHeader(source, 0, source.Size(), header)) return false;
  collector.description().container = Container::kTiff;
  TiffWalk walk(collector, 0, source.Size(), header.bigEndian, true, "");
  walk.Walk(header.firstIfd, header.magic == 0x55);
  if (StartsWith(collector.description().model, "DCS Pro"))
    OfferKodak(collector, walk.kodak(), header.bigEndian);
  return true;
}

bool WalkTiff(Collector& collector, std::uint64_t base, std::uint64_t length, bool previews,
              const char* wherePrefix) {
  Header header;
  if (!RangeInside(base, length, collector.source().Size()) ||
      !ReadHeader(collector.source(), base, length, header)) {
    return false;
  }
  TiffWalk walk(collector, base, length, header.bigEndian, previews, wherePrefix);
  walk.Walk(header.firstIfd, false);
  return true;
}

}  // namespace vantrel::previews
