#include "shell/window_state/window_state_file.hpp"

#include <type_traits>

#include "shell/json/parse.hpp"
#include "shell/json/read.hpp"
#include "shell/json/record.hpp"
#include "shell/json/write.hpp"

namespace glintmere::shell {
namespace {

// The file's flat form of one window; a size or position with only one half is refused below.
struct StoredWindow {
  std::optional<std::uint32_t> width, height;
  std::optional<std::int32_t> x, y;
  std::optional<bool> maximized, visible, decorated, fullscreen;
};

auto json_record(std::type_identity<StoredWindow>) {
  namespace json = glintmere::json;
  return json::record<StoredWindow>(
      "WindowState", json::object_only, json::optional_field("width", &StoredWindow::width),
      json::optional_field("height", &StoredWindow::height), json::optional_field("x", &StoredWindow::x),
      json::optional_field("y", &StoredWindow::y), json::optional_field("maximized", &StoredWindow::maximized),
      json::optional_field("visible", &StoredWindow::visible),
      json::optional_field("decorated", &StoredWindow::decorated),
      json::optional_field("fullscreen", &StoredWindow::fullscreen));
}

const char* const kKnownKeys[] = {"width", "height", "x", "y", "maximized", "visible", "decorated", "fullscreen"};

std::expected<WindowState, std::string> read_window(const std::string& label, const nlohmann::json& value) {
  auto stored = json::read<StoredWindow>(value);
  if (!stored) return std::unexpected("window `" + label + "`: " + stored.error());
  // The record reader skips keys it does not name; a file with other keys is not one we wrote.
  for (const auto& [key, ignored] : value.items()) {
    bool known = false;
    for (const char* name : kKnownKeys) known = known || key == name;
    if (!known) return std::unexpected("window `" + label + "`: unknown field `" + key + "`");
  }
  if (stored->width.has_value() != stored->height.has_value())
    return std::unexpected("window `" + label + "`: width and height go together");
  if (stored->x.has_value() != stored->y.has_value())
    return std::unexpected("window `" + label + "`: x and y go together");

  WindowState state;
  if (stored->width) state.size = WindowState::Size{*stored->width, *stored->height};
  if (stored->x) state.position = WindowState::Position{*stored->x, *stored->y};
  state.maximized = stored->maximized;
  state.visible = stored->visible;
  state.decorated = stored->decorated;
  state.fullscreen = stored->fullscreen;
  return state;
}

}  // namespace

std::expected<WindowStates, std::string> read_window_states(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  const auto* members = value->get_ptr<const nlohmann::json::object_t*>();
  if (members == nullptr) return std::unexpected(json::invalid_type(*value, "a map"));
  WindowStates states;
  for (const auto& [label, window] : *members) {
    auto state = read_window(label, window);
    if (!state) return std::unexpected(state.error());
    states.emplace(label, std::move(*state));
  }
  return states;
}

std::string write_window_states(const WindowStates& states) {
  std::string out = "{";
  bool first_window = true;
  for (const auto& [label, state] : states) {
    if (!first_window) out += ',';
    first_window = false;
    json::write_string(out, label);
    out += ":{";
    bool first_field = true;
    auto field = [&](std::string_view key, const std::string& value) {
      if (!first_field) out += ',';
      first_field = false;
      json::write_string(out, key);
      out += ':';
      out += value;
    };
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    if (state.size) {
      field("width", std::to_string(state.size->width));
      field("height", std::to_string(state.size->height));
    }
    if (state.position) {
      field("x", std::to_string(state.position->x));
      field("y", std::to_string(state.position->y));
    }
    if (state.maximized) field("maximized", flag(*state.maximized));
    if (state.visible) field("visible", flag(*state.visible));
    if (state.decorated) field("decorated", flag(*state.decorated));
    if (state.fullscreen) field("fullscreen", flag(*state.fullscreen));
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace glintmere::shell
