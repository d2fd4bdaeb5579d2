#include "previews/containers.h"

namespace vantrel::previews {

bool FindMrm(Collector&) { return false; }

}  // namespace vantrel::previews
