// Minolta MRW: "\0MRM", the length of the blocks that follow, then blocks of a 4-byte name and
// a 4-byte length, big-endian. The TTW block is a TIFF structure; the preview is the thumbnail
// of its Minolta maker note.
#include <algorithm>
#include <cstring>

#include "previews/containers.h"
#include "previews/reader.h"

namespace vantrel::previews {
namespace {

constexpr int kMaxBlocks = 64;
constexpr std::uint64_t kTiffAt = 48;

}  // namespace

bool FindMrm(Collector& collector) {
  ByteSource& source = collector.source();
  const Reader reader(source, true);
  std::uint8_t magic[4];
  std::uint32_t blocksLength = 0;
  if (!reader.Bytes(0, magic, 4) || std::memcmp(magic, "\0MRM", 4) != 0 ||
      !reader.U32(4, blocksLength)) {
    return false;
  }
  collector.description().container = Container::kMrm;
  const std::uint64_t end = std::min<std::uint64_t>(8 + std::uint64_t{blocksLength}, source.Size());
  std::uint64_t at = 8;
  for (int i = 0; i < kMaxBlocks && at < end && end - at >= 8; ++i) {
    std::uint8_t name[4];
    std::uint32_t length = 0;
    if (!reader.Bytes(at, name, 4) || !reader.U32(at + 4, length)) break;
    if (std::memcmp(name, "\0TTW", 4) == 0) {
      const std::uint64_t room = source.Size() - (at + 8);
      WalkTiff(collector, at + 8, std::min<std::uint64_t>(length, room), true, "");
      return true;
    }
    at += 8 + std::uint64_t{length};
  }
  // No TTW block among them: the cameras put the TIFF structure at 48, after the PRD block
  // and the TTW block's header, and readers of these files look for it there.
  std::uint8_t mark[4];
  if (reader.Bytes(kTiffAt, mark, 4) &&
      (std::memcmp(mark, "MM\0*", 4) == 0 || std::memcmp(mark, "II*\0", 4) == 0)) {
    WalkTiff(collector, kTiffAt, source.Size() - kTiffAt, true, "");
  }
  return true;
}

}  // namespace vantrel::previews
