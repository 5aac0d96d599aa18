#pragma once
// One file of a download batch the page announces: where it comes from and the name it proposes.
#include <string>
#include <type_traits>

#include "shell/json/record.hpp"

namespace glintmere {

struct BatchFile {
  std::string url;
  std::string filename;
};

// {"url": …, "filename": …} or [url, filename].
inline auto json_record(std::type_identity<BatchFile>) {
  return json::record<BatchFile>("BatchFile", json::array_form(2, 2), json::required_field("url", &BatchFile::url),
                                 json::required_field("filename", &BatchFile::filename));
}

}  // namespace glintmere
