// `vantrel thumbnail` on the fitted road. Failures go to stderr only: a file manager runs this
// for thousands of files, and the system log is no place for each one that has no preview.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "fitted/road.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "platform/picture_file.h"
#include "platform/terminal.h"
#include "tools/vantrel/fitted.h"

namespace vantrel::cli {
namespace {

constexpr int kMaxJobs = 64;

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// Makes the thumbnail of `raw` and puts it at `out` only when it is whole. False with the
// reason in `message`; `out` is then as it was.
bool MakeOne(const FittedRequest& request, const std::string& raw, const std::string& out,
             std::string& message) {
  std::string error;
  std::unique_ptr<previews::ByteSource> source = platform::OpenFileSource(raw.c_str(), error);
  if (!source) {
    message = "Couldn't open the raw file: " + error;
    return false;
  }
  picture::Image image;
  const fitted::RoadResult result =
      fitted::MakeThumbnail(*source, {request.width, request.height}, image);
  source.reset();
  if (result.error != fitted::RoadError::kOk) {
    message = result.message;
    return false;
  }
  const platform::PictureFormat format = EndsWithNoCase(out, ".jpg") || EndsWithNoCase(out, ".jpeg")
                                             ? platform::PictureFormat::kJpeg
                                             : platform::PictureFormat::kPng;
  platform::OutputFile file;
  if (!file.Create(out, error) ||
      !platform::WritePictureFile(file.tempPath(), image, format, error) || !file.Commit(error)) {
    message = "cannot write " + out + ": " + error;
    return false;
  }
  return true;
}

// Many raw files, several at a time, with a progress line when stderr is a terminal.
class Batch {
 public:
  Batch(const FittedRequest& request, Console console)
      : request_(request), console_(console), terminal_(platform::IsTerminal(console.err)) {}

  int Run() {
    std::error_code ignored;
    if (!std::filesystem::is_directory(request_.folder, ignored)) {
      std::fprintf(console_.err, "vantrel: %s is not a folder\n", request_.folder.c_str());
      return kExitFailure;
    }
    const std::size_t count = request_.raws.size();
    outputs_.resize(count);
    // Two raw files of the same name (from different folders, or the same file twice) would
    // write the same thumbnail: the first one named gets it, the others fail.
    std::map<std::string, std::size_t> owners;
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::filesystem::path(request_.raws[i]).filename().string();
      outputs_[i] = (std::filesystem::path(request_.folder) / (name + ".png")).string();
      const auto [owner, fresh] = owners.emplace(outputs_[i], i);
      if (fresh) {
        work.push_back(i);
      } else {
        Fail(i, "its thumbnail " + outputs_[i] + " is that of " + request_.raws[owner->second] +
                    " already");
      }
    }
    total_ = count;
    int jobs =
        request_.jobs > 0 ? request_.jobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::max(1, std::min({jobs, kMaxJobs,
                                 static_cast<int>(std::min<std::size_t>(work.size(), kMaxJobs))}));
    start_ = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
      for (std::size_t at; (at = next.fetch_add(1)) < work.size();) {
        const std::size_t i = work[at];
        std::string message;
        if (MakeOne(request_, request_.raws[i], outputs_[i], message)) {
          Done();
        } else {
          Fail(i, message);
        }
      }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads) thread.join();

    const double seconds = Elapsed();
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgress();
    std::fprintf(console_.err, "%zu thumbnails, %zu failed, in %.1f s\n", done_ - failed_, failed_,
                 seconds);
    return failed_ == 0 ? kExitOk : kExitFailure;
  }

 private:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    Progress(false);
  }

  void Fail(std::size_t i, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    ++failed_;
    ClearProgress();
    std::fprintf(console_.err, "vantrel: %s: %s\n", request_.raws[i].c_str(), message.c_str());
    Progress(true);
  }

  // "done/total, failed, files per second", rewritten in place about ten times a second.
  void Progress(bool force) {
    if (!terminal_) return;
    const double seconds = Elapsed();
    if (!force && done_ != total_ && seconds - shown_ < 0.1) return;
    shown_ = seconds;
    std::fprintf(console_.err, "\r%zu/%zu, %zu failed, %.0f files/s", done_, total_, failed_,
                 seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
    std::fflush(console_.err);
    showing_ = true;
  }

  void ClearProgress() {
    if (!showing_) return;
    std::fprintf(console_.err, "\r\033[K");
    showing_ = false;
  }

  const FittedRequest& request_;
  Console console_;
  const bool terminal_;
  std::vector<std::string> outputs_;
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double shown_ = -1;
  bool showing_ = false;
};

}  // namespace

bool FittedRoadAvailable() { return true; }

int RunFitted(const FittedRequest& request, Console console) {
  if (!request.folder.empty()) return Batch(request, console).Run();
  std::string message;
  if (MakeOne(request, request.raws.front(), request.out, message)) return kExitOk;
  std::fprintf(console.err, "vantrel: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace vantrel::cli
