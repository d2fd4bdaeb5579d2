// `vantrel thumbnail` on the fitted road: one raw file to OUT, or many into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vantrel/cli.h"

namespace vantrel::cli {

struct FittedRequest {
  std::uint32_t width = 0;  // the box
  std::uint32_t height = 0;
  std::vector<std::string> raws;  // one raw file with `out`, any number with `folder`
  std::string out;                // the picture file to write: PNG, or JPEG for .jpg/.jpeg
  // Many at once: FOLDER/NAME.png for each raw file, NAME being its file name with its
  // extension (IMG_1.CR2 and IMG_1.NEF give IMG_1.CR2.png and IMG_1.NEF.png).
  std::string folder;
  int jobs = 0;  // files made at the same time; 0: one per processor
};

// Runs the request; the exit status. False from FittedRoadAvailable() when this build has
// no fitted road.
int RunFitted(const FittedRequest& request, Console console);
bool FittedRoadAvailable();

}  // namespace vantrel::cli
