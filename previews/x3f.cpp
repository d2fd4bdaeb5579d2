// Sigma X3F: "FOVb", the version at 4, the rotation in degrees at 36, all numbers little-endian;
// the file's last word is the offset of the directory: "SECd", its version, the count of
// entries, then entries of 12 bytes: section offset, section length and section type.
//
// Sections wanted:
//   "IMAG", "IMA2"  an image: "SECi", version, image type (2: a preview), data format (3:
//                   8-bit RGB rows; 18: a JPEG file), columns, rows, row length in bytes
//                   (RGB rows: the pixels, then padding), the data from 28.
//   "PROP"          the property list: "SECp", version, entry count, character format (0:
//                   UTF-16), reserved, character count, then per entry the offsets of its
//                   name and value (in characters, from the text's start), then the text of
//                   NUL-ended 16-bit characters. "CAMMANUF" names the make, "CAMMODEL" the
//                   model.
#include <cstring>

#include "previews/containers.h"
#include "previews/reader.h"

namespace vantrel::previews {
namespace {

constexpr std::uint64_t kHeaderSize = 40;
constexpr std::uint64_t kRotationAt = 36;
constexpr std::uint32_t kMaxEntries = 1024;
constexpr std::uint32_t kMaxProperties = 4096;
constexpr std::uint32_t kPreviewImage = 2;
constexpr std::uint32_t kFormatRgb8 = 3;
constexpr std::uint32_t kFormatJpeg = 18;
constexpr std::uint64_t kImageHeader = 28;
// Longer than any make or model name; a value is cut here.
constexpr std::size_t kMaxValue = 64;

class X3fWalker {
 public:
  explicit X3fWalker(Collector& collector)
      : collector_(collector), reader_(collector.source(), false) {}

  void Walk() {
    const std::uint64_t size = collector_.source().Size();
    std::uint32_t rotation = 0, directory = 0, count = 0;
    if (reader_.U32(kRotationAt, rotation)) {
      collector_.SetOrientation(OrientationOfRotation(static_cast<std::int32_t>(rotation)));
    }
    std::uint8_t mark[4];
    if (!reader_.U32(size - 4, directory) || directory < kHeaderSize ||
        !reader_.Bytes(directory, mark, 4) || std::memcmp(mark, "SECd", 4) != 0 ||
        !reader_.U32(directory + std::uint64_t{8}, count))
      return;
    // The entries end where the directory's offset begins.
    const std::uint64_t first = directory + std::uint64_t{12};
    const std::uint64_t room = first <= size - 4 ? (size - 4 - first) / 12 : 0;
    std::uint64_t entries = count < room ? count : room;
    if (entries > kMaxEntries) entries = kMaxEntries;
    for (std::uint64_t i = 0; i < entries; ++i) {
      std::uint8_t entry[12];
      if (!reader_.Bytes(first + 12 * i, entry, sizeof entry)) return;
      const std::uint32_t offset = LoadU32(entry, false);
      const std::uint32_t length = LoadU32(entry + 4, false);
      if (std::memcmp(entry + 8, "PROP", 4) == 0) {
        Properties(offset, length);
      } else if (std::memcmp(entry + 8, "IMAG", 4) == 0 || std::memcmp(entry + 8, "IMA2", 4) == 0) {
        Image(offset, length,
              std::string("X3F ") + std::string(reinterpret_cast<char*>(entry + 8), 4));
      }
    }
  }

 private:
  void Image(std::uint64_t offset, std::uint64_t length, std::string where) {
    std::uint8_t head[kImageHeader];
    if (length < kImageHeader || !reader_.Bytes(offset, head, sizeof head) ||
        std::memcmp(head, "SECi", 4) != 0)
      return;
    const std::uint32_t type = LoadU32(head + 8, false);
    const std::uint32_t format = LoadU32(head + 12, false);
    if (type != kPreviewImage) return;  // the sensor's data, or a kind not shown
    Preview p;
    p.offset = offset + kImageHeader;
    p.length = length - kImageHeader;
    p.where = std::move(where);
    if (format == kFormatRgb8) {
      p.encoding = Encoding::kRgb8;
      p.width = LoadU32(head + 16, false);
      p.height = LoadU32(head + 20, false);
      p.rowBytes = LoadU32(head + 24, false);  // the pixels and the padding after them
      if (p.rowBytes == 0) return;             // no layout stated
    } else if (format == kFormatJpeg) {
      p.encoding = Encoding::kJpeg;  // the sides come from the JPEG's own header
    } else {
      return;
    }
    collector_.Offer(std::move(p));
  }

  void Properties(std::uint64_t offset, std::uint64_t length) {
    std::uint8_t head[24];
    if (length < sizeof head || !reader_.Bytes(offset, head, sizeof head) ||
        std::memcmp(head, "SECp", 4) != 0 || LoadU32(head + 12, false) != 0)
      return;
    const std::uint32_t count = LoadU32(head + 8, false);
    const std::uint64_t end = offset + length;
    const std::uint64_t indexAt = offset + sizeof head;
    if (count > kMaxProperties || 8 * std::uint64_t{count} > end - indexAt) return;
    const std::uint64_t textAt = indexAt + 8 * std::uint64_t{count};
    const std::uint64_t characters = (end - textAt) / 2;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t index[8];
      if (!reader_.Bytes(indexAt + 8 * std::uint64_t{i}, index, sizeof index)) return;
      const std::uint32_t name = LoadU32(index, false);
      const std::uint32_t value = LoadU32(index + 4, false);
      char text[kMaxValue];
      const std::size_t nameLength = Text(textAt, characters, name, text, 9);
      const std::string_view nameText(text, nameLength);
      const bool make = nameText == "CAMMANUF", model = nameText == "CAMMODEL";
      if (!make && !model) continue;
      const std::size_t valueLength = Text(textAt, characters, value, text, kMaxValue);
      if (make) collector_.SetMake(std::string_view(text, valueLength));
      if (model) collector_.SetModel(std::string_view(text, valueLength));
    }
  }

  // Reads up to `most` characters of the text that starts at character `first` of the list,
  // up to its NUL, keeping the low byte of each; returns how many were kept.
  std::size_t Text(std::uint64_t textAt, std::uint64_t characters, std::uint64_t first, char* out,
                   std::size_t most) {
    if (first >= characters) return 0;
    std::uint64_t n = characters - first;
    if (n > most) n = most;
    std::uint8_t wide[2 * kMaxValue];
    if (!reader_.Bytes(textAt + 2 * first, wide, static_cast<std::size_t>(2 * n))) return 0;
    std::size_t kept = 0;
    for (; kept < n; ++kept) {
      const std::uint16_t c = LoadU16(wide + 2 * kept, false);
      if (c == 0) break;
      out[kept] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    return kept;
  }

  Collector& collector_;
  Reader reader_;
};

}  // namespace

bool FindX3f(Collector& collector) {
  std::uint8_t head[4];
  ByteSource& source = collector.source();
  if (source.Size() < kHeaderSize + 4 || !source.Read(0, head, sizeof head) ||
      std::memcmp(head, "FOVb", 4) != 0)
    return false;
  collector.description().container = Container::kX3f;
  X3fWalker(collector).Walk();
  return true;
}

}  // namespace vantrel::previews
