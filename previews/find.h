// The preview finder: which previews a raw file holds, and which one fits a box.
#pragma once

#include "previews/byte_source.h"
#include "previews/description.h"

namespace vantrel::previews {

enum class FindError {
  kOk,
  kNotRaw,      // "Not a raw file this program reads"
  kNoPreview,   // "The raw file holds no preview picture"
  kPreviewCut,  // "The preview picture is cut off: the file is shorter than its directory says"
  kReadFailed,  // "Couldn't read the raw file"
};

const char* FindMessage(FindError error);

struct FindResult {
  FindError error = FindError::kOk;
  // Filled as far as the file could be read, also on kNoPreview and kPreviewCut.
  Description description;
};

// Describes the raw file in `source`. kOk means at least one whole preview was found.
FindResult FindPreviews(ByteSource& source);

// The index in `description.previews` of the smallest preview that covers `box` once turned
// by the orientation (fitted into the box it needs no enlarging), JPEG before bare pixels
// between equals; when none covers, the largest. -1 when there is no preview.
int ChoosePreview(const Description& description, Box box);

}  // namespace vantrel::previews
