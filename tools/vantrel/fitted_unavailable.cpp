// Builds whose platform has no JPEG decoder for the fitted road yet.
#include <cstdio>

#include "tools/vantrel/fitted.h"

namespace vantrel::cli {

bool FittedRoadAvailable() { return false; }

int RunFitted(const FittedRequest&, Console console) {
  std::fprintf(console.err, "vantrel: this build has no fitted road; use --canvas\n");
  return kExitFailure;
}

}  // namespace vantrel::cli
