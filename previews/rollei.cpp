// Rollei d530flex: a text header of "key=value" lines after a first line that begins with
// "DSC-Image", ended by a line that begins with "EOHD". "HDR" gives the offset of the preview's
// pixels, "TX " and "TY " its width and height. The preview is 16-bit 5-6-5 pixels, most
// significant byte first, rows without gaps.
//
// Lines are taken as a line reader with a 128-byte buffer gives them: at most 127 characters,
// so a longer line arrives in pieces, each read as a line of its own.
#include <cstring>
#include <string_view>

#include "previews/containers.h"

namespace vantrel::previews {
namespace {

constexpr std::size_t kLineChars = 127;
// The header is a few hundred bytes; no more than this is read for it.
constexpr std::size_t kMaxHeader = 64 * 1024;

// A decimal number: leading white space, an optional sign, then digits up to the first
// non-digit; no digits give 0. Numbers beyond 32 bits wrap.
std::int32_t DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = 10 * value + static_cast<std::uint32_t>(text[i] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace

bool FindRollei(Collector& collector) {
  ByteSource& source = collector.source();
  static const char kSignature[] = "DSC-Image";
  constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
  const std::size_t headerBytes =
      static_cast<std::size_t>(source.Size() < kMaxHeader ? source.Size() : kMaxHeader);
  if (headerBytes < kSignatureLength) return false;
  char signature[kSignatureLength];
  if (!source.Read(0, signature, kSignatureLength) ||
      std::memcmp(signature, kSignature, kSignatureLength) != 0)
    return false;
  Description& d = collector.description();
  d.container = Container::kRollei;
  collector.SetMake("Rollei");
  collector.SetModel("d530flex");

  std::string header(headerBytes, '\0');
  if (!source.Read(0, header.data(), header.size())) return true;
  std::int32_t offset = 0, width = 0, height = 0;
  bool ended = false;
  for (std::size_t at = 0; at < header.size() && !ended;) {
    std::size_t end = header.find('\n', at);
    end = end == std::string::npos ? header.size() : end + 1;
    if (end - at > kLineChars) end = at + kLineChars;
    std::string_view line(header.data() + at, end - at);
    at = end;
    // A NUL ends the line's text as it ends a C string.
    line = line.substr(0, line.find('\0'));
    const std::size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    if (key == "HDR") offset = DecimalValue(value);
    if (key == "TX ") width = DecimalValue(value);
    if (key == "TY ") height = DecimalValue(value);
    ended = line.substr(0, 4) == "EOHD";
  }
  if (!ended || offset <= 0 || width <= 0 || height <= 0) return true;
  Preview p;
  p.offset = static_cast<std::uint32_t>(offset);
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  p.rowBytes = p.width * 2;
  p.length = std::uint64_t{p.width} * p.height * 2;
  p.encoding = Encoding::kRgb565;
  p.bigEndian = true;  // whatever the rest of the file
  p.where = "Rollei header";
  collector.Offer(std::move(p));
  return true;
}

}  // namespace vantrel::previews
