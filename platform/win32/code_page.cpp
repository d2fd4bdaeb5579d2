/*
 * Converts text between UTF-16 and an ANSI code page. ConversionCodePage picks that page once:
 * CP_THREAD_ACP on NT 5.0 or later, else the thread locale's default ANSI page, else GetACP.
 * AnsiToWide and ConvertToAnsi both use it, each measuring first and then converting. WideToAnsi
 * reduces ConvertToAnsi's result to a bool.
 */
#include "platform/win32/code_page.h"

#include <windows.h>

#include <cstdlib>

namespace vantrel::platform {
namespace {

bool IsNt5OrLater() {
  // GetVersionExA reports the system as the module's manifest lets it; any NT 5.0 or later
  // answer is enough here.
  OSVERSIONINFOA info = {};
  // GetVersionExA requires the structure size to be set before the call.
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return false;
#pragma GCC diagnostic pop
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5;
}

unsigned ChooseCodePage() {
  if (IsNt5OrLater()) return CP_THREAD_ACP;
  // Eight characters hold the page number's decimal digits and the terminating NUL.
  char number[8] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, number, sizeof number) > 0) {
    const unsigned page = static_cast<unsigned>(std::strtoul(number, nullptr, 10));
    // A locale answer of "0", or one with no digits, falls through to GetACP.
    if (page != 0) return page;
  }
  return GetACP();
}

}  // namespace

unsigned ConversionCodePage() {
  // The function-local static is initialised once, at the first call.
  static const unsigned page = ChooseCodePage();
  return page;
}

std::wstring AnsiToWide(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  const UINT page = ConversionCodePage();
  // A length of -1 makes the count include the NUL. A result of 1 is empty text, and 0 is failure.
  const int needed = MultiByteToWideChar(page, 0, text, -1, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(page, 0, text, -1, wide.data(), needed);
  wide.resize(static_cast<std::size_t>(needed - 1));
  return wide;
}

AnsiConversion ConvertToAnsi(const wchar_t* text, char* out, int capacity) {
  // `capacity` is checked before `out[0]` is written, so a zero-size buffer is never touched.
  if (capacity <= 0) return AnsiConversion::kFailed;
  out[0] = '\0';
  if (text == nullptr) return AnsiConversion::kExact;
  const UINT page = ConversionCodePage();
  BOOL replaced = FALSE;
  int needed =
      WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, "?", &replaced);
  // The first call only measures, with no-best-fit and "?" as the default character.
  if (needed <= 0 &&
      (GetLastError() == ERROR_INVALID_PARAMETER || GetLastError() == ERROR_INVALID_FLAGS)) {
    // A UTF-8 code page takes neither the flag nor a default character; it holds every
    // character, and only text that is not UTF-16 at all fails.
    replaced = FALSE;
    needed =
        WideCharToMultiByte(page, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // `needed` includes the NUL, so it compares directly with `capacity`.
    if (needed <= 0 || needed > capacity) return AnsiConversion::kFailed;
    WideCharToMultiByte(page, WC_ERR_INVALID_CHARS, text, -1, out, capacity, nullptr, nullptr);
    return AnsiConversion::kExact;
  }
  if (needed <= 0 || needed > capacity) return AnsiConversion::kFailed;
  if (WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, text, -1, out, capacity, "?", &replaced) <=
      0) {
    out[0] = '\0';
    return AnsiConversion::kFailed;
  }
  // `replaced` comes from the converting call, not the measuring one.
  return replaced ? AnsiConversion::kReplaced : AnsiConversion::kExact;
}

bool WideToAnsi(const wchar_t* text, char* out, int capacity) {
  return ConvertToAnsi(text, out, capacity) != AnsiConversion::kFailed;
}

}  // namespace vantrel::platform
