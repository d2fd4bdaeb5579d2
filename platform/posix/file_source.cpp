/*
 * Gives the preview finder random-access reads of a regular file through a descriptor held open
 * for the source's lifetime. OpenFileSource opens and checks the file once and records its size.
 * FileSource serves each Read with pread at an explicit offset, so reads share no file position,
 * and closes the descriptor when destroyed.
 */
#include "platform/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::platform {
namespace {

class FileSource : public previews::ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }

  bool Read(std::uint64_t offset, void* out, std::size_t length) override {
    if (!previews::RangeInside(offset, length, size_)) return false;
    auto* p = static_cast<char*>(out);
    // pread may return fewer bytes than asked, so the loop advances and asks again. An interrupted
    // call is repeated, and an error or a return of 0 fails the whole read.
    while (length > 0) {
      const ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<previews::ByteSource> OpenFileSource(const char* path, std::string& error) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is not a regular file and is refused.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat fails, st stays zeroed, which is reported as not a regular file.
    error = S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
    ::close(fd);
    return nullptr;
  }
  // The size is fixed at open, so if the file later shrinks, a Read reaching past its new end
  // fails.
  return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace vantrel::platform
