#include "previews/containers.h"

namespace vantrel::previews {

bool FindCiff(Collector&) { return false; }

}  // namespace vantrel::previews
