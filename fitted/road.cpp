#include "fitted/road.h"

namespace vantrel::fitted {

RoadResult MakeThumbnail(previews::ByteSource&, previews::Box, picture::Image&) {
  RoadResult result;
  result.error = RoadError::kDecode;
  result.message = "The fitted road is not built yet";
  return result;
}

}  // namespace vantrel::fitted
