// The JSON text of `vantrel info`.
#pragma once

#include <string>

#include "core/parse_state.h"
#include "previews/find.h"

namespace vantrel::cli {

// A JSON string literal; bytes outside printable ASCII become \u00XX escapes of the byte.
std::string JsonString(const char* text);

// One JSON object with the parse result of a raw file and, after it, what the preview finder
// found: "orientation", "previews" (in the order found) and "chosen" (for a box of 256, or
// null).
std::string InfoJson(HResult status, const ParseState& state, const char* writer,
                     const previews::Description& found);

}  // namespace vantrel::cli
