// The freedesktop thumbnailer entry, run the way a file manager runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/samples.h"
#include "tests/fixtures/temp_file.h"
#include "tests/support/pictures.h"

extern char** environ;

namespace vantrel {
namespace {

std::map<std::string, std::string> ReadEntry(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::map<std::string, std::string> keys;
  std::getline(file, line);
  EXPECT_EQ(line, "[Thumbnailer Entry]");
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

TEST(Thumbnailer, ClaimsTheRawTypes) {
  const auto keys = ReadEntry(VANTREL_THUMBNAILER_FILE);
  ASSERT_EQ(keys.count("MimeType"), 1u);
  std::istringstream list(keys.at("MimeType"));
  std::vector<std::string> types;
  for (std::string type; std::getline(list, type, ';');) types.push_back(type);
  for (const char* type : {"image/x-canon-crw", "image/x-canon-cr2", "image/x-nikon-nef",
                           "image/x-minolta-mrw", "image/x-fuji-raf", "image/x-sigma-x3f",
                           "image/x-kodak-dcr", "image/x-kodak-kdc", "image/x-adobe-dng",
                           "image/x-panasonic-rw2", "image/x-olympus-orf", "image/x-pentax-pef"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
  EXPECT_EQ(keys.at("TryExec"), "vantrel");
}

// Runs the entry's Exec line as a file manager does: split into words, with the size, the
// input path and the output path filled in, and the build's vantrel first on PATH as if
// installed. Returns the exit status, or -1 when it did not exit.
int RunExecLine(const std::string& size, const std::string& in, const std::string& out) {
  const auto keys = ReadEntry(VANTREL_THUMBNAILER_FILE);
  std::vector<std::string> words;
  std::istringstream exec(keys.at("Exec"));
  for (std::string word; exec >> word;) {
    if (word == "%s") word = size;
    if (word == "%i") word = in;
    if (word == "%o") word = out;
    words.push_back(word);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const char* path = std::getenv("PATH");
  const std::string withBuild = std::string(VANTREL_BIN_DIR) + ":" + (path != nullptr ? path : "");
  setenv("PATH", withBuild.c_str(), 1);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

fixtures::Bytes ReadAll(int fd) {
  fixtures::Bytes bytes;
  std::uint8_t buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

TEST(Thumbnailer, TheExecLineMakesAPngOfTheAskedSize) {
  fixtures::TempFile raw(fixtures::MakeSamples().front().bytes, "my photo.nef");
  fixtures::TempPath png("thumbnail.png");
  ASSERT_EQ(RunExecLine("128", raw.path(), png.path()), 0);

  testing::Picture picture;
  std::string error;
  ASSERT_TRUE(testing::DecodePng(fixtures::ReadFileBytes(png.path()), picture, error)) << error;
  // The fitted road: the 640 x 424 preview inside 128 x 128, its own shape kept.
  EXPECT_EQ(picture.width, 128);
  EXPECT_EQ(picture.height, 85);
}

// tumbler makes the output file empty beforehand and reads the picture back through the
// descriptor it keeps open, so the picture has to arrive in that very file; after a failure
// the file stays empty.
TEST(Thumbnailer, AnEmptyOutputMadeByTheClientIsFilledInPlace) {
  const struct {
    fixtures::Bytes raw;
    int status;
    int width;  // 0: nothing written
    int height;
  } cases[] = {
      {fixtures::MakeSamples().front().bytes, 0, 256, 170},
      {fixtures::ToBytes("not a raw file"), 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fixtures::TempFile raw(c.raw, "photo.nef");
    fixtures::TempPath out("tumbler.png");
    const int fd = ::open(out.path().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunExecLine("256", raw.path(), out.path()), c.status);
    const fixtures::Bytes seen = ReadAll(fd);
    ::close(fd);
    if (c.width == 0) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    testing::Picture picture;
    std::string error;
    ASSERT_TRUE(testing::DecodePng(seen, picture, error)) << error;
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
  }
}

}  // namespace
}  // namespace vantrel
