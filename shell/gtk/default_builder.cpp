#include "shell/app.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace glintmere::shell {

AppBuilder default_builder() { return AppBuilder(make_gtk_backend()); }

}  // namespace glintmere::shell
