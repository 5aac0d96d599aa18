#include "platform/file_copy_batch.hpp"

#include <algorithm>
#include <utility>

#include "platform/file_copy.hpp"

namespace glintmere::platform {

std::size_t FileCopyBatch::default_threads() {
  // Past four, copies of files in the page cache wait on memory more than on the CPU.
  const unsigned cpus = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cpus, 1, 4);
}

FileCopyBatch::FileCopyBatch(std::size_t threads) {
  // All made now: a thread made later waits while another thread loads a library (the tool's window
  // module takes a tenth of a second), as making one needs the dynamic loader's lock.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) threads_.emplace_back([this] { serve(); });
}

FileCopyBatch::~FileCopyBatch() {
  {
    std::lock_guard guard(lock_);
    closing_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t FileCopyBatch::start(std::filesystem::path source, std::filesystem::path destination,
                                 std::uint64_t max_bytes) {
  std::size_t index = 0;
  {
    std::lock_guard guard(lock_);
    index = started_++;
    queue_.push_back(Job{index, std::move(source), std::move(destination), max_bytes});
  }
  work_ready_.notify_one();
  return index;
}

FileCopyBatch::Ended FileCopyBatch::wait() {
  std::unique_lock guard(lock_);
  // Copies no thread has taken yet are made here rather than waited for.
  while (!queue_.empty()) run_next(guard);
  all_done_.wait(guard, [this] { return ended_ == started_; });
  Ended ended;
  std::sort(stopped_.begin(), stopped_.end(), [](const Stopped& a, const Stopped& b) { return a.copy < b.copy; });
  for (const Stopped& stopped : stopped_)
    if (!first_failure_ || stopped.copy < first_failure_->index) ended.stopped.push_back(stopped);
  stopped_.clear();
  if (first_failure_) ended.failure = first_failure_->error;
  return ended;
}

void FileCopyBatch::serve() {
  std::unique_lock guard(lock_);
  for (;;) {
    work_ready_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    run_next(guard);
  }
}

void FileCopyBatch::run_next(std::unique_lock<std::mutex>& guard) {
  Job job = std::move(queue_.front());
  queue_.pop_front();
  // Copies behind a failed one would not have been made one after another.
  const bool wanted = !first_failure_ || job.index < first_failure_->index;
  std::expected<CopiedFile, Error> copied = CopiedFile{};
  if (wanted) {
    guard.unlock();
    copied = copy_regular_file(job.source, job.destination, job.max_bytes);
    guard.lock();
  }
  if (!copied && (!first_failure_ || job.index < first_failure_->index))
    first_failure_ = Failure{job.index, std::move(copied.error())};
  if (copied && !copied->whole) stopped_.push_back(Stopped{job.index, copied->size});
  if (++ended_ == started_) all_done_.notify_all();
}

}  // namespace glintmere::platform
