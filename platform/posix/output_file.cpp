#include "platform/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr std::size_t kNameBytes = 200;

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // The new file's name is the target's, shortened so that with its dot and suffix it stays
  // within the 255 bytes that a name may have.
  const std::string name =
      (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, kNameBytes);
  std::string pattern = dir + "." + name + ".vantrel-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::close(fd);
  temp_ = buffer.data();
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (temp_.empty()) {
    error = "nothing was written";
    return false;
  }
  // mkstemp makes the file private; a file written in place would have had 0666 less umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace vantrel::platform
