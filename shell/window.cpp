#include "shell/window.hpp"

#include "shell/app.hpp"
#include "shell/app_core.hpp"

namespace glintmere::shell {

WindowBuilder::WindowBuilder(std::string label, WindowUrl url) {
  spec_.label = std::move(label);
  spec_.url = std::move(url);
}

WindowBuilder& WindowBuilder::title(std::string value) { spec_.title = std::move(value); return *this; }
WindowBuilder& WindowBuilder::inner_size(double width, double height) { spec_.inner_size = {width, height}; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool value) { spec_.visible = value; return *this; }
WindowBuilder& WindowBuilder::title_bar_style(TitleBarStyle value) { spec_.title_bar_style = value; return *this; }
WindowBuilder& WindowBuilder::hidden_title(bool value) { spec_.hidden_title = value; return *this; }
WindowBuilder& WindowBuilder::traffic_light_position(LogicalPosition value) {
  spec_.traffic_light_position = value;
  return *this;
}
WindowBuilder& WindowBuilder::transparent(bool value) { spec_.transparent = value; return *this; }
WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  spec_.initialization_scripts.push_back(std::move(script));
  return *this;
}
WindowBuilder& WindowBuilder::user_agent_application_name(std::string name) {
  spec_.user_agent_application_name = std::move(name);
  return *this;
}
WindowBuilder& WindowBuilder::disable_drag_drop_handler() { spec_.drag_drop_handler_enabled = false; return *this; }
WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler handler) { spec_.on_page_load = std::move(handler); return *this; }
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) { spec_.on_navigation = std::move(handler); return *this; }
WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) { spec_.on_new_window = std::move(handler); return *this; }
WindowBuilder& WindowBuilder::on_download(DownloadHandler handler) { spec_.on_download = std::move(handler); return *this; }

std::expected<Window, std::string> WindowBuilder::build(const AppHandle& app) && {
  const auto& core = app.core();
  for (const auto& label : core->backend->window_labels())
    if (label == spec_.label) return std::unexpected("a window with label `" + spec_.label + "` already exists");
  std::string label = spec_.label;
  if (auto built = core->backend->build_window(std::move(spec_)); !built) return std::unexpected(built.error());
  return Window(core, std::move(label));
}

Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

std::expected<void, std::string> Window::show() const { return core_->backend->window_op(label_, WindowOp::Show); }
std::expected<void, std::string> Window::hide() const { return core_->backend->window_op(label_, WindowOp::Hide); }
std::expected<void, std::string> Window::set_focus() const { return core_->backend->window_op(label_, WindowOp::Focus); }
std::expected<void, std::string> Window::unminimize() const {
  return core_->backend->window_op(label_, WindowOp::Unminimize);
}
std::expected<void, std::string> Window::close() const { return core_->backend->window_op(label_, WindowOp::Close); }
std::expected<bool, std::string> Window::is_visible() const { return core_->backend->window_visible(label_); }
std::expected<bool, std::string> Window::is_focused() const { return core_->backend->window_focused(label_); }
std::expected<std::string, std::string> Window::url() const { return core_->backend->window_url(label_); }
std::expected<void, std::string> Window::navigate(std::string url) const {
  return core_->backend->navigate(label_, std::move(url));
}
std::expected<void, std::string> Window::eval(std::string script) const {
  return core_->backend->eval(label_, std::move(script));
}

std::expected<void, std::string> Window::set_theme(std::optional<Theme> theme) const {
  return core_->backend->set_theme(label_, theme);
}
std::expected<Theme, std::string> Window::theme() const { return core_->backend->theme(label_); }
std::optional<NativeView> Window::content_view() const { return core_->backend->content_view(label_); }

}  // namespace glintmere::shell
