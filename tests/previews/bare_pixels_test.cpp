// The fitted road's decoding of bare previews: the same pixels as the transcoders write into
// their PPM files, read only from the preview's own bytes.
#include "fitted/bare_pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/fixtures/kodak_builder.h"
#include "tests/fixtures/rollei_builder.h"
#include "tests/fixtures/x3f_builder.h"
#include "tests/previews/finder_support.h"
#include "tests/support/raw_file.h"
#include "transcode/kodak_yuv.h"
#include "transcode/rgb_writers.h"

namespace vantrel::fitted {
namespace {

using fixtures::Bytes;
using previews::Encoding;
using previews::MemorySource;
using previews::Preview;
using previews::testing::FencedSource;

// The preview sits at a nonzero offset between junk bytes, so a decoder that read from the file's
// start, or past the preview's end, would get the wrong bytes, and the fence in Decode would count
// those reads.
constexpr std::size_t kLead = 11;  // bytes in front of the preview
constexpr std::size_t kTrail = 9;  // and after it

// `stored` between junk bytes, as a raw file.
Bytes Framed(const Bytes& stored) {
  fixtures::ByteWriter raw;
  // Leading bytes are 0xA5 and trailing ones 0x5A, so the frame is always kLead + stored.size() +
  // kTrail long: a 100-byte preview gives a 120-byte file with the preview at bytes 11 to 110.
  raw.PadTo(kLead, 0xA5).Append(stored).PadTo(kLead + stored.size() + kTrail, 0x5A);
  return raw.Take();
}

// The offset is always kLead, which matches Framed; each test passes a length, and sometimes a row
// length, that fits or deliberately mismatches the framed bytes.
Preview Described(Encoding encoding, std::uint32_t width, std::uint32_t height,
                  std::uint64_t length, std::uint32_t rowBytes = 0, bool bigEndian = false) {
  Preview p;
  p.offset = kLead;
  p.length = length;
  p.encoding = encoding;
  p.width = width;
  p.height = height;
  p.rowBytes = rowBytes;
  p.bigEndian = bigEndian;
  return p;
}

// Decodes through a source that refuses every read outside the preview's bytes.
struct Decoded {
  bool ok = false;
  picture::Image image;
  std::string error;
  int strayReads = 0;
};
Decoded Decode(const Bytes& raw, const Preview& preview) {
  MemorySource memory(raw.data(), raw.size());
  // The fence covers only [preview.offset, preview.offset + preview.length), so the preview's own
  // bytes are all the decoder may read, as the file's heading says.
  FencedSource fenced(memory, preview.offset, preview.length);
  Decoded d;
  d.ok = DecodeBarePreview(fenced, preview, d.image, d.error);
  // Read after decoding, so the count covers every read the decoder made.
  d.strayReads = fenced.strayReads();
  return d;
}

// What a transcoder writes for the preview in `raw`: the PPM's header line and its samples.
struct Ppm {
  std::string header;
  Bytes samples;
};
// Runs one of the transcoders' PPM writers over the same framed bytes, pointing it at kLead;
// `setup` fills the per-format fields such as the thumbnail's sides and row padding before the
// writer runs.
template <typename Setup>
Ppm Transcode(HResult (*writer)(ParseState&, std::FILE*), const Bytes& raw, Setup setup) {
  ParseState state;
  testing::OpenRawFile file(raw, state);
  state.thumbOffset = kLead;
  setup(state);
  fixtures::TempPath out("ppm");
  std::FILE* stream = std::fopen(out.c_str(), "wb");
  // EXPECT rather than ASSERT because ASSERT only works in functions returning void; the stream is
  // closed and the file read either way.
  EXPECT_EQ(writer(state, stream), kSOk);
  std::fclose(stream);
  const Bytes written = fixtures::ReadFileBytes(out.path());
  Ppm ppm;
  std::size_t at = 0;
  while (at < written.size() && written[at] != '\n') ++at;
  ppm.header.assign(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(at + 1));
  ppm.samples.assign(written.begin() + static_cast<std::ptrdiff_t>(at + 1), written.end());
  return ppm;
}

TEST(DecodeBarePreview, Rgb8RowsSkipTheirPadding) {
  // The row length the decoder is told is width * 3 + padding: 111, 112, 113 and 117 bytes for
  // these paddings.
  for (std::uint32_t padding : {0u, 1u, 2u, 6u}) {
    const std::uint32_t width = 37, height = 11;
    const Bytes rows = fixtures::X3fRows(width, height, padding);
    const Bytes raw = Framed(rows);
    const Decoded d =
        Decode(raw, Described(Encoding::kRgb8, width, height, rows.size(), width * 3 + padding));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.strayReads, 0);
    EXPECT_EQ(d.image.width, 37);
    EXPECT_EQ(d.image.height, 11);
    // The Sigma writer drops the same padding.
    const Ppm ppm = Transcode(FoveonToPpm, raw, [&](ParseState& s) {
      s.thumbWidth = static_cast<std::int32_t>(width);
      s.thumbHeight = static_cast<std::int32_t>(height);
      s.rowPadding = static_cast<std::int32_t>(padding);
    });
    // The decoded 8-bit samples must equal the writer's PPM samples byte for byte.
    EXPECT_EQ(d.image.rgb, ppm.samples) << padding;
  }
}

TEST(DecodeBarePreview, Rgb565AsTheRolleiWriterExpandsIt) {
  const std::uint32_t width = 23, height = 9;
  // These pixels are stored most significant byte first, so this first decode passes bigEndian as
  // true and a row length of exactly width * 2 = 46 bytes.
  const Bytes big = fixtures::Rollei565Pixels(width, height);
  const Bytes raw = Framed(big);
  const Ppm ppm = Transcode(RolleiToPpm, raw, [&](ParseState& s) {
    s.thumbWidth = static_cast<std::int32_t>(width);
    s.thumbHeight = static_cast<std::int32_t>(height);
  });
  const Decoded d =
      Decode(raw, Described(Encoding::kRgb565, width, height, big.size(), width * 2, true));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.strayReads, 0);
  EXPECT_EQ(d.image.rgb, ppm.samples);

  // The same pixels stored least significant byte first, with two bytes of padding a row.
  Bytes little;
  // Swaps the two bytes of each pixel and, after the last pixel of each row (pixel index % width
  // == width - 1), inserts two 0xEE bytes, so each row is 48 bytes; the decoder must skip them and
  // yield the same picture.
  for (std::size_t i = 0; i < big.size(); i += 2) {
    little.push_back(big[i + 1]);
    little.push_back(big[i]);
    if ((i / 2) % width == width - 1) little.insert(little.end(), {0xEE, 0xEE});
  }
  const Decoded l = Decode(Framed(little), Described(Encoding::kRgb565, width, height,
                                                     little.size(), width * 2 + 2, false));
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.image.rgb, ppm.samples);

  // Four big-endian pixels, 0xF800, 0x001F, 0x07E0 and 0xFFFF. The expected bytes show the top
  // five bits going to the third channel and the low five to the first, each shifted left by three
  // (0x1F becomes 0xF8). The middle six bits go to the second channel shifted left by two (0x3F
  // becomes 0xFC), with the low bits left at zero.
  const Bytes one = {0xF8, 0x00, 0x00, 0x1F, 0x07, 0xE0, 0xFF, 0xFF};
  const Decoded e = Decode(Framed(one), Described(Encoding::kRgb565, 4, 1, 8, 8, true));
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.image.rgb,
            (Bytes{0x00, 0x00, 0xF8, 0xF8, 0x00, 0x00, 0x00, 0xFC, 0x00, 0xF8, 0xFC, 0xF8}));
}

// Kodak: the picture that the 16-bit decoder writes, each sample scaled to 8 bits, cropped to
// the sides the file gives when they are odd.
TEST(DecodeBarePreview, KodakAsTheTranscoderDecodesIt) {
  // The odd sides, 63 x 47, test cropping. The values of `brightest` vary the picture's top level
  // from 255 up to 65535.
  const struct {
    std::uint32_t width, height;
    std::uint16_t brightest;
  } cases[] = {{64, 48, 32767}, {300, 40, 65535}, {63, 47, 20000}, {2, 2, 255}};
  for (const auto& c : cases) {
    const fixtures::RgbPicture picture = fixtures::MakeLandscape(
        fixtures::KodakEven(c.width), fixtures::KodakEven(c.height), c.brightest);
    const Bytes coded = fixtures::EncodeKodakRgb(picture);
    const Bytes raw = Framed(coded);
    const Ppm ppm = Transcode(KodakYuvDecode, raw, [&](ParseState& s) {
      s.thumbWidth = static_cast<std::int32_t>(c.width);
      s.thumbHeight = static_cast<std::int32_t>(c.height);
    });
    const Decoded d = Decode(raw, Described(Encoding::kKodakYuv, c.width, c.height, coded.size()));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.strayReads, 0);
    ASSERT_EQ(d.image.width, static_cast<int>(c.width));
    ASSERT_EQ(d.image.height, static_cast<int>(c.height));
    const std::uint32_t evenWidth = fixtures::KodakEven(c.width);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t i = 0; i < c.width * 3; ++i) {
        // The writer's PPM rows are KodakEven(width) pixels wide, each holding three 2-byte
        // samples, so row y starts at y * evenWidth * 6 bytes; the decoded image uses the file's
        // own width.
        const std::size_t at = (std::size_t{y} * evenWidth * 3 + i) * 2;
        const std::uint32_t sample = ppm.samples[at] << 8 | ppm.samples[at + 1];
        // Rounds to the nearest 8-bit level: 65535 gives (16711425 + 32767) / 65535 = 255, 129
        // gives 1, and 128 gives 0. The product fits in 32 bits.
        const auto expected = static_cast<std::uint8_t>((sample * 255 + 32767) / 65535);
        mismatches += d.image.rgb[(std::size_t{y} * c.width * 3) + i] != expected;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.width << " x " << c.height;
  }
}

// Each case must fail with a message and an empty image, and it must not read outside the preview.
// The 10 x 10 rows fill 300 bytes, so a row length of 29 is short of 30 bytes. 20 x 8 pixels in
// 565 need 320 bytes but only 319 are given.
TEST(DecodeBarePreview, RefusesWhatItCannotReadWhole) {
  const Bytes rows = fixtures::X3fRows(10, 10, 0);
  const Bytes coded = fixtures::EncodeKodakRgb(fixtures::MakeLandscape(64, 64));
  const struct {
    const char* name;
    Bytes raw;
    Preview preview;
  } cases[] = {
      {"rgb8 rows longer than the preview", Framed(rows),
       Described(Encoding::kRgb8, 10, 10, rows.size() - 1)},
      {"a row length shorter than the pixels", Framed(rows),
       Described(Encoding::kRgb8, 10, 10, rows.size(), 29)},
      {"565 pixels longer than the preview", Framed(rows),
       Described(Encoding::kRgb565, 20, 8, 319)},
      {"more pixels than decoded at all", Framed(rows),
       Described(Encoding::kRgb8, 20000, 20000, 1200000000)},
      {"Kodak code cut short", Framed(Bytes(coded.begin(), coded.end() - 40)),
       Described(Encoding::kKodakYuv, 64, 64, coded.size() - 40)},
      {"Kodak code shorter than its code bytes", Framed(Bytes(100, 0)),
       Described(Encoding::kKodakYuv, 640, 480, 100)},
      {"a preview past the end of the file", Framed(rows),
       Described(Encoding::kRgb8, 10, 10, rows.size() + kTrail + 1)},
      {"a JPEG is not bare pixels", Framed(rows), Described(Encoding::kJpeg, 10, 10, rows.size())},
  };
  // The last case's length, rows.size() + 10, ends one byte past the file, because only kTrail = 9
  // bytes follow the rows.
  for (const auto& c : cases) {
    const Decoded d = Decode(c.raw, c.preview);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.error.empty()) << c.name;
    EXPECT_TRUE(d.image.rgb.empty()) << c.name;
    EXPECT_EQ(d.strayReads, 0) << c.name;
  }
}

// A DCS Pro file: the finder's description of its coded thumbnail decodes to the picture
// that the driver's transcoder writes for the same file.
TEST(DecodeBarePreview, KodakFileAsTheDriverTranscodesIt) {
  // Both sizes hold an odd side, so the driver's output is wider or taller than the picture that
  // is decoded.
  for (const auto& [width, height] : {std::pair{140u, 6u}, std::pair{63u, 31u}}) {
    const fixtures::RgbPicture picture =
        fixtures::MakeLandscape(fixtures::KodakEven(width), fixtures::KodakEven(height));
    const fixtures::KodakDcsFile file =
        fixtures::MakeKodakDcs(width, height, fixtures::EncodeKodakRgb(picture));
    const previews::FindResult found = previews::testing::FindIn(file.bytes);
    ASSERT_EQ(found.description.previews.size(), 1u);
    const Preview& p = found.description.previews[0];
    ASSERT_EQ(p.encoding, Encoding::kKodakYuv);
    // The finder's offset has to match where the fixture placed the coded thumbnail, or the decode
    // below would read other bytes.
    EXPECT_EQ(p.offset, file.thumbOffset);
    MemorySource source(file.bytes.data(), file.bytes.size());
    picture::Image image;
    std::string error;
    // Decodes through an unfenced source over the whole file, as the finder's result would be used
    // outside these tests.
    ASSERT_TRUE(DecodeBarePreview(source, p, image, error)) << error;

    ParseState state;
    testing::OpenRawFile raw(file.bytes, state);
    state.thumbOffset = static_cast<std::int32_t>(file.thumbOffset);
    state.thumbWidth = static_cast<std::int32_t>(width);
    state.thumbHeight = static_cast<std::int32_t>(height);
    fixtures::TempPath out("ppm");
    std::FILE* stream = std::fopen(out.c_str(), "wb");
    ASSERT_EQ(KodakYuvDecode(state, stream), kSOk);
    std::fclose(stream);
    const Bytes ppm = fixtures::ReadFileBytes(out.path());
    // The header is built from the even sides rather than parsed; its 65535 maximum means each
    // sample takes two bytes, with the high byte first.
    const std::string header = "P6 " + std::to_string(fixtures::KodakEven(width)) + " " +
                               std::to_string(fixtures::KodakEven(height)) + " 65535\n";
    // Makes sure there are samples after the header before the loop indexes into them.
    ASSERT_GT(ppm.size(), header.size());
    ASSERT_EQ(image.width, static_cast<int>(width));
    ASSERT_EQ(image.height, static_cast<int>(height));
    int mismatches = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t i = 0; i < width * 3; ++i) {
        const std::size_t at =
            header.size() + (std::size_t{y} * fixtures::KodakEven(width) * 3 + i) * 2;
        const std::uint32_t sample = ppm[at] << 8 | ppm[at + 1];
        mismatches += image.rgb[std::size_t{y} * width * 3 + i] !=
                      static_cast<std::uint8_t>((sample * 255 + 32767) / 65535);
      }
    }
    EXPECT_EQ(mismatches, 0) << width << " x " << height;
  }
}

// The finder's description of a real-looking file is what the decoder needs.
TEST(DecodeBarePreview, DecodesWhatTheFinderDescribes) {
  // Only the sides and sample count are checked here; the earlier tests already cover how each
  // encoding's pixels compare with the writers' output.
  const Bytes rows = fixtures::X3fRows(40, 30, 2);
  const Bytes x3f = fixtures::MakeX3f(0x20002, 0, {{"CAMMODEL", "SIGMA SD9"}},
                                      fixtures::X3fImage(40, 30, 122, rows));
  const Bytes rollei = fixtures::MakeRollei(40, 30, fixtures::Rollei565Pixels(40, 30));
  for (const Bytes& file : {x3f, rollei}) {
    const previews::FindResult found = previews::testing::FindIn(file);
    ASSERT_EQ(found.description.previews.size(), 1u);
    MemorySource source(file.data(), file.size());
    picture::Image image;
    std::string error;
    ASSERT_TRUE(DecodeBarePreview(source, found.description.previews[0], image, error)) << error;
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(image.rgb.size(), 40u * 30 * 3);
  }
}

}  // namespace
}  // namespace vantrel::fitted
