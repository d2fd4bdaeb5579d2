// Whether a stream goes to a terminal, so that a command can show progress there only.
#pragma once

#include <cstdio>

namespace vantrel::platform {

bool IsTerminal(std::FILE* stream);

}  // namespace vantrel::platform
