#include "previews/containers.h"

namespace vantrel::previews {

bool FindTiff(Collector&) { return false; }

}  // namespace vantrel::previews

namespace vantrel::previews {

bool WalkTiff(Collector&, std::uint64_t, std::uint64_t, bool, const char*) { return false; }

}  // namespace vantrel::previews
