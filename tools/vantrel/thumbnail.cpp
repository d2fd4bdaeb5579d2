// `vantrel thumbnail`: from a raw file to a picture of the requested size. By default the
// fitted road (tools/vantrel/fitted.cpp); with --canvas the extractor's road through the
// ImageMagick component onto a white canvas.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/limits.h"
#include "platform/bitmap.h"
#include "platform/image_writer.h"
#include "platform/output_file.h"
#include "render/extractor.h"
#include "render/observer.h"
#include "tools/vantrel/commands.h"
#include "tools/vantrel/fitted.h"

namespace vantrel::cli {
namespace {

// The box's side, for both width and height, when no size option is given.
constexpr int kDefaultSize = 256;

// The upper bound for -j; ParseNumber rejects larger counts.
constexpr int kMaxJobs = 64;

struct Options {
  int width = kDefaultSize;
  int height = kDefaultSize;
  bool verbose = false;
  bool canvas = false;
  // Stays 0 unless -j is given, since ParseNumber never yields 0.
  int jobs = 0;
  // A non-empty folder selects batch mode, where every positional argument is a raw file.
  std::string folder;
  std::vector<std::string> positional;
};

// Prints what the road does with -v.
class VerboseObserver : public RenderObserver {
 public:
  // The stream is only written to, never closed.
  explicit VerboseObserver(std::FILE* stream) : stream_(stream) {}
  void OnTempPath(const char* role, const char* path) override {
    std::fprintf(stream_, "%s: %s\n", role, path);
  }
  void OnConvertArguments(const platform::ConvertArguments& arguments) override {
    for (std::size_t i = 0; i < arguments.size(); ++i)
      std::fprintf(stream_, "convert-arg[%zu]: %s\n", i, arguments[i].c_str());
  }

 private:
  std::FILE* stream_;
};

// Up to five digits keep the value below 100000, so the int cannot overflow. Then only 1 to `most`
// is accepted, so "0" fails while "00012" gives 12. `number` changes only on success.
bool ParseNumber(const std::string& text, int most, int& number) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > most) return false;
  number = value;
  return true;
}

// Only the text is folded to lower case, so `suffix` must be given in lower case: "OUT.JPG" ends
// with ".jpg".
bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[text.size() - n + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
  }
  return true;
}

// The extractor's road, as the Windows shell drives it: the picture fitted onto a white
// canvas of the box's size by the ImageMagick component.
int RunCanvas(const Options& options, Console console) {
  StderrReports reports(console);
  VerboseObserver observer(console.err);
  // No observer is passed without -v, so nothing extra is printed.
  ScopedRenderObserver observing(options.verbose ? &observer : nullptr);
  const std::string& raw = options.positional[0];
  const std::string& out = options.positional[1];

  Extractor extractor;
  extractor.Load(raw.c_str());
  std::uint32_t flags = 0;
  extractor.GetLocation(options.width, options.height, flags);
  platform::Bitmap bitmap;
  const HResult hr = extractor.Extract(bitmap);
  if (Failed(hr)) {
    reports.Finish(hr);
    return kExitFailure;
  }
  // ReadBitmapPixels takes no message, so this text is what is printed when it fails; the later
  // steps are given `error` for their own messages.
  std::string error = "the bitmap holds no pixels";
  // Any other ending, such as "out.bmp", gives a PNG.
  const platform::ImageFileType type = EndsWith(out, ".jpg") || EndsWith(out, ".jpeg")
                                           ? platform::ImageFileType::kJpeg
                                           : platform::ImageFileType::kPng;
  // Written beside OUT and put in its place only when whole.
  platform::OutputFile file;
  // Each step runs only when the one before it succeeded. Commit comes last, so OUT is replaced
  // only by a complete file.
  const bool written = platform::ReadBitmapPixels(bitmap) && file.Create(out, error) &&
                       platform::WriteImageFile(file.tempPath().c_str(), bitmap, type, error) &&
                       file.Commit(error);
  // Released whether or not the write worked, and before any message is printed.
  platform::ReleaseNativeBitmap(bitmap);
  if (!written) {
    std::fprintf(console.err, "vantrel: cannot write %s: %s\n", out.c_str(), error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

// Reads every argument first and checks the combinations afterwards, so the order of options does
// not matter. It then hands the request to RunCanvas or RunFitted.
int ParseThumbnail(const Command& self, const std::vector<std::string>& args, Console console) {
  Options options;
  bool sized = false, widthGiven = false, heightGiven = false, jobsGiven = false;
  const auto usage = [&](const std::string& what) {
    return CommandUsageError(self, console, what);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options that take a number set `number` to the field to fill and fall through to the shared
    // value parsing below; the others continue.
    int* number = nullptr;
    // The bound for sides; only -j replaces it with kMaxJobs.
    int most = kMaxThumbnailSide;
    if (arg == "-s" || arg == "--size") {
      sized = true;
      number = &options.width;
    } else if (arg == "--width") {
      widthGiven = true;
      number = &options.width;
    } else if (arg == "--height") {
      heightGiven = true;
      number = &options.height;
    } else if (arg == "-j" || arg == "--jobs") {
      jobsGiven = true;
      number = &options.jobs;
      most = kMaxJobs;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage(arg + " needs a folder");
      options.folder = args[++i];
      continue;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
      continue;
    } else if (arg == "--canvas") {
      options.canvas = true;
      continue;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option '" + arg + "'");
    } else {
      options.positional.push_back(arg);
      continue;
    }
    // Reached only by -s, --width, --height and -j.
    if (i + 1 >= args.size()) return usage(arg + " needs a value");
    if (!ParseNumber(args[++i], most, *number)) {
      return usage(arg + " takes a whole number from 1 to " + std::to_string(most) + ", not '" +
                   args[i] + "'");
    }
    // Keeps the box square, so "-s 100" gives 100 x 100. Once -s has been seen, this copy repeats
    // after every later number option.
    if (sized) options.height = options.width;
  }
  // Checked after the loop, so "--width 10 -s 5" is refused just as "-s 5 --width 10" is.
  if (sized && (widthGiven || heightGiven))
    return usage("-s cannot be combined with --width or --height");
  // One without the other is refused, so a box is either square or fully given.
  if (widthGiven != heightGiven) return usage("--width and --height go together");
  const bool batch = !options.folder.empty();
  if (options.canvas && batch) return usage("--canvas makes one thumbnail: no -o");
  if (options.verbose && !options.canvas) return usage("-v goes with --canvas");
  if (jobsGiven && !batch) return usage("-j goes with -o");
  // Batch mode needs at least one RAW; a single thumbnail needs exactly RAW and OUT.
  if (batch ? options.positional.empty() : options.positional.size() != 2)
    return usage("wrong number of arguments");
  if (options.canvas) return RunCanvas(options, console);

  FittedRequest request;
  // The sides are 1 or more after parsing, so the conversion keeps their values.
  request.width = static_cast<std::uint32_t>(options.width);
  request.height = static_cast<std::uint32_t>(options.height);
  request.jobs = options.jobs;
  request.folder = options.folder;
  if (batch) {
    // `out` stays empty here, and every positional argument is a raw file.
    request.raws = options.positional;
  } else {
    request.raws = {options.positional[0]};
    request.out = options.positional[1];
  }
  return RunFitted(request, console);
}

int Unused(const std::vector<std::string>&, Console) { return kExitUsage; }

const Command kThumbnail = {
    "thumbnail",
    "RAW OUT | -o DIR [-j N] RAW...",
    "write RAW's thumbnail, fitted inside the box, to OUT (PNG or JPEG)",
    "Takes the preview that the camera stored in RAW which best fits the box, turns it upright\n"
    "and fits it inside the box keeping its aspect ratio, never enlarged past the preview, and\n"
    "writes it to OUT as a PNG, or as a JPEG when OUT ends in .jpg or .jpeg. OUT is replaced\n"
    "only when the new picture is whole: on failure an OUT that existed is left as it was.\n"
    "Failures are printed on stderr as 'vantrel: MESSAGE'.\n"
    "\n"
    "  -s, --size SIZE        a square box of SIZE x SIZE pixels (default 256)\n"
    "  --width W --height H   a box of W x H pixels\n"
    "  -o, --output DIR       many raw files at once: DIR/NAME.png for each RAW, NAME being\n"
    "                         its file name (IMG_1.CR2 gives IMG_1.CR2.png); a line for each\n"
    "                         failure and a summary on stderr; exit 1 when any failed\n"
    "  -j, --jobs N           with -o: N files at a time (default: one per processor)\n"
    "  --canvas               the extractor's road instead: the picture fitted onto a white\n"
    "                         canvas of the box's size by the ImageMagick component\n"
    "  -v, --verbose          with --canvas: print the converter's arguments and the\n"
    "                         temporary files\n",
    "[-s SIZE | --width W --height H] [--canvas [-v]]",
    2,
    2,
    Unused,
    ParseThumbnail};

}  // namespace

// A pointer to the static table entry, valid for the whole run.
const Command* ThumbnailCommand() { return &kThumbnail; }

}  // namespace vantrel::cli
