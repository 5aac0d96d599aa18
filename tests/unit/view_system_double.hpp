#pragma once
// The platform's view calls over the shell double's views (TestView): a visual-effect view becomes a
// TestView whose attributes record what it was asked to show.
#include <memory>
#include <string>
#include <vector>

#include "platform/view_system.hpp"
#include "shell/testing/test_backend.hpp"

namespace glintmere::testing {

using shell::testing::TestView;

inline TestView* test_view(shell::NativeView view) { return static_cast<TestView*>(view.handle); }

inline TestView* find_tagged(TestView* view, int tag) {
  if (view->tag == tag) return view;
  for (auto& sub : view->subviews)
    if (TestView* found = find_tagged(sub.get(), tag)) return found;
  return nullptr;
}

struct ViewCalls {
  int added = 0;
  int removed = 0;
};

// A view system that records on `calls`.
inline platform::ViewSystem double_view_system(std::shared_ptr<ViewCalls> calls = std::make_shared<ViewCalls>()) {
  return platform::ViewSystem{
      .view_with_tag = [](shell::NativeView view, int tag) -> std::optional<shell::NativeView> {
        TestView* found = find_tagged(test_view(view), tag);
        if (!found) return std::nullopt;
        return shell::NativeView{found};
      },
      .remove_from_superview =
          [calls](shell::NativeView view) {
            TestView* gone = test_view(view);
            if (!gone->superview) return;
            auto& siblings = gone->superview->subviews;
            std::erase_if(siblings, [gone](const auto& sub) { return sub.get() == gone; });
            ++calls->removed;
          },
      .add_visual_effect_view = [calls](shell::NativeView content,
                                        const platform::VisualEffectView& spec) -> std::expected<void, std::string> {
        auto view = std::make_unique<TestView>();
        view->tag = spec.tag;
        view->superview = test_view(content);
        view->attributes = {{"kind", "visual-effect"},
                            {"material", std::to_string(spec.material)},
                            {"blending", std::to_string(spec.blending_mode)},
                            {"state", std::to_string(spec.state)},
                            {"radius", std::to_string(spec.corner_radius)},
                            {"mask", std::to_string(spec.autoresizing_mask)}};
        auto& subviews = test_view(content)->subviews;
        subviews.insert(subviews.begin(), std::move(view));  // below all others
        ++calls->added;
        return {};
      },
  };
}

// The materials of the visual-effect views in `content`, back to front ("other" for other views).
inline std::vector<std::string> effect_materials(const TestView& content) {
  std::vector<std::string> out;
  for (const auto& sub : content.subviews) {
    auto kind = sub->attributes.find("kind");
    out.push_back(kind != sub->attributes.end() && kind->second == "visual-effect" ? sub->attributes.at("material")
                                                                                     : "other");
  }
  return out;
}

}  // namespace glintmere::testing
