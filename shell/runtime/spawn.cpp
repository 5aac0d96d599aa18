#include "shell/runtime/spawn.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>

#include "shell/runtime/failure_line.hpp"

namespace glintmere::runtime {

void spawn(Runtime& runtime, asio::awaitable<void> task) {
  asio::co_spawn(runtime.worker_executor(), std::move(task), [&runtime](std::exception_ptr failure) {
    if (failure) runtime.report_failure(failure_line("task failed", failure));
  });
}

}  // namespace glintmere::runtime
