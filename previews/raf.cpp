#include "previews/containers.h"

namespace vantrel::previews {

bool FindRaf(Collector&) { return false; }

}  // namespace vantrel::previews
