// The render road on a full-size preview: a 6000 x 4000 JPEG, as many cameras store, made into a
// 256 x 256 thumbnail. The baseline is a plain full-size decode of the same JPEG, the least that
// a converter which does not scale while decoding would pay before any resizing. All report the
// preview's pixels per second.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <vector>

#include "bench/bench_support.h"
#include "platform/image_converter.h"
#include "render/extractor.h"
#include "render/render.h"
#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/tiff_builder.h"

namespace vantrel::bench {
namespace {

// The preview's sides. All three benchmarks report kWidth * kHeight = 24,000,000 pixels per
// iteration, whatever size each one actually outputs.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// Used as both the width and the height of the requested box.
constexpr int kThumbnail = 256;

// Holds the JPEG bytes and two files made from them: the JPEG itself, and a big-endian TIFF-style
// raw that embeds it. Members are built in declaration order, so jpeg exists before both files
// that are made from it.
struct Preview {
  Preview()
      : jpeg(fixtures::MakeJpeg(kWidth, kHeight, 90)),
        thumbnailFile(jpeg, "preview.jpg"),
        raw(MakeRaw(jpeg), "preview.nef") {}
  // AddBlob returns the offset at which the JPEG lands. The IFD stores that offset and the JPEG's
  // size in the kJpegOffset and kJpegLength tags.
  static fixtures::Bytes MakeRaw(const fixtures::Bytes& jpeg) {
    fixtures::TiffBuilder tiff(fixtures::Endian::kBig);
    const std::uint32_t at = tiff.AddBlob(jpeg);
    tiff.AddIfd()
        .Ascii(fixtures::kMake, "NIKON CORPORATION")
        .Ascii(fixtures::kModel, "NIKON D800")
        .Long(fixtures::kJpegOffset, at)
        .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(jpeg.size()));
    return tiff.Build();
  }
  fixtures::Bytes jpeg;
  InputFile thumbnailFile;
  InputFile raw;
};

// The function-local static encodes the JPEG and writes both files once, on first use. That keeps
// this work outside every timed loop and gives all three benchmarks the same bytes.
const Preview& LargePreview() {
  static const Preview preview;
  return preview;
}

void BM_ConvertLargePreview(benchmark::State& state) {
  const Preview& preview = LargePreview();
  const fixtures::TempPath output("bench_thumb.jpg");
  ParseState parse;
  parse.requestWidth = parse.requestHeight = kThumbnail;
  const platform::ConvertArguments arguments =
      MakeConvertArguments(parse, preview.thumbnailFile.path().c_str(), output.c_str());
  // Each iteration runs a whole conversion to the same output path.
  for (auto _ : state) {
    // Stops on the first failure, so a failing run is not timed as if it were fast.
    if (Failed(platform::RunImageConverter(arguments).hr)) {
      state.SkipWithError("the conversion failed");
      break;
    }
  }
  ReportPixelRate(state, std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ConvertLargePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractLargePreview(benchmark::State& state) {
  const Preview& preview = LargePreview();
  for (auto _ : state) {
    // A fresh Extractor each iteration, so loading, locating and extracting are all inside the
    // timed loop.
    Extractor extractor;
    extractor.Load(preview.raw.path().c_str());
    std::uint32_t flags = 0;
    extractor.GetLocation(kThumbnail, kThumbnail, flags);
    platform::Bitmap bitmap;
    if (Failed(extractor.Extract(bitmap))) {
      state.SkipWithError("the extraction failed");
      break;
    }
    // Keeps the extracted pixels from being treated as unused.
    benchmark::DoNotOptimize(bitmap.rgb.data());
  }
  ReportPixelRate(state, std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ExtractLargePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeFullSizeBaseline(benchmark::State& state) {
  const Preview& preview = LargePreview();
  // 6000 * 4000 * 3 = 72,000,000 bytes, allocated once outside the loop so that only decoding is
  // timed.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
  // The handle is made once and destroyed after the loop, which also covers the break on failure.
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    // A pitch of 0 means packed rows of width * 3 bytes. Width and height equal the picture's own,
    // so the decode is at full size, with no scaling.
    if (tjDecompress2(handle, preview.jpeg.data(), preview.jpeg.size(), pixels.data(), kWidth, 0,
                      kHeight, TJPF_RGB, 0) != 0) {
      state.SkipWithError("the decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  ReportPixelRate(state, std::int64_t{kWidth} * kHeight);
}
// Wall-clock time in milliseconds, matching the two benchmarks above.
BENCHMARK(BM_DecodeFullSizeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantrel::bench
