// The identifiers of ImageMagick's COM component, ImageMagickObject, that does the image work
// of the Windows road: its class and its image interface, in registry text form.
#pragma once

namespace vantrel::platform {

inline constexpr char kImageMagickClsidText[] = "{5630BE5A-3F5F-4BCA-A511-AD6A6386CAC1}";
inline constexpr char kImageMagickImageIidText[] = "{7F670536-00AE-4EDF-B06F-13BD22B25624}";

}  // namespace vantrel::platform
