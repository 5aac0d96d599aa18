#include "shell/updater/self_updater.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/bundle.hpp"
#include "shell/app.hpp"
#include "shell/runtime/spawn_blocking.hpp"
#include "shell/single_instance/errno_text.hpp"
#include "shell/updater/bundle_install.hpp"
#include "shell/updater/http_fetch.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/update_description.hpp"
#include "shell/updater/update_endpoint.hpp"

namespace glintmere::shell::updater {
namespace {

constexpr std::size_t kMaxDescription = 64 * 1024;
constexpr std::uint64_t kMaxBundle = std::uint64_t{2} << 30;

UrlRule rule_of(const url::Url& endpoint) {
  return [endpoint](const std::string& url) { return refuse_fetch(endpoint, url); };
}

// The rule of the first endpoint that lets `url` through (the one that offered it, in practice).
UrlRule download_rule(const UpdatePlan& plan, const std::string& url) {
  for (const auto& endpoint : plan.endpoints)
    if (!refuse_fetch(endpoint, url)) return rule_of(endpoint);
  return rule_of(plan.endpoints.front());
}

CheckResult read_answer(const UpdatePlan& plan, const url::Url& endpoint, const SmallAnswer& answer) {
  if (answer.status == 204) return std::nullopt;
  if (answer.status != 200)
    return std::unexpected("The update server answered " + std::to_string(answer.status) +
                           (answer.reason.empty() ? "" : " " + answer.reason) + ".");
  auto description = read_update_description(answer.body);
  if (!description) return std::unexpected("The update server's answer is not usable: " + description.error() + ".");
  if (auto refused = refuse_fetch(endpoint, description->url))
    return std::unexpected("The update's download address is refused: " + *refused + ".");
  if (auto signature = read_signature_base64(description->signature); !signature)
    return std::unexpected("The update's signature is not usable: " + signature.error() + ".");
  const auto offered = parse_semver(description->version);
  const auto running = parse_semver(plan.current_version);
  if (!running) return std::unexpected("The running version is not usable: " + running.error() + ".");
  if (!(*offered > *running)) return std::nullopt;
  return Update{description->version, plan.current_version, description->notes, description->pub_date,
                description->url, description->signature};
}

CheckResult check_shared(std::shared_ptr<const UpdatePlan> plan) { return check_for_update(*plan); }

InstallResult install_shared(std::shared_ptr<const UpdatePlan> plan, Update update) {
  return download_and_install(*plan, update);
}

asio::awaitable<CheckResult> check_task(glintmere::runtime::Runtime& runtime, std::shared_ptr<const UpdatePlan> plan) {
  co_return co_await glintmere::runtime::spawn_blocking(runtime, check_shared, std::move(plan));
}

asio::awaitable<InstallResult> install_task(glintmere::runtime::Runtime& runtime,
                                            std::shared_ptr<const UpdatePlan> plan, Update update) {
  co_return co_await glintmere::runtime::spawn_blocking(runtime, install_shared, std::move(plan), std::move(update));
}

}  // namespace

std::expected<UpdatePlan, std::string> make_update_plan(const UpdaterConfig& config) {
  UpdatePlan plan;
  const std::string arch = machine_arch();
  for (const auto& pattern : config.endpoints) {
    const std::string filled = fill_endpoint(pattern, kTarget, arch, config.current_version);
    auto endpoint = url::parse(filled);
    if (!endpoint) return std::unexpected("the update endpoint `" + filled + "` is not a valid URL");
    if (auto refused = refuse_update_origin(*endpoint)) return std::unexpected(*refused);
    plan.endpoints.push_back(std::move(*endpoint));
  }
  if (plan.endpoints.empty()) return std::unexpected("the updater has no endpoint");
  auto key = read_public_key_base64(config.pubkey);
  if (!key) return std::unexpected("the update public key is not usable: " + key.error());
  plan.key = *key;
  plan.current_version = config.current_version;
  plan.timeout = config.timeout;
  return plan;
}

CheckResult check_for_update(const UpdatePlan& plan) {
  std::string failure;
  // Endpoints are tried in order until one answers.
  for (const auto& endpoint : plan.endpoints) {
    auto answer = fetch_small(std::string(endpoint.href()), rule_of(endpoint), plan.timeout, kMaxDescription);
    if (answer) return read_answer(plan, endpoint, *answer);
    failure = "Couldn’t reach the update server: " + answer.error() + ".";
  }
  return std::unexpected(failure);
}

InstallResult download_and_install(const UpdatePlan& plan, const Update& update) {
  if (!plan.bundle)
    return std::unexpected("Glintmere is not running from an application bundle, so it cannot replace itself.");
  auto signature = read_signature_base64(update.signature);
  if (!signature) return std::unexpected("The update's signature is not usable: " + signature.error() + ".");
  auto site = open_install_site(*plan.bundle);
  if (!site) return std::unexpected("The update could not be installed: " + site.error() + ".");
  sweep_leftovers(*site);
  auto file = open_download_file(*site);
  if (!file) return std::unexpected("The update could not be downloaded: " + file.error() + ".");

  FileHasher hasher;
  const int fd = file->get();
  auto store = [fd, &hasher](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    hasher.update(piece);
    while (!piece.empty()) {
      const ssize_t written = ::write(fd, piece.data(), piece.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return "cannot store it beside the bundle: " + single_instance::errno_text(errno);
      piece = piece.subspan(static_cast<std::size_t>(written));
    }
    return std::nullopt;
  };
  auto fetched = fetch_stream(update.download_url, download_rule(plan, update.download_url), plan.timeout,
                              plan.download_pace, kMaxBundle, store);
  if (!fetched) return std::unexpected("The update could not be downloaded: " + fetched.error() + ".");
  const BundleExpectation expect{plan.identifier, update.version, plan.executable};
  return install_archive(*site, std::move(*file), hasher.finish(), plan.key, *signature, expect);
}

std::expected<Updater, std::string> self_updater(const AppHandle& app, UpdaterConfig config) {
  auto plan = make_update_plan(config);
  if (!plan) return std::unexpected(plan.error());
  if (const auto& bundle = platform::main_bundle()) {
    plan->bundle = bundle->path;
    plan->identifier = bundle->identifier.value_or(app.context().config.app_identifier);
    if (bundle->executable) plan->executable = bundle->executable->filename().string();
  }
  auto shared = std::make_shared<const UpdatePlan>(std::move(*plan));
  glintmere::runtime::Runtime* runtime = &app.runtime();
  Updater updater;
  updater.check = [runtime, shared] { return check_task(*runtime, shared); };
  updater.download_and_install = [runtime, shared](Update update) {
    return install_task(*runtime, shared, std::move(update));
  };
  return updater;
}

}  // namespace glintmere::shell::updater
