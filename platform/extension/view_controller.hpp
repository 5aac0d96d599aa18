#pragma once
// The view side of a tool that the system shows while it works: a view controller describes its
// view (a frame and the progress indicators in it) and is told when it has been loaded; the tool's
// host makes a window of that description.
#include <memory>
#include <optional>
#include <vector>

#include "platform/extension/item_provider.hpp"

namespace glintmere::platform::extension {

// Frames in points, with the origin at the bottom left of the view that holds them.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct ProgressIndicator {
  enum class Style { Bar, Spinning };
  Rect frame;
  Style style = Style::Bar;
  bool animating = false;
  bool operator==(const ProgressIndicator&) const = default;
};

struct View {
  Rect frame;
  std::vector<ProgressIndicator> progress_indicators;
  bool operator==(const View&) const = default;
};

class ViewController {
 public:
  virtual ~ViewController() = default;
  // Makes `view`.
  virtual void loadView() = 0;
  // Called once the view is made, on the main thread; the host shows the view (where there is a
  // display) while the work that this starts goes on.
  virtual void viewDidLoad() {}

  // Set by the host before loadView: the share request the tool works on.
  std::shared_ptr<ExtensionContext> extension_context;
  std::optional<View> view;
  Size preferred_content_size;
};

}  // namespace glintmere::platform::extension
