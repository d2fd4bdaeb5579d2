#include "previews/containers.h"

namespace vantrel::previews {

bool FindX3f(Collector&) { return false; }

}  // namespace vantrel::previews
