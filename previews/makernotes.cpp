#include "previews/makernotes.h"

#include <algorithm>
#include <cstring>

#include "previews/jpeg_header.h"

namespace vantrel::previews {
namespace {

using tiff::Directory;
using tiff::NumberOr;

constexpr std::uint32_t kNone = 0xFFFFFFFF;
// A thumbnail with no length of its own is read to its EOI when it lies within this many bytes.
constexpr std::uint64_t kMaxJpegScan = 1 << 20;

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Offers the JPEG of `length` bytes at `offset`.
void OfferJpeg(Collector& collector, std::uint64_t offset, std::uint32_t length,
               const std::string& where) {
  if (length == 0) return;
  Preview preview;
  preview.offset = offset;
  preview.length = length;
  preview.where = where;
  collector.Offer(std::move(preview));
}

// The byte order mark at `at`: true with `bigEndian` set when it is "II" or "MM".
bool ByteOrderAt(const Reader& reader, std::uint64_t at, bool& bigEndian) {
  std::uint8_t mark[2];
  if (!reader.Bytes(at, mark, 2) || mark[0] != mark[1] || (mark[0] != 'I' && mark[0] != 'M'))
    return false;
  bigEndian = mark[0] == 'M';
  return true;
}

// Nikon: "Nikon\0", a version, then a TIFF structure of its own whose tag 0x0011 points at the
// PreviewIFD, whose JPEGInterchangeFormat entries (relative to that structure) give the JPEG.
void NikonPreview(Collector& collector, const Reader& file, std::uint64_t note,
                  std::uint64_t noteEnd, const std::string& where) {
  const std::uint64_t base = note + 10;
  bool big = false;
  if (!ByteOrderAt(file, base, big)) return;
  const Reader reader(file.source(), big);
  std::uint32_t first = 0;
  Directory ifd;
  if (!reader.U32(base + 4, first) ||
      !tiff::ReadDirectory(reader, base, base + first, noteEnd, ifd))
    return;
  const std::uint32_t previewIfd = NumberOr(reader, ifd, 0x0011, 0);
  if (previewIfd == 0 || previewIfd == first) return;
  Directory preview;
  if (!tiff::ReadDirectory(reader, base, base + previewIfd, noteEnd, preview)) return;
  const std::uint32_t offset = NumberOr(reader, preview, 513, kNone);
  const std::uint32_t length = NumberOr(reader, preview, 514, 0);
  if (offset != kNone) OfferJpeg(collector, base + offset, length, where);
}

// Pentax: "PENTAX " and a NUL, the byte order, then an IFD whose tags 0x0003 (length) and
// 0x0004 (start, relative to the note) give the preview.
void PentaxPreview(Collector& collector, const Reader& file, std::uint64_t note,
                   std::uint64_t noteEnd, const std::string& where) {
  bool big = false;
  if (!ByteOrderAt(file, note + 8, big)) return;
  const Reader reader(file.source(), big);
  Directory ifd;
  if (!tiff::ReadDirectory(reader, note, note + 10, noteEnd, ifd)) return;
  const std::uint32_t length = NumberOr(reader, ifd, 0x0003, 0);
  const std::uint32_t start = NumberOr(reader, ifd, 0x0004, kNone);
  if (start != kNone) OfferJpeg(collector, note + start, length, where);
}

// Olympus: "OLYMPUS\0", the byte order and a version, then an IFD whose CameraSettings
// (0x2020) IFD holds PreviewImageValid (0x0100), Start (0x0101) and Length (0x0102), its
// offsets relative to the note.
void OlympusPreview(Collector& collector, const Reader& file, std::uint64_t note,
                    std::uint64_t noteEnd, const std::string& where) {
  bool big = false;
  if (!ByteOrderAt(file, note + 8, big)) return;
  const Reader reader(file.source(), big);
  Directory ifd;
  if (!tiff::ReadDirectory(reader, note, note + 12, noteEnd, ifd)) return;
  const tiff::Entry* settings = ifd.Find(0x2020);
  if (settings == nullptr) return;
  // Stored as an IFD pointer or as UNDEFINED data that is the IFD: either way the field is its
  // offset.
  const std::uint64_t at = note + settings->field;
  if (at == note + 12) return;
  Directory camera;
  if (!tiff::ReadDirectory(reader, note, at, file.source().Size(), camera)) return;
  if (NumberOr(reader, camera, 0x0100, 1) == 0) return;
  const std::uint32_t start = NumberOr(reader, camera, 0x0101, kNone);
  const std::uint32_t length = NumberOr(reader, camera, 0x0102, 0);
  if (start != kNone) OfferJpeg(collector, note + start, length, where);
}

// The end of an MRW's MRM block (8 + the big-endian length at offset 4), within the source;
// 0 when the source is not an MRW.
std::uint64_t MrmBlockEnd(const Collector& collector) {
  if (collector.description().container != Container::kMrm) return 0;
  std::uint32_t length = 0;
  if (!Reader(collector.source(), true).U32(4, length)) return 0;
  return std::min<std::uint64_t>(8 + std::uint64_t{length}, collector.source().Size());
}

// Offers Minolta's thumbnail. The cameras store its first byte wrong: a JPEG whose second
// byte is SOI's 0xD8 is offered with its first byte to be read as 0xFF.
void OfferMinoltaJpeg(Collector& collector, std::uint64_t offset, std::uint64_t length,
                      const std::string& where) {
  if (length == 0) return;
  Preview preview;
  preview.offset = offset;
  preview.length = length;
  preview.where = where;
  std::uint8_t soi[2];
  if (length >= 2 && collector.source().Read(offset, soi, 2))
    preview.repairSoi = soi[0] != 0xFF && soi[1] == 0xD8;
  collector.Offer(std::move(preview));
}

// Minolta: a bare IFD in the structure's byte order. Tags 0x0088 (offset, relative to the TIFF
// structure) and 0x0089 (length) give the thumbnail; older cameras give its offset in tag
// 0x0081, or store it there as UNDEFINED data. Inside an MRW, a thumbnail without a length
// runs to the end of the MRM block.
void MinoltaPreview(Collector& collector, const Reader& reader, std::uint64_t tiffBase,
                    std::uint64_t note, std::uint64_t noteEnd, const std::string& where) {
  Directory ifd;
  if (!tiff::ReadDirectory(reader, tiffBase, note, noteEnd, ifd)) return;
  const tiff::Entry* inline81 = ifd.Find(0x0081);
  const bool stored81 = inline81 != nullptr && inline81->type == 7 && inline81->bytes > 4;
  if (stored81) OfferMinoltaJpeg(collector, inline81->valueAt, inline81->count, where);
  std::uint32_t offset = NumberOr(reader, ifd, 0x0088, kNone);
  if (offset == kNone && !stored81) offset = NumberOr(reader, ifd, 0x0081, kNone);
  if (offset == kNone) return;
  const std::uint64_t at = tiffBase + offset;
  std::uint64_t length = NumberOr(reader, ifd, 0x0089, 0);
  const std::uint64_t blockEnd = MrmBlockEnd(collector);
  if (length == 0 && at < blockEnd) {
    length = blockEnd - at;
    // The thumbnail is followed by the block's other data: end it at its EOI when that is
    // cheap to find.
    std::uint64_t jpegLength = 0;
    if (length <= kMaxJpegScan && FindJpegEnd(collector.source(), at, length, jpegLength))
      length = jpegLength;
  }
  OfferMinoltaJpeg(collector, at, length, where);
}

}  // namespace

void WalkMakerNote(Collector& collector, const Reader& reader, std::uint64_t tiffBase,
                   const tiff::Entry& note, const std::string& make, const std::string& where) {
  if (note.bytes < 14) return;  // a Minolta note of one entry
  const std::uint64_t at = note.valueAt;
  const std::uint64_t size = reader.source().Size();
  if (!RangeInside(at, note.bytes, size)) return;
  const std::uint64_t end = at + note.bytes;
  char head[10];
  if (!reader.Bytes(at, head, sizeof head)) return;
  if (std::memcmp(head, "Nikon\0\2", 7) == 0) {
    NikonPreview(collector, reader, at, end, where);
  } else if (std::memcmp(head, "PENTAX \0", 8) == 0) {
    PentaxPreview(collector, reader, at, end, where);
  } else if (std::memcmp(head, "OLYMPUS\0", 8) == 0) {
    OlympusPreview(collector, reader, at, end, where);
  } else if (Contains(make, "Minolta") || Contains(make, "MINOLTA")) {
    MinoltaPreview(collector, reader, tiffBase, at, end, where);
  }
}

}  // namespace vantrel::previews
