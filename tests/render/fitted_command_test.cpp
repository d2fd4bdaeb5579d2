// `vantrel thumbnail` on the fitted road, in process: sizes, output files, failures, many files
// at once, and the shared real camera files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/samples.h"
#include "tests/fixtures/temp_file.h"
#include "tests/fixtures/tiff_builder.h"
#include "tests/support/pictures.h"
#include "tests/support/run_vantrel.h"
#include "tests/support/scoped_tmpdir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testing::CliOutcome;
using testing::RunVantrel;

// TIFF tag 274, Orientation, written as a SHORT into IFD0. The tests pass values 1 to 8.
constexpr std::uint16_t kOrientationTag = 274;

// A NEF-like raw file whose IFD0 holds a `width` x `height` JPEG preview and the orientation.
Bytes RawWithJpeg(int width, int height, int orientation = 1) {
  const Bytes jpeg = fixtures::MakeJpeg(width, height);
  fixtures::TiffBuilder tiff;
  // AddBlob returns the position of the JPEG bytes, and kJpegOffset records it with kJpegLength
  // beside it, so a reader finds the preview from these two tags.
  const std::uint32_t at = tiff.AddBlob(jpeg);
  tiff.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Ascii(fixtures::kModel, "NIKON D70")
      .Short(kOrientationTag, static_cast<std::uint32_t>(orientation))
      .Long(fixtures::kJpegOffset, at)
      .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(jpeg.size()));
  return tiff.Build();
}

// A raw file that names its camera but holds no preview.
Bytes RawWithoutPreview() {
  fixtures::TiffBuilder tiff;
  // Make and model are enough for the file to count as raw: the tests expect "no preview" from it,
  // not "not a raw file".
  tiff.AddIfd().Ascii(fixtures::kMake, "NIKON CORPORATION").Ascii(fixtures::kModel, "NIKON D70");
  return tiff.Build();
}

testing::Picture ReadPng(const std::string& path) {
  testing::Picture picture;
  std::string error;
  // A decoding failure is recorded as a non-fatal expectation, and the default picture is still
  // returned, so the caller's size checks fail too.
  EXPECT_TRUE(testing::DecodePng(fixtures::ReadFileBytes(path), picture, error))
      << path << ": " << error;
  return picture;
}

// A private folder for one test, removed with everything in it.
class Folder {
 public:
  Folder() {
    std::string pattern = fixtures::TempDirectory() + "/vantrel_fitted_XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the directory, so on success `pattern`
    // holds the new path.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing out of a destructor.
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  // Names may hold further slashes, as in folder / "missing/out.png", which points into a
  // subfolder that need not exist.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Entries lists only the top level, as a set, so the order doesn't matter; a subfolder's
  // contents need their own listing.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

TEST(FittedCommand, FitsEveryGeneratedSampleKeepingItsShape) {
  // Each sample's preview fitted inside 256 x 256; the Rollei one, smaller, at its own size.
  // (The generated MRM sample is left out: it has no TTW block and its maker note gives no
  // preview length, which the extractor's parser copes with and the preview finder does not.)
  const std::map<std::string, std::pair<int, int>> expected = {
      {"vantrel-tiff.nef", {256, 170}},         {"vantrel-fujifilm.raf", {256, 171}},
      {"vantrel-kodak-dcspro.dcr", {256, 171}}, {"vantrel-canon.crw", {256, 170}},
      {"vantrel-sigma-sd9.x3f", {256, 170}},    {"vantrel-sigma-sd10.x3f", {256, 170}},
      {"vantrel-rollei.rdc", {160, 120}},
  };
  int made = 0;
  for (const fixtures::Sample& sample : fixtures::MakeSamples()) {
    SCOPED_TRACE(sample.name);
    // `made` counts the samples actually run. The final check therefore fails if MakeSamples stops
    // producing one of the expected names, while the count check inside the loop catches a sample
    // with no expected size.
    if (sample.name == "vantrel-minolta.mrm") continue;
    ++made;
    fixtures::TempFile raw(sample.bytes, sample.name);
    fixtures::TempPath png("thumb.png");
    // tmp must still be empty at the end, so the command may leave no temporary file in it.
    testing::ScopedTmpDir tmp;
    const CliOutcome o = RunVantrel({"thumbnail", raw.path(), png.path()});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    const testing::Picture picture = ReadPng(png.path());
    ASSERT_EQ(expected.count(sample.name), 1u);
    // The longest side becomes 256 and the other side follows the preview's shape. The Rollei case
    // stays at 160 x 120 because it is never enlarged.
    EXPECT_EQ(picture.width, expected.at(sample.name).first);
    EXPECT_EQ(picture.height, expected.at(sample.name).second);
    // No canvas: the picture reaches every edge.
    EXPECT_FALSE(testing::IsWhite(picture.At(0, 0), 2) &&
                 testing::IsWhite(picture.At(picture.width - 1, picture.height - 1), 2));
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});  // no temporary file anywhere
  }
  EXPECT_EQ(made, static_cast<int>(expected.size()));
}

TEST(FittedCommand, BoxesOrientationAndJpegOutput) {
  struct Case {
    std::vector<std::string> box;
    int orientation;
    const char* out;
    int width, height;
  };
  // All cases use a 640 x 424 preview. For -s 128: 128 and 424·128/640 = 84.8, giving 85.
  // Orientations 5 to 8 turn the picture, so the fit uses 424 x 640 and gives 85 x 128. For a 300
  // x 50 box, the scale is min(300/640, 50/424) ≈ 0.118, giving 75 x 50 (33 x 50 when turned). The
  // default 256 gives 169.6, which becomes 170. Orientation 3 turns half a circle, so the shape is
  // kept.
  const Case cases[] = {
      {{"-s", "128"}, 1, "t.png", 128, 85},
      {{"-s", "128"}, 6, "t.png", 85, 128},  // turned upright: a portrait
      {{"-s", "128"}, 8, "t.PNG", 85, 128},
      {{"--width", "300", "--height", "50"}, 1, "t.png", 75, 50},
      {{"--width", "300", "--height", "50"}, 5, "t.png", 33, 50},
      {{}, 3, "t.png", 256, 170},              // the default box is 256 x 256
      {{"-s", "4096"}, 1, "t.png", 640, 424},  // never enlarged
      {{"-s", "128"}, 1, "t.JPG", 128, 85},
      {{"-s", "128"}, 7, "t.jpeg", 85, 128},
  };
  // One folder serves every case. raw.nef is rewritten each time and the output is removed after
  // each case, so the last check proves nothing else was left.
  Folder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.orientation << " " << c.out);
    const std::string raw = folder / "raw.nef";
    fixtures::WriteFileBytes(raw, RawWithJpeg(640, 424, c.orientation));
    const std::string out = folder / c.out;
    std::vector<std::string> args = {"thumbnail"};
    args.insert(args.end(), c.box.begin(), c.box.end());
    args.insert(args.end(), {raw, out});
    const CliOutcome o = RunVantrel(args);
    ASSERT_EQ(o.exit, 0) << o.err;
    testing::Picture picture;
    const Bytes bytes = fixtures::ReadFileBytes(out);
    // The format follows the extension regardless of case: "t.PNG" is read as PNG, while ".JPG"
    // and ".jpeg" are read as JPEG. The test sorts them by whether ".j" or ".J" appears.
    if (std::string(c.out).find(".j") != std::string::npos ||
        std::string(c.out).find(".J") != std::string::npos) {
      ASSERT_TRUE(testing::DecodeJpeg(bytes, picture));
    } else {
      picture = ReadPng(out);
    }
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    fs::remove(out);
  }
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"raw.nef"});
}

// Every command that writes OUT, on every kind of failure: an OUT that existed is kept as it
// was, none is made, and nothing is left beside it.
TEST(OutputSafety, AFailureKeepsAnExistingOutAndLeavesNothingBehind) {
  const std::vector<std::vector<std::string>> commands = {
      {"extract"}, {"thumbnail"}, {"thumbnail", "--canvas"}};
  // The order matters: the cases from kFolderMissing on need a readable raw file with a preview,
  // because they fail on the output side, and `>= kFolderMissing` picks them out.
  enum Failure { kMissingRaw, kNotRaw, kNoPreview, kFolderMissing, kOutIsAFolder, kReadOnly };
  struct Case {
    Failure failure;
    const char* what;
  };
  const Case cases[] = {{kMissingRaw, "missing raw file"},
                        {kNotRaw, "not a raw file"},
                        {kNoPreview, "no preview"},
                        {kFolderMissing, "OUT's folder missing"},
                        {kOutIsAFolder, "OUT is a folder (the last step fails)"},
                        {kReadOnly, "OUT's folder read-only"}};
  // Folder::Entries sees only the top level, so this lists the "ro" subfolder for the read-only
  // case.
  const auto names = [](const std::string& dir) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
      found.insert(entry.path().filename().string());
    return found;
  };
  const Bytes mine = fixtures::ToBytes("the user's own file");
  for (const auto& command : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << command.back() << ": " << c.what);
      // The superuser writes into read-only folders all the same.
      if (c.failure == kReadOnly && geteuid() == 0) continue;
      Folder folder;
      testing::ScopedTmpDir tmp;
      // For kMissingRaw nothing is written, so raw.nef doesn't exist.
      std::string raw = folder / "raw.nef";
      if (c.failure == kNotRaw) fixtures::WriteFileBytes(raw, fixtures::ToBytes("not raw at all"));
      if (c.failure == kNoPreview) fixtures::WriteFileBytes(raw, RawWithoutPreview());
      if (c.failure >= kFolderMissing) fixtures::WriteFileBytes(raw, RawWithJpeg(320, 240));
      std::string out = folder / "out.png";
      // With kFolderMissing there is no OUT to keep. kOutIsAFolder makes OUT a directory holding a
      // file that must survive. kReadOnly puts an existing OUT into a 0555 folder where nothing
      // can be created or renamed. Every other case starts with OUT as the user's own file.
      if (c.failure == kFolderMissing) {
        out = folder / "missing/out.png";
      } else if (c.failure == kOutIsAFolder) {
        fs::create_directory(out);
        fixtures::WriteFileBytes(out + "/inside", mine);
      } else if (c.failure == kReadOnly) {
        fs::create_directory(folder / "ro");
        out = folder / "ro/out.png";
        fixtures::WriteFileBytes(out, mine);
        chmod((folder / "ro").c_str(), 0555);
      } else {
        fixtures::WriteFileBytes(out, mine);
      }
      const std::set<std::string> before = folder.Entries();
      const std::set<std::string> readOnlyBefore =
          c.failure == kReadOnly ? names(folder / "ro") : std::set<std::string>{};
      std::vector<std::string> args = command;
      args.insert(args.end(), {raw, out});
      const CliOutcome o = RunVantrel(args);
      EXPECT_EQ(o.exit, 1);
      // rfind with position 0 matches only at the start, so this checks that stderr begins with
      // "vantrel: ".
      EXPECT_EQ(o.err.rfind("vantrel: ", 0), 0u) << o.err;
      EXPECT_EQ(folder.Entries(), before);
      if (c.failure == kOutIsAFolder) {
        EXPECT_EQ(fixtures::ReadFileBytes(out + "/inside"), mine);
      } else if (c.failure != kFolderMissing) {
        EXPECT_EQ(fixtures::ReadFileBytes(out), mine);
      }
      EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
      if (c.failure == kReadOnly) {
        EXPECT_EQ(names(folder / "ro"), readOnlyBefore);
        // The write permission is restored so that the Folder destructor's remove_all can delete
        // the file inside "ro".
        chmod((folder / "ro").c_str(), 0755);
      }
    }
  }
}

TEST(OutputSafety, ASuccessReplacesOutWithAFileOfTheUsualPermissions) {
  Folder folder;
  const std::string raw = folder / "raw.nef";
  fixtures::WriteFileBytes(raw, RawWithJpeg(320, 240));
  const std::string out = folder / "out.png";
  // With umask 022, a newly created file is 0666 & ~022 = 0644. The previous mask is put back
  // after the loop.
  const mode_t mask = umask(022);
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"extract"}, {"thumbnail"}, {"thumbnail", "--canvas"}}) {
    SCOPED_TRACE(command.back());
    fixtures::WriteFileBytes(out, fixtures::ToBytes("old"));
    std::vector<std::string> args = command;
    args.insert(args.end(), {raw, out});
    ASSERT_EQ(RunVantrel(args).exit, 0);
    EXPECT_NE(fixtures::ReadFileBytes(out), fixtures::ToBytes("old"));
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The folder still has only the two names after each command, so no temporary file is left
    // beside OUT.
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"out.png", "raw.nef"}));
  }
  umask(mask);
}

TEST(FittedCommand, FailuresPrintTheMessageOnly) {
  Folder folder;
  const std::string out = folder / "out.png";
  struct Case {
    Bytes raw;
    const char* err;
  };
  // Each message is the entire stderr, a single "vantrel: " line with no usage text, and stdout
  // stays empty.
  const Case cases[] = {
      {fixtures::ToBytes("not raw at all, but long enough"),
       "vantrel: Not a raw file this program reads\n"},
      {RawWithoutPreview(), "vantrel: The raw file holds no preview picture\n"},
  };
  for (const Case& c : cases) {
    fixtures::WriteFileBytes(folder / "raw", c.raw);
    const CliOutcome o = RunVantrel({"thumbnail", folder / "raw", out});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  const CliOutcome missing = RunVantrel({"thumbnail", folder / "missing.nef", out});
  EXPECT_EQ(missing.exit, 1);
  // After the fixed prefix comes the system's text for the open error, the same for a missing file
  // as for a directory below.
  EXPECT_EQ(missing.err, "vantrel: Couldn't open the raw file: No such file or directory\n");
  const CliOutcome dir = RunVantrel({"thumbnail", folder.path(), out});
  EXPECT_EQ(dir.exit, 1);
  EXPECT_EQ(dir.err, "vantrel: Couldn't open the raw file: Is a directory\n");
  // No failure here creates OUT.
  EXPECT_FALSE(fixtures::FileExists(out));
}

TEST(FittedCommand, PathsLongerThanWindowsAllows) {
  Folder folder;
  std::string deep = folder.path();
  // Six folder levels of 60 characters, plus long file names, make the raw path longer than 500
  // characters. Each single name stays under 255 characters.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string raw = deep + "/" + std::string(120, 'r') + ".nef";
  const std::string out = deep + "/" + std::string(240, 'o') + ".png";
  ASSERT_GT(raw.size(), 500u);
  fixtures::WriteFileBytes(raw, RawWithJpeg(320, 240));
  const CliOutcome o = RunVantrel({"thumbnail", "-s", "64", raw, out});
  ASSERT_EQ(o.exit, 0) << o.err;
  // A 320 x 240 preview fitted to -s 64 gives 64 x 48.
  EXPECT_EQ(ReadPng(out).width, 64);
}

TEST(FittedBatch, MakesEachThumbnailAndReportsEachFailure) {
  Folder in, out;
  fs::create_directories(in / "a");
  fs::create_directories(in / "b");
  // Each output name is the raw file's base name plus ".png". a/IMG_1.NEF and b/IMG_1.NEF
  // therefore both want IMG_1.NEF.png, and the test expects a/, the earlier argument, to keep it
  // while b/ is reported.
  fixtures::WriteFileBytes(in / "a/IMG_1.NEF", RawWithJpeg(300, 200));
  // Orientation 6 turns 300 x 200 upright to 200 x 300, which fits -s 128 as 85 x 128 (200·128/300
  // = 85.3).
  fixtures::WriteFileBytes(in / "IMG_1.CR2", RawWithJpeg(300, 200, 6));
  fixtures::WriteFileBytes(in / "b/IMG_1.NEF", RawWithJpeg(300, 200));  // same name as a/'s
  fixtures::WriteFileBytes(in / "junk.NEF", fixtures::ToBytes("no raw file, this one"));
  const std::string missing = in / "missing.NEF";
  const CliOutcome o =
      RunVantrel({"thumbnail", "-s", "128", "-o", out.path(), "-j", "2", in / "a/IMG_1.NEF",
                  in / "IMG_1.CR2", in / "b/IMG_1.NEF", in / "junk.NEF", missing});
  // Any failure makes the exit status 1, while the files that succeed still get their thumbnails.
  EXPECT_EQ(o.exit, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(out.Entries(), (std::set<std::string>{"IMG_1.NEF.png", "IMG_1.CR2.png"}));
  const testing::Picture landscape = ReadPng(out / "IMG_1.NEF.png");
  EXPECT_EQ(landscape.width, 128);
  EXPECT_EQ(landscape.height, 85);
  const testing::Picture portrait = ReadPng(out / "IMG_1.CR2.png");
  EXPECT_EQ(portrait.width, 85);
  EXPECT_EQ(portrait.height, 128);

  // One line per failure, in any order, then the summary (stderr is no terminal here: no
  // progress line).
  std::vector<std::string> lines;
  // Lines are split at each '\n'; text after the last newline would be dropped.
  for (std::size_t at = 0, end; (end = o.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(o.err.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << o.err;
  // With two workers, the three failure lines can come in any order, so they are compared as a
  // set. The fourth line is the summary.
  const std::set<std::string> failures(lines.begin(), lines.begin() + 3);
  EXPECT_EQ(
      failures,
      (std::set<std::string>{
          "vantrel: " + in / "b/IMG_1.NEF" + ": its thumbnail " + (out / "IMG_1.NEF.png") +
              " is that of " + (in / "a/IMG_1.NEF") + " already",
          "vantrel: " + in / "junk.NEF" + ": Not a raw file this program reads",
          "vantrel: " + missing + ": Couldn't open the raw file: No such file or directory"}));
  // The summary ends with an elapsed time that varies, so only its start is compared.
  EXPECT_EQ(lines[3].rfind("2 thumbnails, 3 failed, in ", 0), 0u) << lines[3];
}

TEST(FittedBatch, ManyFilesOnEveryWorkerAndTheExitStatus) {
  Folder in, out;
  std::vector<std::string> args = {"thumbnail", "-s", "32", "-o", out.path()};
  std::set<std::string> expected;
  const Bytes raw = RawWithJpeg(64, 48);
  // Forty copies of one 64 x 48 preview, each fitted to -s 32, giving width 32.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".NEF";
    fixtures::WriteFileBytes(in / name, raw);
    args.push_back(in / name);
    expected.insert(name + ".png");
  }
  // The same output folder is reused across runs. Thumbnails left by an earlier run are replaced
  // without counting as a name clash, and 64 workers, more than there are files, still succeed.
  for (const char* jobs : {"1", "3", "64"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> withJobs = args;
    // "-j N" goes right after "thumbnail".
    withJobs.insert(withJobs.begin() + 1, {"-j", jobs});
    const CliOutcome o = RunVantrel(withJobs);
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.err.rfind("40 thumbnails, 0 failed, in ", 0), 0u) << o.err;
    EXPECT_EQ(out.Entries(), expected);
    EXPECT_EQ(ReadPng(out / "IMG_39.NEF.png").width, 32);
  }
  // The default number of workers, and an -o that is no folder.
  EXPECT_EQ(RunVantrel(args).exit, 0);
  // When -o names an existing file, the run fails with that one message, exit 1.
  const CliOutcome notFolder = RunVantrel({"thumbnail", "-o", in / "IMG_1.NEF", in / "IMG_2.NEF"});
  EXPECT_EQ(notFolder.exit, 1);
  EXPECT_EQ(notFolder.err, "vantrel: " + (in / "IMG_1.NEF") + " is not a folder\n");
}

TEST(FittedBatch, ShowsProgressOnATerminalOnly) {
  Folder in, out;
  // One worker: the failure comes last, after the progress line has been shown.
  std::vector<std::string> args = {"thumbnail", "-s", "32", "-j", "1", "-o", out.path()};
  for (int i = 0; i < 3; ++i) {
    fixtures::WriteFileBytes(in / ("IMG_" + std::to_string(i) + ".NEF"), RawWithJpeg(64, 48));
    args.push_back(in / ("IMG_" + std::to_string(i) + ".NEF"));
  }
  fixtures::WriteFileBytes(in / "junk.NEF", fixtures::ToBytes("no raw file, this one"));
  args.push_back(in / "junk.NEF");
  int master = -1, slave = -1;
  // The slave side of the pseudo-terminal becomes the stream passed as stderr, so the command sees
  // a terminal. The master side reads back everything written to it.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  // cli::Run is called directly, without RunVantrel, so that the terminal stream can be passed in
  // as the second stream.
  const int exit = cli::Run(args, {stdout, terminal});
  // Closing the FILE also closes the slave descriptor. With O_NONBLOCK set on the master, the loop
  // below ends at the first read that returns no data or an error, so it can't block.
  std::fclose(terminal);
  std::string shown;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(master);
  EXPECT_EQ(exit, 1);
  // The progress line is rewritten in place and cleared before each failure line and the
  // summary.
  EXPECT_NE(shown.find("\r4/4, 1 failed, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" files/s"), std::string::npos) << shown;
  // "\r\033[K" returns to the line's start and erases it, so the progress line doesn't run into
  // the failure message.
  EXPECT_NE(shown.find("\r\033[Kvantrel: " + in / "junk.NEF" + ": Not a raw file"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\r\033[K3 thumbnails, 1 failed, in "), std::string::npos) << shown;
}

TEST(FittedCommand, TheSharedCameraFiles) {
  // Files with whole previews give upright pictures of the preview's shape; the small ARW
  // thumbnail (orientation 6) is not enlarged. A file without a preview fails.
  struct Case {
    const char* file;
    const char* size;
    int width, height;
    const char* err;
  };
  // The cases check an upright shape from an orientation 6 file, that the ARW preview is not
  // enlarged, the same CR3 fitted to two sizes, and a file with no preview. A width of 0 marks an
  // expected failure.
  const Case cases[] = {
      {"sony-zv-e10-100k.arw", "256", 120, 160, ""},
      {"canon-eos-r6-pruned.cr3", "256", 256, 171, ""},
      {"canon-eos-r6-pruned.cr3", "1024", 1024, 683, ""},
      {"canon-eos-1ds-mk3-head.cr2", "256", 256, 171, ""},
      {"pentax-k3ii-160k.pef", "256", 256, 171, ""},
      {"nikon-d500-dngconverter.dng", "512", 512, 341, ""},
      {"gopro-hero8-black.gpr", "256", 0, 0, "vantrel: The raw file holds no preview picture\n"},
  };
  Folder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " at " << c.size);
    const std::string out = folder / "out.png";
    const CliOutcome o = RunVantrel(
        {"thumbnail", "-s", c.size, std::string(VANTREL_SAMPLES_DIR) + "/" + c.file, out});
    EXPECT_EQ(o.err, c.err);
    // For the failing file the command exits 1 and makes no output, and the picture checks are
    // skipped.
    if (c.width == 0) {
      EXPECT_EQ(o.exit, 1);
      EXPECT_FALSE(fixtures::FileExists(out));
      continue;
    }
    ASSERT_EQ(o.exit, 0);
    const testing::Picture picture = ReadPng(out);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // The output is removed so that the next case, and the failure case's FileExists check, start
    // without it.
    fs::remove(out);
  }
}

}  // namespace
}  // namespace vantrel
