#include "previews/containers.h"

namespace vantrel::previews {

bool FindRollei(Collector&) { return false; }

}  // namespace vantrel::previews
