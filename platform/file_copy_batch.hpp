#pragma once
// Several files copied at once. The kernel copies one file on one CPU, so a share of many large
// files takes about as long as the copies one after another; a few at a time take a fraction of it.
// Each copy is copy_regular_file's, inside the kernel.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

  // Begins copying `source` to `destination` as copy_regular_file does, with its limit, on a thread of
  // the batch. The copy's number: 0 for the batch's first, then one more for each.
  std::size_t start(std::filesystem::path source, std::filesystem::path destination, std::uint64_t max_bytes);

  // A copy stopped because its source held more than its limit.
  struct Stopped {
    std::size_t copy;    // its number
    std::uint64_t size;  // the most its source was seen to hold
    bool operator==(const Stopped&) const = default;
  };
  // What the copies started so far came to, as if they had run one after another.
  struct Ended {
    // The copies stopped at their limit that this wait is the first to tell of, in the order they
    // were started; none after the failure.
    std::vector<Stopped> stopped;
    // The first copy, in the order they were started, that failed; every later wait tells it again.
    std::optional<Error> failure;
  };

  // Blocks until every copy started so far has ended. A copy started after a failed one may be left
  // undone, as if the copies had run one after another and stopped at that failure.
  Ended wait();

  // A few, never more than the machine's CPUs.
  static std::size_t default_threads();

 private:
  struct Job {
    std::size_t index;
    std::filesystem::path source;
    std::filesystem::path destination;
    std::uint64_t max_bytes;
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
  std::vector<Stopped> stopped_;  // not yet told, in any order
  bool closing_ = false;
};

}  // namespace glintmere::platform
