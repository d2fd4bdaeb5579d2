/*
 * Opens a path on Windows as a read-only byte source for the preview code. OpenFileSource accepts
 * only disk files, takes their size once, and hands the open handle to a FileSource, which owns it
 * and closes it when destroyed. Each read is checked against that stored size and then issued in
 * chunks at explicit offsets.
 */
#include "platform/file_source.h"

#include <windows.h>

namespace vantrel::platform {
namespace {

class FileSource : public previews::ByteSource {
 public:
  FileSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  ~FileSource() override { CloseHandle(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }

  bool Read(std::uint64_t offset, void* out, std::size_t length) override {
    if (!previews::RangeInside(offset, length, size_)) return false;
    auto* p = static_cast<char*>(out);
    while (length > 0) {
      // The offset travels in the OVERLAPPED of each ReadFile, so reads do not depend on, or move,
      // a file pointer shared between calls.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // ReadFile takes a DWORD count, so a larger range is read in pieces of at most 2^30 bytes.
      const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
      DWORD n = 0;
      // Zero bytes before the range is whole means the file ended early, for example because it
      // shrank after opening; failing here keeps the loop from spinning.
      if (!ReadFile(file_, p, chunk, &n, &at) || n == 0) return false;
      p += n;
      offset += n;
      length -= n;
    }
    return true;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<previews::ByteSource> OpenFileSource(const char* path, std::string& error) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open the file (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  LARGE_INTEGER size{};
  // Pipes, consoles and other non-disk handles are refused, since they have no size to check reads
  // against.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    error = "Not a regular file";
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<FileSource>(file, static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace vantrel::platform
