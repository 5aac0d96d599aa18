#include "shell/single_instance_facility.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/app_core.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/single_instance/single_instance.hpp"

namespace glintmere::shell {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

std::expected<void, std::string> start_single_instance(const std::shared_ptr<AppCore>& core,
                                                       const SingleInstanceOptions& options) {
  InstanceGuardOptions guard;
  guard.application_id = core->context.config.app_identifier;
  guard.arguments = process_arguments();
  std::error_code error;
  guard.working_folder = std::filesystem::current_path(error).string();

  auto role = acquire_single_instance(guard);
  if (!role) return std::unexpected("single instance: " + role.error());
  if (std::holds_alternative<SecondaryInstance>(*role)) {
    // The running instance has the arguments; this one ends before any window exists.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }

  auto primary = std::make_shared<PrimaryInstance>(std::move(std::get<PrimaryInstance>(*role)));
  std::weak_ptr<AppCore> weak = core;
  auto callback = options.on_second_launch;
  auto started = primary->start(
      [weak, callback](std::vector<std::string> args, std::string cwd) {
        auto alive = weak.lock();
        if (alive && callback) callback(AppHandle(alive), std::move(args), std::move(cwd));
      },
      [weak](std::function<void()> job) {
        if (auto alive = weak.lock()) runtime::post(*alive->runtime, std::move(job));
      });
  if (!started) return std::unexpected("single instance: " + started.error());
  core->single_instance = std::move(primary);
  return {};
}

}  // namespace glintmere::shell
