/*
 * ReadDirectory decodes one IFD into Entry records and records where each value lies. The value
 * sits in the entry's own 4-byte field when count times the type size is at most 4, and otherwise
 * at `base` plus that field. The number of entries is capped both by the room before `end` and by
 * kMaxEntries. Number, Numbers and NumberOr read BYTE, SHORT, LONG and IFD values, either from the
 * entry's stored copy or through the Reader at valueAt, in the reader's byte order.
 */
#include "previews/tiff_directory.h"

#include <algorithm>

namespace vantrel::previews::tiff {
namespace {

// Bytes per element of a TIFF field type; 0 for types this reader does not know.
std::uint32_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
      return 8;
    default:
      return 0;
  }
}

}  // namespace

// Returns the first entry with the tag, so a later duplicate is never seen; the pointer stays
// valid only while `entries` is unchanged.
const Entry* Directory::Find(std::uint16_t tag) const {
  for (const Entry& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

bool ReadDirectory(const Reader& reader, std::uint64_t base, std::uint64_t at, std::uint64_t end,
                   Directory& directory) {
  directory.entries.clear();
  directory.next = 0;
  std::uint16_t count = 0;
  // `at < end` is tested before `end - at` so the subtraction cannot wrap.
  if (at >= end || end - at < 2 || !reader.U16(at, count)) return false;
  // How many whole 12-byte entries fit after the count: with end - at = 43, room = (43 - 2) / 12 =
  // 3.
  const std::uint64_t room = (end - at - 2) / 12;
  const auto readable =
      static_cast<std::uint32_t>(std::min<std::uint64_t>({count, room, kMaxEntries}));
  std::vector<std::uint8_t> block(std::size_t{readable} * 12);
  // With no entries to read, the source is not touched.
  if (readable > 0 && !reader.Bytes(at + 2, block.data(), block.size())) return false;
  const bool big = reader.bigEndian();
  directory.entries.reserve(readable);
  for (std::uint32_t i = 0; i < readable; ++i) {
    const std::uint8_t* p = block.data() + std::size_t{i} * 12;
    Entry e;
    e.tag = LoadU16(p, big);
    e.type = LoadU16(p + 2, big);
    e.count = LoadU32(p + 4, big);
    e.field = LoadU32(p + 8, big);
    std::copy(p + 8, p + 12, e.raw);
    e.bytes = std::uint64_t{e.count} * TypeSize(e.type);
    // Two SHORTs make 4 bytes, so they lie in the entry at at + 2 + 12i + 8; three SHORTs make 6,
    // so they lie at base + field. An unknown type has bytes 0 and so points at the field.
    e.valueAt = e.bytes <= 4 ? at + 2 + std::uint64_t{i} * 12 + 8 : base + e.field;
    directory.entries.push_back(e);
  }
  // The next-IFD offset follows the last entry; a directory cut short has none.
  const std::uint64_t nextAt = at + 2 + std::uint64_t{count} * 12;
  // When entries were dropped, nextAt would not be where the file's offset lies, so `next` stays
  // 0.
  if (readable == count && nextAt < end && end - nextAt >= 4) reader.U32(nextAt, directory.next);
  return true;
}

bool Number(const Reader& reader, const Entry& entry, std::uint32_t index, std::uint32_t& value) {
  if (index >= entry.count) return false;
  // bytes <= 4 bounds the index here: at most 4 BYTEs, 2 SHORTs or 1 LONG.
  if (entry.bytes <= 4) {
    // The value lies in the entry itself: no read needed.
    const bool big = reader.bigEndian();
    switch (entry.type) {
      case 1:
        value = entry.raw[index];
        return true;
      case 3:
        // index 0 or 1 reads raw[0..1] or raw[2..3].
        value = LoadU16(entry.raw + 2 * index, big);
        return true;
      case 4:
      case 13:
        value = entry.field;
        return true;
      default:
        // Inline values of other types, such as SBYTE, are not converted.
        return false;
    }
  }
  switch (entry.type) {
    case 1: {
      std::uint8_t byte = 0;
      if (!reader.U8(entry.valueAt + index, byte)) return false;
      value = byte;
      return true;
    }
    case 3: {
      std::uint16_t half = 0;
      if (!reader.U16(entry.valueAt + 2 * std::uint64_t{index}, half)) return false;
      value = half;
      return true;
    }
    case 4:
    case 13:
      return reader.U32(entry.valueAt + 4 * std::uint64_t{index}, value);
    default:
      return false;
  }
}

bool Numbers(const Reader& reader, const Entry& entry, std::uint32_t most,
             std::vector<std::uint32_t>& values) {
  values.clear();
  // For the four accepted types this size equals TypeSize, so block.size() equals entry.bytes.
  const std::uint32_t size = entry.type == 1 ? 1 : entry.type == 3 ? 2 : 4;
  // Capping count by `most` also bounds the block allocated below.
  if (entry.count > most ||
      (entry.type != 1 && entry.type != 3 && entry.type != 4 && entry.type != 13)) {
    return false;
  }
  std::vector<std::uint8_t> block(std::size_t{entry.count} * size);
  if (entry.bytes <= 4) {
    // bytes <= 4 means block.size() <= 4, so the copy stays within raw.
    std::copy(entry.raw, entry.raw + block.size(), block.begin());
  } else if (!reader.Bytes(entry.valueAt, block.data(), block.size())) {
    return false;
  }
  values.reserve(entry.count);
  for (std::size_t i = 0; i < entry.count; ++i) {
    const std::uint8_t* p = block.data() + i * size;
    values.push_back(size == 1   ? *p
                     : size == 2 ? LoadU16(p, reader.bigEndian())
                                 : LoadU32(p, reader.bigEndian()));
  }
  return true;
}

std::uint32_t NumberOr(const Reader& reader, const Directory& directory, std::uint16_t tag,
                       std::uint32_t fallback) {
  const Entry* entry = directory.Find(tag);
  std::uint32_t value = 0;
  // The fallback also covers an entry of an unsupported type or an unreadable value, not just a
  // missing tag.
  if (entry == nullptr || !Number(reader, *entry, 0, value)) return fallback;
  return value;
}

}  // namespace vantrel::previews::tiff
