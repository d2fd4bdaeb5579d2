#include "previews/containers.h"

namespace vantrel::previews {

bool FindCr3(Collector&) { return false; }

}  // namespace vantrel::previews
