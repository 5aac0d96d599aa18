#include "src/downloads/download_choices.hpp"

#include <string>

namespace glintmere {

void prune_expired_choices(Choices& choices, DownloadInstant now) {
  for (auto entry = choices.saves.begin(); entry != choices.saves.end();) {
    std::erase_if(entry->second, [now](const SaveChoice& choice) { return choice.deadline <= now; });
    entry = entry->second.empty() ? choices.saves.erase(entry) : std::next(entry);
  }
}

std::optional<std::filesystem::path> take_saved_choice(Choices& choices, std::string_view url) {
  auto found = choices.saves.find(std::string(url));
  if (found == choices.saves.end()) return std::nullopt;
  std::filesystem::path path = std::move(found->second.front().path);
  found->second.pop_front();
  if (found->second.empty()) choices.saves.erase(found);
  return path;
}

}  // namespace glintmere
