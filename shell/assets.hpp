#pragma once
// What the shell needs of the program's built-in pages to serve them under its asset scheme.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glintmere::shell {

enum class HashKind { Script, Style };

// A content-security hash source such as "'sha256-…'", added to the page policy's directive of its kind.
struct HashSource {
  HashKind kind;
  std::string source;
  bool operator==(const HashSource&) const = default;
};

class Assets {
 public:
  virtual ~Assets() = default;
  // The decoded bytes of one page, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // The hash sources that apply to one page, in order.
  virtual std::vector<HashSource> hash_sources(std::string_view key) const = 0;
  // Called once when the shell starts serving.
  virtual void setup() {}
};

}  // namespace glintmere::shell
