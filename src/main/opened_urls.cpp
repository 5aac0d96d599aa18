#include "src/main/opened_urls.hpp"

namespace glintmere {

void receive_opened_urls(const shell::AppHandle&, const std::vector<std::string>&) {}

}  // namespace glintmere
