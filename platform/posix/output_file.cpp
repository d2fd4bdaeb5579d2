#include "platform/output_file.h"

#include <fcntl.h>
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

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Copies the file `from` into the open, empty file `to`.
bool CopyInto(const std::string& from, int to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    if (got < 0 || !WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
      error = std::strerror(errno != 0 ? errno : EIO);
      ok = false;
      break;
    }
  }
  ::close(in);
  return ok;
}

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
  // A thumbnail client may create OUT empty and read the picture back through the descriptor
  // it keeps open (tumbler does): a file renamed into its place would never be seen there. An
  // empty regular file holds nothing to lose, so it is filled in place, and emptied again if
  // that fails.
  struct stat target {};
  if (::lstat(path_.c_str(), &target) == 0 && S_ISREG(target.st_mode) && target.st_size == 0) {
    const int out = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out >= 0) {
      bool ok = CopyInto(temp_, out, error);
      if (!ok && ::ftruncate(out, 0) != 0) error += "; the file could not be emptied again";
      if (::close(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
      }
      Discard();
      return ok;
    }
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
