// Reading TIFF directories for the preview finder: the entries of one IFD, where each value
// lies, and its numbers. Shared by the TIFF walker and the maker-note readers.
#pragma once

#include <cstdint>
#include <vector>

#include "previews/reader.h"

namespace vantrel::previews::tiff {

// More entries than any camera writes in one directory; the rest of a longer one is skipped.
inline constexpr std::uint32_t kMaxEntries = 512;

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t field = 0;    // the 4-byte value field, as a number in the file's order
  std::uint8_t raw[4] = {};   // the same field as stored, for values that fit in it
  std::uint64_t valueAt = 0;  // where the value lies in the source (the field itself or not)
  std::uint64_t bytes = 0;    // count x the size of the type; 0 for an unknown type
};

struct Directory {
  std::vector<Entry> entries;
  std::uint32_t next = 0;  // the next-IFD offset; 0 when none or not readable
  const Entry* Find(std::uint16_t tag) const;
};

// Reads the directory at absolute offset `at`, whose offsets count from `base`; entries past
// `end` (or past kMaxEntries) are left out. False when not even the entry count lies there.
bool ReadDirectory(const Reader& reader, std::uint64_t base, std::uint64_t at, std::uint64_t end,
                   Directory& directory);

// The `index`th number of a BYTE, SHORT, LONG or IFD entry. False for other types, an index
// past the count, or a value that cannot be read.
bool Number(const Reader& reader, const Entry& entry, std::uint32_t index, std::uint32_t& value);

// Up to `most` numbers of a BYTE, SHORT, LONG or IFD entry, read in one go. False for other
// types, more numbers than `most`, or values that cannot be read.
bool Numbers(const Reader& reader, const Entry& entry, std::uint32_t most,
             std::vector<std::uint32_t>& values);

// The first number of the entry with `tag`, or `fallback` when there is none.
std::uint32_t NumberOr(const Reader& reader, const Directory& directory, std::uint16_t tag,
                       std::uint32_t fallback);

}  // namespace vantrel::previews::tiff
