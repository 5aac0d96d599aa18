#include "shell/runtime/spawn.hpp"

#include <exception>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>

#include "shell/runtime/failure_line.hpp"

namespace glintmere::runtime {

void spawn(Runtime& runtime, asio::awaitable<void> task) {
  asio::co_spawn(runtime.worker_executor(), std::move(task),
                 // The completion of a task is a continuation of it: run on the worker that ends the task,
                 // once it returns, rather than waking an idle worker for a handler of a few
                 // instructions that would then compete for a processor with whoever the task answered.
                 asio::bind_executor(asio::prefer(runtime.worker_executor(), asio::execution::relationship.continuation),
                                     [&runtime](std::exception_ptr failure) {
                                       if (failure) runtime.report_failure(failure_line("task failed", failure));
                                     }));
}

}  // namespace glintmere::runtime
