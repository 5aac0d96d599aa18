#pragma once
// Several files copied at once. The kernel copies one file on one CPU, so a share of many large
// files takes about as long as the copies one after another; a few at a time take a fraction of it.
// Each copy is copy_regular_file's, inside the kernel.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace glintmere::platform {

class FileCopyBatch {
 public:
  // At most `threads` copies run at the same time (at least one); the threads are made here.
  explicit FileCopyBatch(std::size_t threads = default_threads());
  // Waits for the copies under way; those not yet begun are left undone.
  ~FileCopyBatch();
  FileCopyBatch(const FileCopyBatch&) = delete;
  FileCopyBatch& operator=(const FileCopyBatch&) = delete;

  // Begins copying `source` to `destination` as copy_regular_file does, on a thread of the batch.
  void start(std::filesystem::path source, std::filesystem::path destination);

  // Blocks until every copy started so far has ended. The error is that of the first copy, in the
  // order they were started, that failed; a copy started after it may then be left undone, as if
  // the copies had run one after another and stopped at that failure.
  std::expected<void, Error> wait();

  // A few, never more than the machine's CPUs.
  static std::size_t default_threads();

 private:
  struct Job {
    std::size_t index;
    std::filesystem::path source;
    std::filesystem::path destination;
  };
  struct Failure {
    std::size_t index;
    Error error;
  };

  void serve();
  // Takes the first queued copy and makes it, without the lock while it copies.
  void run_next(std::unique_lock<std::mutex>& guard);

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  std::size_t ended_ = 0;
  std::optional<Failure> first_failure_;
  bool closing_ = false;
};

}  // namespace glintmere::platform
