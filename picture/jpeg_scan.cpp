/*
 * Checks, without making pixels, whether a JPEG's first scan is whole: it reads the marker
 * segments from SOI, keeps the Huffman tables, the frame header and the restart interval, then at
 * the first SOS Huffman-decodes and discards every block that scan should hold. The result is
 * kDamaged with a reason in `why`, kWhole once that scan's last block decodes, or kUnchecked for
 * frames it does not decode (precision other than 8, more than 4 components, a height of 0, or a
 * non-sequential or arithmetic process). BitReader, the tables and SkipBlock work only on the
 * shared byte buffer and hold no state between calls of CheckJpegScan.
 */
#include "picture/jpeg_scan.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vantrel::picture {
namespace {

// Marker segments read before the first scan, at most.
constexpr int kMaxSegments = 1000;

// Indexed by code length 1 to 16; index 0 is unused. A length's codes run from minCode to maxCode,
// and the first of them maps to values[firstValue].
struct HuffmanTable {
  bool present = false;
  std::array<int, 17> minCode{};
  std::array<int, 17> maxCode{};  // -1: no code of that length
  std::array<int, 17> firstValue{};
  std::array<std::uint8_t, 256> values{};
};

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  int dcTable = 0;
  int acTable = 0;
};

// A big-endian 16-bit value, as JPEG stores every length and size.
std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }

// The canonical codes of one table. False when the counts overflow their code space.
bool BuildTable(const std::uint8_t* counts, const std::uint8_t* values, int total,
                HuffmanTable& table) {
  // Canonical assignment: each length's codes follow on from the last code of the previous length,
  // shifted left one bit. With counts 0, 2, 1, length 2 gets codes 0 and 1 (maxCode 1), and length
  // 3 starts at (1 + 1) << 1 = 4.
  int code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = counts[length - 1];
    table.firstValue[length] = index;
    table.minCode[length] = code;
    code += count;
    index += count;
    // More codes than a length's bits can hold, such as 3 codes of length 1, leave no valid prefix
    // code.
    if (code > (1 << length)) return false;
    table.maxCode[length] = count > 0 ? code - 1 : -1;
    code <<= 1;
  }
  for (int i = 0; i < total; ++i) table.values[i] = values[i];
  table.present = true;
  return true;
}

// Reads the entropy-coded data bit by bit: stuffed zero bytes are dropped, and a marker ends
// the data (until a restart marker is taken by Restart).
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size, std::size_t at)
      : data_(data), size_(size), at_(at) {}

  // -1 when the data has ended.
  int Bit() {
    if (bits_ == 0) {
      if (at_ >= size_) return -1;
      const std::uint8_t byte = data_[at_];
      if (byte == 0xFF) {
        // The position stays on the marker, so later Bit calls keep returning -1 and Restart can
        // still find it there.
        if (at_ + 1 >= size_ || data_[at_ + 1] != 0x00) return -1;  // a marker
        at_ += 2;
      } else {
        at_ += 1;
      }
      byte_ = byte;
      bits_ = 8;
    }
    --bits_;
    return (byte_ >> bits_) & 1;
  }

  // The value of `count` more bits; false when the data ends first.
  bool Skip(int count) {
    // Reads the bits and drops them; the caller needs only to get past them.
    for (int i = 0; i < count; ++i) {
      if (Bit() < 0) return false;
    }
    return true;
  }

  // -1 for an invalid code or the end of the data.
  int Decode(const HuffmanTable& table) {
    int code = 0;
    // Grows the code one bit at a time and stops at the first length whose range holds it; a
    // canonical table makes that match unique.
    for (int length = 1; length <= 16; ++length) {
      const int bit = Bit();
      if (bit < 0) return -1;
      code = code << 1 | bit;
      if (table.maxCode[length] >= 0 && code <= table.maxCode[length] &&
          code >= table.minCode[length]) {
        return table.values[table.firstValue[length] + code - table.minCode[length]];
      }
    }
    return -1;
  }

  // Drops the bits left in the byte and takes restart marker `number` (0 to 7).
  bool Restart(int number) {
    bits_ = 0;
    if (at_ + 1 >= size_ || data_[at_] != 0xFF || data_[at_ + 1] != 0xD0 + number) return false;
    at_ += 2;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;
  std::uint8_t byte_ = 0;
  int bits_ = 0;
};

// One 8 x 8 block's coefficients, decoded and thrown away.
bool SkipBlock(BitReader& reader, const HuffmanTable& dc, const HuffmanTable& ac) {
  // The DC symbol is the count of magnitude bits that follow; 11 is the most that 8-bit samples
  // need.
  const int size = reader.Decode(dc);
  if (size < 0 || size > 11 || !reader.Skip(size)) return false;
  for (int k = 1; k < 64;) {
    const int symbol = reader.Decode(ac);
    if (symbol < 0) return false;
    const int run = symbol >> 4;
    const int bits = symbol & 15;
    // Symbol 0x00 ends the block early; 0xF0 stands for 16 zero coefficients. The loop also stops
    // once k passes the last coefficient, 63.
    if (bits == 0) {
      if (run != 15) return true;  // end of block
      k += 16;
      continue;
    }
    // Symbol 0x23 at k = 1 skips 2 zeros to k = 3, reads 3 magnitude bits, and leaves k at 4.
    k += run;
    if (k > 63 || bits > 10 || !reader.Skip(bits)) return false;
    ++k;
  }
  return true;
}

JpegScan Damaged(std::string& why, const char* what) {
  why = what;
  return JpegScan::kDamaged;
}

}  // namespace

JpegScan CheckJpegScan(const std::uint8_t* data, std::size_t size, std::string& why) {
  why.clear();
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    return Damaged(why, "no JPEG start of image");
  }
  std::array<HuffmanTable, 4> dcTables;
  std::array<HuffmanTable, 4> acTables;
  std::vector<Component> frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t restartInterval = 0;
  std::size_t at = 2;
  for (int segment = 0;; ++segment) {
    // Fill bytes count as segments too, so a long run of 0xFF also ends the walk.
    if (segment == kMaxSegments) return Damaged(why, "too many marker segments");
    if (at + 4 > size || data[at] != 0xFF) return Damaged(why, "the markers end before a scan");
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return Damaged(why, "the picture ends before a scan");
    const std::uint32_t length = U16(data + at + 2);
    // The length counts its own two bytes but not the marker, so a value below 2 cannot be valid.
    if (length < 2 || at + 2 + length > size) return Damaged(why, "a marker segment is cut off");
    const std::uint8_t* body = data + at + 4;
    const std::uint32_t bodyLength = length - 2;
    at += 2 + length;

    if (marker == 0xC4) {  // Huffman tables
      // One segment may hold several tables, each made of a class and slot byte, 16 counts and
      // then `total` values. A later table in the same slot replaces the earlier one.
      for (std::uint32_t p = 0; p < bodyLength;) {
        if (p + 17 > bodyLength) return Damaged(why, "a Huffman table is cut off");
        const int kind = body[p] >> 4;
        const int slot = body[p] & 15;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += body[p + 1 + i];
        if (kind > 1 || slot > 3 || total > 256 || p + 17 + total > bodyLength) {
          return Damaged(why, "a Huffman table is malformed");
        }
        HuffmanTable& table = kind == 0 ? dcTables[slot] : acTables[slot];
        if (!BuildTable(body + p + 1, body + p + 17, total, table)) {
          return Damaged(why, "a Huffman table is malformed");
        }
        p += 17 + static_cast<std::uint32_t>(total);
      }
    } else if (marker == 0xC0 || marker == 0xC1) {  // baseline or extended sequential
      if (bodyLength < 6) return Damaged(why, "the frame header is cut off");
      height = U16(body + 1);
      width = U16(body + 3);
      const int count = body[5];
      // Precision other than 8 or more than 4 components is left unchecked rather than called
      // damaged.
      if (body[0] != 8 || count < 1 || count > 4 || bodyLength < 6u + 3u * count) {
        return JpegScan::kUnchecked;
      }
      frame.clear();
      for (int i = 0; i < count; ++i) {
        Component component;
        component.id = body[6 + 3 * i];
        component.h = body[7 + 3 * i] >> 4;
        component.v = body[7 + 3 * i] & 15;
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) {
          return Damaged(why, "the frame header is malformed");
        }
        frame.push_back(component);
      }
      if (width == 0 || height == 0) return JpegScan::kUnchecked;  // height given later (DNL)
    } else if ((marker >= 0xC2 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return JpegScan::kUnchecked;  // progressive, lossless, hierarchical or arithmetic
    } else if (marker == 0xDD) {    // restart interval
      if (bodyLength < 2) return Damaged(why, "the restart interval is cut off");
      restartInterval = U16(body);
    } else if (marker == 0xDA) {  // start of scan
      if (frame.empty()) return Damaged(why, "a scan before the frame header");
      const int count = bodyLength > 0 ? body[0] : 0;
      if (count < 1 || count > 4 || bodyLength < 4u + 2u * count) {
        return Damaged(why, "the scan header is malformed");
      }
      std::vector<Component> scan;
      for (int i = 0; i < count; ++i) {
        Component* found = nullptr;
        for (Component& component : frame) {
          // When several components share an id, the last one in the frame is taken.
          if (component.id == body[1 + 2 * i]) found = &component;
        }
        if (found == nullptr) return Damaged(why, "the scan names no component of the frame");
        Component component = *found;
        component.dcTable = body[2 + 2 * i] >> 4;
        component.acTable = body[2 + 2 * i] & 15;
        if (component.dcTable > 3 || component.acTable > 3 ||
            !dcTables[component.dcTable].present || !acTables[component.acTable].present) {
          return Damaged(why, "a Huffman table that the scan needs is missing");
        }
        scan.push_back(component);
      }

      // The blocks of the scan: interleaved in MCUs, or one component's own grid.
      int hMax = 1;
      int vMax = 1;
      for (const Component& component : frame) {
        hMax = std::max(hMax, component.h);
        vMax = std::max(vMax, component.v);
      }
      std::uint64_t units = 0;
      // A one-component scan is not interleaved: it covers that component's own block grid. With
      // 4:2:0 and width 100, chroma has h = 1 of hMax = 2, so 50 columns, which make 7 blocks
      // across. Each unit is then a single block.
      if (scan.size() == 1) {
        const std::uint64_t columns = (std::uint64_t{width} * scan[0].h + hMax - 1) / hMax;
        const std::uint64_t rows = (std::uint64_t{height} * scan[0].v + vMax - 1) / vMax;
        units = ((columns + 7) / 8) * ((rows + 7) / 8);
        scan[0].h = scan[0].v = 1;
      } else {
        // Interleaved scans run in MCUs of hMax x vMax blocks' area. A 100 x 75 picture with hMax
        // = vMax = 2 has 7 x 5 = 35 MCUs, each holding every scan component's h x v blocks.
        units = ((width + 8u * hMax - 1) / (8u * hMax)) *
                std::uint64_t{(height + 8u * vMax - 1) / (8u * vMax)};
      }

      BitReader reader(data, size, at);
      int restart = 0;
      for (std::uint64_t unit = 0; unit < units; ++unit) {
        // After every restartInterval units a marker must follow, numbered RST0 to RST7 and
        // cycling back to RST0 after the eighth.
        if (restartInterval > 0 && unit > 0 && unit % restartInterval == 0) {
          if (!reader.Restart(restart)) return Damaged(why, "a restart marker is missing");
          restart = (restart + 1) % 8;
        }
        for (const Component& component : scan) {
          for (int block = 0; block < component.h * component.v; ++block) {
            if (!SkipBlock(reader, dcTables[component.dcTable], acTables[component.acTable])) {
              return Damaged(why, "the coded picture data is damaged or cut short");
            }
          }
        }
      }
      // Only the first scan is checked; nothing after it is read.
      return JpegScan::kWhole;
    }
  }
}

}  // namespace vantrel::picture
