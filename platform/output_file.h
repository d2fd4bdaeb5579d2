// Writing a file that the user named without ever leaving it half written or destroying what
// was there: the bytes go to a new file beside it, which replaces it only when all went well.
#pragma once

#include <string>

namespace vantrel::platform {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the new file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new, empty file in the folder of `path`, under a name of its own that no other
  // file has (never through a link). False, with the system's reason in `error`, when it
  // cannot be created; `path` is not touched either way.
  bool Create(const std::string& path, std::string& error);

  // The new file's name, to be opened and written by the caller.
  const std::string& tempPath() const { return temp_; }

  // Puts the new file in the place of `path` in one step, with the permissions a new file
  // would get. After a failure the new file is removed and `path` is as it was. On POSIX
  // systems an empty regular file at `path` (made by a thumbnail client that reads it back
  // through its open descriptor) is filled in place instead, and left empty after a failure.
  bool Commit(std::string& error);

  // Removes the new file now (as the destructor would).
  void Discard();

 private:
  std::string path_;
  std::string temp_;
};

}  // namespace vantrel::platform
