#include "tools/pack_assets/hash_source_text.hpp"

#include <sodium.h>

#include <array>

namespace glintmere::tools {

std::expected<std::string, std::string> sha256_hash_source(std::span<const std::uint8_t> content) {
  if (sodium_init() < 0) return std::unexpected("libsodium failed to start");
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), content.data(), content.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text.data()) + "'";
}

}  // namespace glintmere::tools
