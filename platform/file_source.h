// A byte source over a file on disk, for the preview finder.
#pragma once

#include <memory>
#include <string>

#include "previews/byte_source.h"

namespace vantrel::platform {

// Opens `path` for reading. Null when it cannot be opened (or is not a regular file).
// `error` then holds the system's reason.
std::unique_ptr<previews::ByteSource> OpenFileSource(const char* path, std::string& error);

}  // namespace vantrel::platform
