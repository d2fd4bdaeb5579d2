/*
 * Gives a target path a temporary file beside it, to be written and then moved over the target.
 * Create picks a fresh name and creates the empty file, and Commit renames it onto the path,
 * replacing any file there. Discard deletes a temporary file that was never committed, and the
 * destructor calls it.
 */
#include "platform/output_file.h"

#include <windows.h>

#include <atomic>

namespace vantrel::platform {
namespace {

std::atomic<unsigned> counter{0};

std::string SystemReason(DWORD code) { return "Windows error " + std::to_string(code); }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (!temp_.empty()) DeleteFileA(temp_.c_str());
  temp_.clear();
}

bool OutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  // A name is the path, ".vantrel-", the process id and a counter, such as
  // "out.png.vantrel-4120-7". CREATE_NEW refuses an existing name, so a clash tries the next
  // counter, up to 100 times, while any other error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = path + ".vantrel-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++);
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      temp_ = name;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  error = SystemReason(GetLastError());
  return false;
}

bool OutputFile::Commit(std::string& error) {
  if (temp_.empty()) {
    error = "nothing was written";
    return false;
  }
  // On failure the temporary file is deleted, so a failed Commit leaves only the old target, if
  // there was one.
  if (!MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = SystemReason(GetLastError());
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace vantrel::platform
