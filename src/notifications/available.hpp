#pragma once
// Whether the notification centre can be used: the program runs from its application bundle.
// Registered once, true or false, by the notification set-up step; read-only afterwards.

namespace glintmere {

struct Available {
  bool value = false;
};

}  // namespace glintmere
