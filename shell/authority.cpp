#include "shell/authority.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace glintmere::shell {

CapabilityBuilder::CapabilityBuilder(std::string identifier) { capability_.identifier = std::move(identifier); }
CapabilityBuilder& CapabilityBuilder::description(std::string text) {
  capability_.description = std::move(text);
  return *this;
}
CapabilityBuilder& CapabilityBuilder::local(bool value) {
  capability_.local = value;
  return *this;
}
CapabilityBuilder& CapabilityBuilder::remote(std::string pattern) {
  capability_.remote_urls.push_back(std::move(pattern));
  return *this;
}
CapabilityBuilder& CapabilityBuilder::window(std::string label) {
  capability_.windows.push_back(std::move(label));
  return *this;
}
CapabilityBuilder& CapabilityBuilder::permission(std::string identifier) {
  capability_.permissions.push_back({"", std::move(identifier)});
  return *this;
}
CapabilityBuilder& CapabilityBuilder::shell_permission(std::string set, std::string identifier) {
  capability_.permissions.push_back({std::move(set), std::move(identifier)});
  return *this;
}

PermissionRef version_permission() { return {kAppCoreSet, "allow-version"}; }
PermissionRef start_dragging_permission() { return {kWindowCoreSet, "allow-start-dragging"}; }
PermissionRef toggle_maximize_permission() { return {kWindowCoreSet, "allow-internal-toggle-maximize"}; }

namespace {

// A remote pattern covers every page of one origin: "<origin>/*". Anything broader or narrower would
// need a matcher that the program has no use for, so it is refused rather than guessed at.
std::expected<std::string, std::string> pattern_origin(const std::string& pattern) {
  if (pattern.size() < 2 || !pattern.ends_with("/*"))
    return std::unexpected("remote URL pattern `" + pattern + "` must be an origin followed by /*");
  auto parsed = url::parse(std::string_view(pattern).substr(0, pattern.size() - 1));
  if (!parsed) return std::unexpected("remote URL pattern `" + pattern + "`: " + parsed.error());
  auto origin = parsed->origin();
  if (origin.is_opaque() || parsed->pathname() != "/" || !parsed->search().empty())
    return std::unexpected("remote URL pattern `" + pattern + "` must be an origin followed by /*");
  return origin.ascii_serialization();
}

// The command a permission names, as the page calls it: the program's commands by their bare name,
// the shell's as "<set>|<command>".
std::string qualified(const std::string& set, const std::string& command) {
  return set.empty() || set == kAppPermissionSet ? command : set + "|" + command;
}

}  // namespace

Authority::Authority(const PermissionData* permissions) : permissions_(permissions) {
  for (const auto& [set_name, set] : *permissions)
    for (const auto& [id, permission] : set.permissions)
      for (const auto* list : {&permission.allow_commands, &permission.deny_commands})
        for (const auto& command : *list) governed_.insert(qualified(set_name, command));
}

bool Authority::governs(std::string_view command) const { return governed_.contains(command); }

std::expected<void, std::string> Authority::add_capability(Capability capability) {
  Resolved resolved;
  for (const auto& pattern : capability.remote_urls) {
    auto origin = pattern_origin(pattern);
    if (!origin) return std::unexpected(origin.error());
    resolved.origins.push_back(*origin);
  }
  for (const auto& ref : capability.permissions) {
    const std::string set_name = ref.set.empty() ? kAppPermissionSet : ref.set;
    auto set = permissions_->find(set_name);
    if (set == permissions_->end())
      return std::unexpected("permission set `" + set_name + "` not found for capability `" +
                             capability.identifier + "`");
    auto permission = set->second.permissions.find(ref.identifier);
    if (permission == set->second.permissions.end())
      return std::unexpected("permission `" + ref.identifier + "` not found in set `" + set_name +
                             "` for capability `" + capability.identifier + "`");
    for (const auto& command : permission->second.allow_commands)
      resolved.allow.push_back(qualified(ref.set, command));
    for (const auto& command : permission->second.deny_commands)
      resolved.deny.push_back(qualified(ref.set, command));
  }
  std::lock_guard lock(mutex_);
  if (std::any_of(resolved_.begin(), resolved_.end(),
                  [&](const Resolved& r) { return r.capability.identifier == capability.identifier; }))
    return std::unexpected("capability `" + capability.identifier + "` already exists");
  resolved.capability = std::move(capability);
  resolved_.push_back(std::move(resolved));
  return {};
}

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool Authority::Resolved::covers(std::string_view window_label, std::string_view frame_origin) const {
  return contains(capability.windows, window_label) &&
         ((capability.local && frame_origin == kAssetOrigin) || contains(origins, frame_origin));
}

bool Authority::allows(std::string_view command, std::string_view window_label, std::string_view frame_origin) const {
  std::lock_guard lock(mutex_);
  bool allowed = false;
  for (const auto& r : resolved_) {
    if (!r.covers(window_label, frame_origin)) continue;
    if (contains(r.deny, command)) return false;
    if (contains(r.allow, command)) allowed = true;
  }
  return allowed;
}

bool Authority::covers(std::string_view window_label, std::string_view frame_origin) const {
  std::lock_guard lock(mutex_);
  return std::any_of(resolved_.begin(), resolved_.end(),
                     [&](const Resolved& r) { return r.covers(window_label, frame_origin); });
}

std::vector<Capability> Authority::capabilities() const {
  std::lock_guard lock(mutex_);
  std::vector<Capability> out;
  for (const auto& r : resolved_) out.push_back(r.capability);
  return out;
}

}  // namespace glintmere::shell
