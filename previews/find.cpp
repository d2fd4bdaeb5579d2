/*
 * Names the error, container and encoding values and runs the finder. FindPreviews checks that the
 * first 16 bytes can be read, then offers the file to each container walker in turn until one
 * recognises its signature. That walker fills the shared description through one Collector. The
 * result's error comes from three things: whether any walker knew the file, whether whole previews
 * were kept, and whether only cut ones were counted.
 */
#include "previews/find.h"

#include "previews/containers.h"

namespace vantrel::previews {

const char* FindMessage(FindError error) {
  switch (error) {
    case FindError::kOk:
      return "The raw file holds a preview picture";
    case FindError::kNotRaw:
      return "Not a raw file this program reads";
    case FindError::kNoPreview:
      return "The raw file holds no preview picture";
    case FindError::kPreviewCut:
      return "The preview picture is cut off: the file is shorter than its directory says";
    case FindError::kReadFailed:
      return "Couldn't read the raw file";
  }
  return "Unknown error";
}

const char* ContainerName(Container container) {
  switch (container) {
    case Container::kUnknown:
      return "unknown";
    case Container::kTiff:
      return "TIFF";
    case Container::kCr3:
      return "CR3";
    case Container::kCiff:
      return "CIFF";
    case Container::kMrm:
      return "MRM";
    case Container::kRaf:
      return "RAF";
    case Container::kX3f:
      return "X3F";
    case Container::kRollei:
      return "Rollei";
  }
  return "unknown";
}

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kJpeg:
      return "jpeg";
    case Encoding::kRgb8:
      return "rgb8";
    case Encoding::kRgb565:
      return "rgb565";
    case Encoding::kKodakYuv:
      return "kodak-yuv";
  }
  return "unknown";
}

FindResult FindPreviews(ByteSource& source) {
  FindResult result;
  std::uint8_t head[16];
  // Too short to hold any known signature counts as not raw. The bytes read below are not used
  // further: the read only tells an unreadable source (kReadFailed) apart.
  if (source.Size() < sizeof head) {
    result.error = FindError::kNotRaw;
    return result;
  }
  if (!source.Read(0, head, sizeof head)) {
    result.error = FindError::kReadFailed;
    return result;
  }
  Collector collector(source, result.description);
  // The signatures of the other containers come before TIFF's "II"/"MM", which is the least
  // specific of them.
  bool (*const walkers[])(Collector&) = {FindMrm, FindRaf,    FindCiff, FindX3f,
                                         FindCr3, FindRollei, FindTiff};
  bool known = false;
  for (auto* walk : walkers) {
    // The first walker that returns true ends the loop, even when it kept no preview, so later
    // walkers never see the file.
    if ((known = walk(collector))) break;
  }
  const Description& d = result.description;
  if (!known) {
    result.error = FindError::kNotRaw;
  } else if (d.previews.empty()) {
    // With no whole preview, a single cut one makes the error kPreviewCut rather than kNoPreview:
    // for example, previews empty and cutPreviews 2 gives kPreviewCut.
    result.error = d.cutPreviews > 0 ? FindError::kPreviewCut : FindError::kNoPreview;
  }
  return result;
}

}  // namespace vantrel::previews
