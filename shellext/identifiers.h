// The identifiers of the Vantrel COM server, fixed for the product. The registry scripts and
// the type library source carry the same values in text.
#pragma once

namespace vantrel::shell {

// Registry text forms: braces, upper-case hexadecimal, groups of 8-4-4-4-12.
inline constexpr char kClsidText[] = "{54D0448A-80AE-40A0-BCC1-25A6E3B923D0}";  // RawImageExtractor
inline constexpr char kIidText[] = "{CA3180DF-513A-49CE-98A8-D5730526017B}";  // IRawImageExtractor
inline constexpr char kLibidText[] = "{32CD29C8-6DF7-41D4-AB4B-C852606282D4}";  // VantrelLib 1.0
inline constexpr char kAppidText[] =
    "{A150E859-1C74-4DC6-BD11-F82F49A3CA1A}";  // the module's AppID

// RawThumbnailProvider, the shell's thumbnail provider (IThumbnailProvider with
// IInitializeWithStream).
inline constexpr char kProviderClsidText[] = "{A17E13BB-FB83-48E5-B2A6-E103D59A15F4}";

inline constexpr char kProgId[] = "Vantrel.RawImageExtractor.1";
inline constexpr char kVersionIndependentProgId[] = "Vantrel.RawImageExtractor";
inline constexpr char kProviderProgId[] = "Vantrel.RawThumbnailProvider.1";
inline constexpr char kProviderVersionIndependentProgId[] = "Vantrel.RawThumbnailProvider";

// The shell's thumbnail interfaces, and the handler keys under a file type's ShellEx key that
// name the class serving them.
inline constexpr char kThumbnailProviderIidText[] = "{E357FCCD-A995-4576-B01F-234630154E96}";
inline constexpr char kExtractImageIidText[] = "{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";

}  // namespace vantrel::shell
