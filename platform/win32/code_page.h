// Text conversion between the shell's UTF-16 and the ANSI texts of the extraction state.
#pragma once

#include <string>

namespace vantrel::platform {

// The code page of every conversion between UTF-16 and ANSI paths and arguments:
// CP_THREAD_ACP on Windows NT 5.0 and later, else the thread locale's default ANSI code page
// (GetACP when the locale gives none). Decided once, at the first call.
unsigned ConversionCodePage();

// `text` (ANSI, conversion code page) as UTF-16.
std::wstring AnsiToWide(const char* text);

enum class AnsiConversion {
  kExact,     // every character is in the code page
  kReplaced,  // characters the code page lacks became '?', never a look-alike (no best fit)
  kFailed,    // too long for `capacity`, or not convertible at all: `out` is empty
};

// Converts `text` (UTF-16) to ANSI with the conversion code page into `out`, NUL-terminated.
// A character that the code page cannot hold becomes '?', which no Windows file name holds,
// so a replaced path can never name another existing file (the code page's best-fit mapping,
// say of an accented letter to the plain one, could).
AnsiConversion ConvertToAnsi(const wchar_t* text, char* out, int capacity);

// ConvertToAnsi, false when it failed (kFailed).
bool WideToAnsi(const wchar_t* text, char* out, int capacity);

}  // namespace vantrel::platform
