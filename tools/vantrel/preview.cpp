// `vantrel preview`: writes the preview that the finder chooses for a box, unchanged: a JPEG
// exactly as stored, or a PPM of bare pixels or of a decoded Kodak thumbnail.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fitted/bare_pixels.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "previews/find.h"
#include "tools/vantrel/commands.h"

namespace vantrel::cli {
namespace {

// The largest --size. ParseSize's limit of five digits keeps the value below 100000 before this
// check, so it cannot overflow.
constexpr std::uint32_t kLargestSide = 65535;
// Bytes copied per read, so memory use stays the same whatever the preview's length.
constexpr std::size_t kCopyBlock = 64 * 1024;

// Accepts one to five decimal digits, 0 included. "70000" passes the length test but fails the
// range, while "", "+5" and "-1" fail at once. `size` changes only on success.
bool ParseSize(const std::string& text, std::uint32_t& size) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > kLargestSide) return false;
  size = value;
  return true;
}

// Copies the preview's bytes as stored; a JPEG stored with a wrong first byte gets 0xFF there.
bool CopyBytes(previews::ByteSource& source, const previews::Preview& preview, std::FILE* out) {
  std::vector<char> block(kCopyBlock);
  // A preview of 100000 bytes is read in two blocks, 65536 and 34464 bytes long; a zero length
  // writes nothing.
  for (std::uint64_t done = 0; done < preview.length;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, preview.length - done));
    if (!source.Read(preview.offset + done, block.data(), n)) return false;
    // Only the first block holds the preview's first byte. The change is made in the buffer, so
    // the raw file stays as it was.
    if (done == 0 && preview.repairSoi) block[0] = static_cast<char>(0xFF);
    if (std::fwrite(block.data(), 1, n, out) != n) {
      return false;
    }
    done += n;
  }
  return true;
}

// A binary PPM of 8-bit RGB rows, without the padding that may follow each row in the file.
bool WriteRgb8(previews::ByteSource& source, const previews::Preview& preview, std::FILE* out) {
  if (std::fprintf(out, "P6 %u %u 255\n", preview.width, preview.height) < 0) return false;
  // Only width x 3 bytes are read from each row, and the next read starts rowBytes further on, so
  // the padding between them is skipped: width 160 with rowBytes 484 reads 480 bytes and skips 4.
  std::vector<char> row(std::size_t{preview.width} * 3);
  for (std::uint32_t y = 0; y < preview.height; ++y) {
    if (!source.Read(preview.offset + std::uint64_t{y} * preview.rowBytes, row.data(),
                     row.size()) ||
        std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
      return false;
    }
  }
  return true;
}

// A binary PPM of a decoded picture.
bool WritePicture(const picture::Image& image, std::FILE* out) {
  return std::fprintf(out, "P6 %d %d 255\n", image.width, image.height) > 0 &&
         std::fwrite(image.rgb.data(), 1, image.rgb.size(), out) == image.rgb.size();
}

// Prints the message on stderr with the tool's prefix and gives the exit code, so each failure is
// a single return.
int Fail(Console console, const std::string& message) {
  std::fprintf(console.err, "vantrel: %s\n", message.c_str());
  return kExitFailure;
}

int RunPreview(const std::string& raw, const std::string& outPath, std::uint32_t size,
               Console console) {
  std::string error;
  const std::unique_ptr<previews::ByteSource> source = platform::OpenFileSource(raw.c_str(), error);
  if (source == nullptr) {
    return Fail(console, std::string(previews::FindMessage(previews::FindError::kReadFailed)) +
                             ": " + raw + ": " + error);
  }
  const previews::FindResult found = previews::FindPreviews(*source);
  if (found.error != previews::FindError::kOk) return Fail(console, FindMessage(found.error));
  const int chosen = previews::ChoosePreview(found.description, {size, size});
  const previews::Preview& preview = found.description.previews[static_cast<std::size_t>(chosen)];
  const bool jpeg = preview.encoding == previews::Encoding::kJpeg;
  const bool rows = preview.encoding == previews::Encoding::kRgb8;
  // 5-6-5 pixels and Kodak's code are decoded before anything is written.
  picture::Image decoded;
  // Decoding comes before the output is created, so a failed decode leaves OUT untouched.
  if (!jpeg && !rows && !fitted::DecodeBarePreview(*source, preview, decoded, error))
    return Fail(console, error);

  platform::OutputFile file;
  if (!file.Create(outPath, error)) return Fail(console, "cannot write " + outPath + ": " + error);
  // The picture goes to the output file's temporary path, opened in binary mode so that no bytes
  // are translated on the way.
  std::FILE* out = std::fopen(file.tempPath().c_str(), "wb");
  if (out == nullptr) return Fail(console, "cannot write " + outPath);
  bool written = jpeg   ? CopyBytes(*source, preview, out)
                 : rows ? WriteRgb8(*source, preview, out)
                        : WritePicture(decoded, out);
  // fclose runs even after a failed write, and a close that fails also counts as a failed write.
  written = std::fclose(out) == 0 && written;
  // Returning before Commit leaves OUT as it was.
  if (!written) return Fail(console, "cannot write " + outPath + ": the copy failed");
  if (!file.Commit(error)) return Fail(console, "cannot write " + outPath + ": " + error);
  return kExitOk;
}

// Options may come before, between or after RAW and OUT. A lone "-" counts as an argument, and
// when -s is given twice the last value holds.
int ParsePreview(const Command& self, const std::vector<std::string>& args, Console console) {
  std::uint32_t size = 0;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-s" || arg == "--size") {
      if (i + 1 >= args.size()) return CommandUsageError(self, console, arg + " needs a value");
      // The ++i takes the value, so the message quotes the rejected text.
      if (!ParseSize(args[++i], size)) {
        return CommandUsageError(self, console,
                                 arg + " takes a whole number from 0 to " +
                                     std::to_string(kLargestSide) + ", not '" + args[i] + "'");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return CommandUsageError(self, console, "unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return CommandUsageError(self, console, "wrong number of arguments");
  return RunPreview(positional[0], positional[1], size, console);
}

int Unused(const std::vector<std::string>&, Console) { return kExitUsage; }

const Command kPreview = {
    "preview",
    "RAW OUT",
    "write the stored preview of RAW that fits a box to OUT, unchanged",
    "Finds every whole preview that RAW holds and writes the one chosen for a SIZE x SIZE box\n"
    "(the smallest that covers it once turned upright, else the largest) to OUT: a JPEG exactly\n"
    "as the camera stored it, or a PPM of bare pixels. OUT is replaced only when the whole\n"
    "preview was written; when RAW holds none, the command says why and writes nothing.\n"
    "\n"
    "  -s, --size SIZE   the box's side in pixels (default 0: the largest preview)\n",
    "[-s SIZE]",
    2,
    2,
    Unused,
    ParsePreview};

}  // namespace

// A pointer to the static table entry, valid for the whole run.
const Command* PreviewCommand() { return &kPreview; }

}  // namespace vantrel::cli
